#include "packer/PackResultText.h"

#include <array>
#include <string_view>

namespace zubri {
namespace {

// A reason of the engine: a fixed text, or "prefix<detail>suffix" which becomes "before<detail>after".
struct ReasonPattern {
    std::string_view prefix;
    std::string_view suffix;
    std::string_view before;
    std::string_view after;
    bool hasDetail = true;
};

constexpr ReasonPattern Fixed(std::string_view english, std::string_view chinese)
{
    return {english, "", chinese, "", false};
}

constexpr std::array kReasons{
    Fixed("does not exist", "不存在"),
    Fixed("a symbolic link whose target does not exist", "是指向不存在目标的符号链接"),
    Fixed("not a regular file or folder", "不是普通文件或文件夹"),
    Fixed("it is the archive being written", "是正在生成的压缩包本身"),
    Fixed("a symbolic link back to a folder that holds it", "是指回其上级文件夹的符号链接"),
    Fixed("its name holds a backslash, which an archive reads as a folder separator",
          "名称中含有反斜杠 \\,压缩包无法保存"),
    Fixed("its name is not valid UTF-8 and cannot be stored", "名称编码无法识别,压缩包无法保存"),
    Fixed("its name in the archive would be longer than 259 bytes", "名称超过 259 字节,压缩包无法保存"),
    Fixed("the archive would replace one of the items packed into it", "压缩包会覆盖要压缩的文件本身"),
    Fixed("not packed: the job stopped after a failure", "前面的压缩包出错,已停止压缩"),
    ReasonPattern{"its contents cannot be listed: ", "", "无法读取文件夹内容: ", ""},
    ReasonPattern{"cannot be opened: ", "", "无法打开: ", ""},
    ReasonPattern{"cannot be read: ", "", "读取出错: ", ""},
    ReasonPattern{"cannot be created: ", "", "无法创建: ", ""},
    ReasonPattern{"cannot be written: ", "", "写入出错: ", ""},
    ReasonPattern{"its archive ", " would replace an item of this job", "其压缩包 ", " 会覆盖本次要压缩的另一项"},
};

constexpr size_t kMaxListed = 10;

void AppendIssues(std::string& text, const char* heading, const std::vector<CPackIssue>& issues)
{
    if (issues.empty()) return;
    text += "\n\n";
    text += heading;
    for (size_t i = 0; i < issues.size() && i < kMaxListed; ++i)
        text += "\n" + issues[i].path + "  (" + ChineseReason(issues[i].reason) + ")";
    if (issues.size() > kMaxListed) text += "\n……共 " + std::to_string(issues.size()) + " 项";
}

} // namespace

std::string ChineseReason(const std::string& reason)
{
    const std::string_view text = reason;
    for (const ReasonPattern& pattern : kReasons) {
        if (!pattern.hasDetail) {
            if (text == pattern.prefix) return std::string(pattern.before);
            continue;
        }
        if (!text.starts_with(pattern.prefix) || !text.ends_with(pattern.suffix) ||
            text.size() < pattern.prefix.size() + pattern.suffix.size())
            continue;
        const std::string_view detail =
            text.substr(pattern.prefix.size(), text.size() - pattern.prefix.size() - pattern.suffix.size());
        return std::string(pattern.before) + std::string(detail) + std::string(pattern.after);
    }
    return reason;
}

CJobEndMessage JobEndMessage(const CPackResult& result)
{
    CJobEndMessage message;
    if (result.overwriteDeclined) return message;
    message.show = true;
    const bool wroteSome = !result.archivesWritten.empty();
    if (wroteSome && result.failures.empty() && result.leftOut.empty()) {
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
    message.text = wroteSome ? "压缩包已生成,但有部分内容未能压缩进去。" : "压缩失败,没有生成压缩包。";
    AppendIssues(message.text, "以下压缩包未能生成:", result.failures);
    AppendIssues(message.text, "以下文件或文件夹未能压缩:", result.leftOut);
    return message;
}

} // namespace zubri
