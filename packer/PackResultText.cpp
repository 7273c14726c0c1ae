#include "packer/PackResultText.h"


namespace zubri {
namespace {

constexpr size_t kMaxListed = 10;

void AppendIssues(std::string& text, const char* heading, const std::vector<CPackIssue>& issues)
{
    if (issues.empty()) return;
    text += "\n\n";
    text += heading;
    for (size_t i = 0; i < issues.size() && i < kMaxListed; ++i)
        text += "\n" + issues[i].path + "  (" + ChineseReason(issues[i]) + ")";
    if (issues.size() > kMaxListed) text += "\n……共 " + std::to_string(issues.size()) + " 项";
}

} // namespace

std::string ChineseReason(const CPackIssue& issue)
{
    const std::string& detail = issue.detail;
    switch (issue.kind) {
    case CPackIssueKind::Missing: return "不存在";
    case CPackIssueKind::DanglingLink: return "是指向不存在目标的符号链接";
    case CPackIssueKind::NotRegular: return "不是普通文件或文件夹";
    case CPackIssueKind::IsTheArchive: return "是正在生成的压缩包本身";
    case CPackIssueKind::LinkLoop: return "是指回其上级文件夹的符号链接";
    case CPackIssueKind::LinkCycle: return "是指向自身的循环符号链接";
    case CPackIssueKind::NameHasBackslash: return "名称中含有反斜杠 \\,压缩包无法保存";
    case CPackIssueKind::NameNotUtf8: return "名称编码无法识别,压缩包无法保存";
    case CPackIssueKind::NameTooLong: return "名称超过 259 字节,压缩包无法保存";
    case CPackIssueKind::NameHasColon: return "名称中含有冒号,解压时会被跳过";
    case CPackIssueKind::CannotList: return "无法读取文件夹内容: " + detail;
    case CPackIssueKind::CannotOpen: return "无法打开: " + detail;
    case CPackIssueKind::CannotRead: return "读取出错: " + detail;
    case CPackIssueKind::OutOfMemory: return "内存不足,无法压缩";
    case CPackIssueKind::EncoderFailed: return "压缩出错: " + detail;
    case CPackIssueKind::ArchiveWouldReplaceItem: return "其压缩包 " + detail + " 会覆盖本次要压缩的另一项";
    case CPackIssueKind::JobStopped: return "前面的压缩包出错,已停止压缩";
    case CPackIssueKind::ArchiveNotCreated: return "无法创建: " + detail;
    case CPackIssueKind::ArchiveNotWritten: return "写入出错: " + detail;
    case CPackIssueKind::ArchiveReplacesInput: return "压缩包会覆盖要压缩的文件本身";
    case CPackIssueKind::ChangedWhilePacked: return "压缩过程中文件被修改,保存的内容可能不完整";
    }
    return DescribePackIssue(issue);
}

CJobEndMessage JobEndMessage(const CPackResult& result)
{
    CJobEndMessage message;
    if (result.overwriteDeclined) return message;
    message.show = true;
    const bool wroteSome = !result.archivesWritten.empty();
    if (wroteSome && result.failures.empty() && result.leftOut.empty() && result.warnings.empty()) {
        message.text = kPackedText;
        message.caption = kPackedCaption;
        return message;
    }
    if (!wroteSome && result.failures.empty() && result.leftOut.empty()) {
        message.text = "没有找到可以压缩的文件或文件夹,没有生成压缩包。";
        message.caption = "没有可压缩的内容";
        return message;
    }
    message.warning = true;
    message.caption = wroteSome ? "压缩未全部完成" : "压缩失败";
    const bool allIn = result.failures.empty() && result.leftOut.empty();
    message.text = !wroteSome ? "压缩失败,没有生成压缩包。"
                   : allIn    ? "压缩包已生成,但有文件在压缩过程中被修改。"
                              : "压缩包已生成,但有部分内容未能压缩进去。";
    AppendIssues(message.text, "以下压缩包未能生成:", result.failures);
    AppendIssues(message.text, "以下文件或文件夹未能压缩:", result.leftOut);
    AppendIssues(message.text, "以下文件在压缩过程中被修改:", result.warnings);
    return message;
}

} // namespace zubri
