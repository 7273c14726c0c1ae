/*
 * Turns the outcome of a pack job into the Chinese wording shown to the user, and builds the
 * questions about replacing archives that already exist. EndStatusOf picks a word and a sentence
 * from the result; EndMessageOf opens with that same sentence, then adds a caption, batch counts,
 * the folder and lists of issues. Both sort a result with the same small predicates, so a change
 * to what counts as a loss reaches the status and the message together. No state is kept between
 * calls: each text is built from the arguments alone.
 */
#include "packer/PackResultText.h"

#include "packer/PackEngine.h"
#include "platform/ChineseErrorText.h"
#include "platform/Platform.h"

#include <algorithm>

namespace zubri {
namespace {

// Bounds each list separately, so a message with several lists can name more than ten paths in
// total.
constexpr size_t kMaxListed = 10;

// The heading, then each issue's path with its reason (when the heading does not already give it).
void AppendIssues(std::string& text, const char* heading, const std::vector<PackIssue>& issues, bool withReason = true)
{
    // An empty list adds nothing, not even its heading, so callers can pass every list without
    // checking it first.
    if (issues.empty()) return;
    text += "\n\n";
    text += heading;
    for (size_t i = 0; i < issues.size() && i < kMaxListed; ++i)
        text += "\n" + issues[i].path + (withReason ? "  (" + ChineseReason(issues[i]) + ")" : std::string());
    // The number is the full count, including the paths already listed: with 12 issues, ten are
    // named and the last line says 12.
    if (issues.size() > kMaxListed) text += "\n……共 " + std::to_string(issues.size()) + " 项";
}

} // namespace

std::string ChineseReason(const PackIssue& issue)
{
    // Translated once up front for the cases that append it. For some kinds the detail is an
    // archive's path rather than an error text, and it goes through the same call.
    const std::string detail = ChineseSystemReason(issue.detail);
    switch (issue.kind) {
    case PackIssueKind::Missing: return "不存在";
    case PackIssueKind::DanglingLink: return "是指向不存在目标的符号链接";
    case PackIssueKind::NotRegular: return "不是普通文件或文件夹";
    case PackIssueKind::IsTheArchive: return "是正在生成的压缩包本身";
    case PackIssueKind::LinkLoop: return "是指回其上级文件夹的符号链接";
    case PackIssueKind::LinkCycle: return "是指向自身的循环符号链接";
    case PackIssueKind::NameHasBackslash: return "名称中含有反斜杠 \\,压缩包无法保存";
    case PackIssueKind::NameNotUtf8: return "名称编码无法识别,压缩包无法保存";
    case PackIssueKind::NameHasNoCode: return "名称中有压缩包编码(GBK)无法表示的字符,压缩包无法保存";
    case PackIssueKind::NameTooLong: return "名称超过 259 字节,压缩包无法保存";
    case PackIssueKind::NameHasColon: return "名称中含有冒号,解压时会被跳过";
    case PackIssueKind::CannotList: return "无法读取文件夹内容: " + detail;
    case PackIssueKind::CannotOpen: return "无法打开: " + detail;
    case PackIssueKind::CannotRead: return "读取出错: " + detail;
    case PackIssueKind::OutOfMemory: return "内存不足,无法压缩";
    case PackIssueKind::EncoderFailed: return "压缩出错: " + detail;
    case PackIssueKind::ArchiveWouldReplaceItem: return "其压缩包 " + detail + " 会覆盖本次要压缩的另一项";
    case PackIssueKind::JobStopped: return "前面的压缩包出错,已停止压缩";
    case PackIssueKind::ArchiveNotCreated: return "无法创建: " + detail;
    case PackIssueKind::ArchiveNotWritten: return "写入出错: " + detail;
    case PackIssueKind::ArchiveReplacesInput: return "压缩包会覆盖要压缩的文件本身";
    case PackIssueKind::IsAnArchive: return "本身已是压缩包,没有再次压缩";
    case PackIssueKind::ArchiveKept: return "其压缩包 " + detail + " 已存在,已保留";
    case PackIssueKind::ChangedWhilePacked: return "压缩过程中文件被修改,保存的内容可能不完整";
    }
    // Reached only by a kind without a case above. As the switch has no default label, a compiler
    // that warns about unhandled enumerators can point out a newly added kind.
    return DescribePackIssue(issue);
}

namespace {

const char* const kNothingFoundText = "没有找到可以压缩的文件或文件夹,没有生成压缩包。";
const char* const kPartlyText = "压缩包已生成,但有部分内容未能压缩进去。";
const char* const kFailedText = "压缩失败,没有生成压缩包。";

const char* const kChangedText = "压缩包已生成,但有文件在压缩过程中被修改。";

// Kept archives and notes do not count as losses here, so a batch that merely skipped existing
// archives still ends as a success.
bool EverythingIn(const PackResult& result) { return result.failures.empty() && result.leftOut.empty(); }
bool NothingToSay(const PackResult& result) { return EverythingIn(result) && result.warnings.empty(); }

std::string WithoutTrailingSlash(std::string folder)
{
    // The size check keeps the root folder "/" from becoming an empty string.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The folder of the archives written (or kept), without its trailing slash.
std::string ArchiveFolder(const PackResult& result)
{
    // One path stands for the whole job. Written archives come first; for a kept item the
    // archive's path is in detail, while path names the item itself. With neither, the result is
    // empty, which EndMessageOf tests before adding the folder line.
    if (!result.archivesWritten.empty()) return WithoutTrailingSlash(platform::FolderOf(result.archivesWritten.front()));
    if (!result.kept.empty()) return WithoutTrailingSlash(platform::FolderOf(result.kept.front().detail));
    return {};
}

// A batch in one line, short enough for the status line: how many archives were written, how many of
// them replaced one, how many items were skipped because their archives were kept.
std::string BatchCounts(const PackResult& result)
{
    return "生成 " + std::to_string(result.archivesWritten.size()) + " 个压缩包(其中替换已有的 " +
           std::to_string(result.archivesReplaced.size()) + " 个),跳过 " + std::to_string(result.kept.size()) +
           " 个已有压缩包的项。";
}

bool Contains(const std::vector<std::string>& paths, const std::string& path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Archives among a batch's items that are not its own outputs (those of an earlier run of the same
// batch, written again or kept now): only these are worth naming as not packed again.
std::vector<PackIssue> ForeignArchives(const PackResult& result)
{
    std::vector<std::string> own = result.archivesWritten;
    // Takes detail, the kept archive's path, because that is what a note about the same archive
    // carries as its path. Contains compares exact strings, so both must be spelled alike to
    // match.
    for (const PackIssue& kept : result.kept) own.push_back(kept.detail);
    std::vector<PackIssue> foreign;
    for (const PackIssue& note : result.notes)
        if (!Contains(own, note.path)) foreign.push_back(note);
    return foreign;
}

} // namespace

JobEndMessage EndMessageOf(const PackResult& result)
{
    JobEndMessage message;
    // Returns with show still false and no text; for these two endings the wording comes from
    // EndStatusOf alone.
    if (result.overwriteDeclined || result.cancelled) return message;
    message.show = true;
    // The message opens with the sentence the status line shows.
    message.text = EndStatusOf(result).sentence;
    const bool wroteSome = !result.archivesWritten.empty();
    if (wroteSome && NothingToSay(result)) {
        message.caption = kPackedCaption;
    } else if (!wroteSome && NothingToSay(result)) {
        // Nothing was written and nothing was lost: either there was nothing to pack, or every
        // archive concerned was already there and was kept.
        message.caption = result.kept.empty() ? "没有可压缩的内容" : "没有生成新的压缩包";
    } else {
        message.warning = true;
        message.caption = wroteSome ? "压缩未全部完成" : "压缩失败";
        // The counts are added only in this branch because EndStatusOf already puts them into the
        // sentence of a batch that ended without issues; adding them for all batches would show
        // them twice.
        if (result.eachItem && (wroteSome || !result.kept.empty())) message.text += "\n" + BatchCounts(result);
    }
    // Where a batch's archives are, also for a desktop without a file manager to show them.
    if (result.eachItem && !ArchiveFolder(result).empty()) message.text += "\n所在文件夹: " + ArchiveFolder(result);
    if (!NothingToSay(result)) {
        AppendIssues(message.text, "以下压缩包未能生成:", result.failures);
        AppendIssues(message.text, "以下文件或文件夹未能压缩:", result.leftOut);
        AppendIssues(message.text, "以下文件在压缩过程中被修改:", result.warnings);
    }
    // Stands outside the check above because notes do not make NothingToSay false: a fully
    // successful batch can still have archives to name. The reason is switched off since the
    // heading states it.
    AppendIssues(message.text, "以下项本身已是压缩包,没有再次压缩:", ForeignArchives(result), false);
    return message;
}

JobEndStatus EndStatusOf(const PackResult& result)
{
    const size_t written = result.archivesWritten.size();
    const std::string count = std::to_string(written);
    // The order of these tests matters. Cancelling and declining come first because such a result
    // may also have no archives written, and would otherwise be reported as nothing found or as a
    // failure.
    if (result.cancelled)
        return {"已取消", written == 0 ? "已取消,正在写入的压缩包已删除,没有生成压缩包。"
                                       : "已取消,正在写入的压缩包已删除;此前已生成 " + count + " 个压缩包。"};
    if (result.overwriteDeclined) return {"未写入", "文件已存在,未覆盖,没有写入任何文件。"};
    if (written == 0 && NothingToSay(result) && !result.kept.empty())
        return {"未写入", "已保留已有的压缩包," + BatchCounts(result)};
    // JobEndStatus is spelled out because a braced list cannot be an operand of the conditional
    // operator.
    if (written == 0) return NothingToSay(result) ? JobEndStatus{"未写入", kNothingFoundText} : JobEndStatus{"压缩失败", kFailedText};
    // Some archives exist but something is to be told. With only warnings, everything went in and
    // the text speaks of changed files; a single failure or left-out item selects the partial text
    // instead, even if there are warnings too.
    if (!NothingToSay(result)) return {"部分完成", EverythingIn(result) ? kChangedText : kPartlyText};
    // "成功压缩" and where the archives are, also for a desktop without a file manager to show them.
    if (result.eachItem) return {"打包完成", std::string(kPackedText) + "," + BatchCounts(result)};
    // A single archive is named by its full path; several from a job that is not a batch are given
    // as their folder and number.
    if (written == 1) return {"打包完成", std::string(kPackedText) + ",已生成 " + result.archivesWritten.front()};
    return {"打包完成", std::string(kPackedText) + ",已在 " + ArchiveFolder(result) + " 生成 " + count + " 个压缩包。"};
}

std::string OverwriteQuestion(const std::string& archivePath)
{
    std::string folder = platform::FolderOf(archivePath);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return std::string("文件“") + platform::NameOf(archivePath) + "”已存在,是否覆盖?\n\n所在文件夹: " + folder;
}

std::string BatchOverwriteQuestion(const std::vector<std::string>& archivePaths)
{
    constexpr size_t kNamed = 5;
    std::string text = "要生成的压缩包中有 " + std::to_string(archivePaths.size()) + " 个已存在:";
    for (size_t i = 0; i < archivePaths.size() && i < kNamed; ++i) text += "\n" + platform::NameOf(archivePaths[i]);
    // No number is needed here as the first line gives the total: for 7 archives, five names are
    // followed by the dots.
    if (archivePaths.size() > kNamed) text += "\n……";
    // The guard is needed because front() on an empty vector is undefined. Only the first path's
    // folder is shown, so the paths are expected to share one folder.
    if (!archivePaths.empty()) text += "\n\n所在文件夹: " + WithoutTrailingSlash(platform::FolderOf(archivePaths.front()));
    return text + "\n\n全部覆盖,还是跳过这些项、保留已有的压缩包?";
}

} // namespace zubri
