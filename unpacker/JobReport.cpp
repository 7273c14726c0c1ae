/*
 * Turns the engine's result into the status text, the warning flag and the message shown at the
 * end of a job. ListsOf sorts the issues by group into finished lines, worded by ChineseIssueText.
 * ReportJob derives completeness from which lists are empty, returns early when the status text is
 * enough, and otherwise builds the message from a headline, the groups, the counts and the
 * folders. No state is kept between calls.
 */
#include "unpacker/JobReport.h"

#include "platform/ChineseErrorText.h"
#include "platform/Platform.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zubri {
namespace {

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Join(const Lines& lines, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i == 0 ? "" : separator) + lines[i];
    return joined;
}

// Empty parts are dropped, so "12  34" with two spaces gives "12" and "34", and an empty text
// gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        // find returns npos after the last separator; min turns that into the end of the text, so
        // the last part is taken and the next start ends the loop.
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The text with its one "%1" replaced by the value.
std::string Substitute(const std::string& text, const std::string& value)
{
    // The value is inserted in one pass and not searched again, so a name that itself contains
    // "%1" comes through unchanged.
    const size_t at = text.find("%1");
    return at == std::string::npos ? text : text.substr(0, at) + value + text.substr(at + 2);
}

std::optional<uint64_t> ReadNumber(const std::string& text)
{
    // The digit test keeps out signs and spaces, which stoull would accept. The largest 64-bit
    // number has 20 digits, but some 20-digit numbers are larger still; for those stoull throws
    // and the catch returns nothing.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 20) return {};
    try {
        return std::stoull(text);
    } catch (...) {
        return {};
    }
}

// ---- What the engine's result says (the only place that reads its fields) ------------------------

struct IssueLists {
    Lines notRead;       // archives not read at all, each a line naming it and why
    Lines notArchives;   // the paths of those that are not archives
    Lines damaged;
    Lines passedOver;
    Lines renamed;       // extracted under another name
    Lines failed;        // what stopped the job
};

const std::string& Detail(const UnpackIssue& issue)
{
    return issue.detail;
}

// The system's reason (an error text, "folder: error") with the common reasons in Chinese words.
std::string WithDetail(const std::string& text, const UnpackIssue& issue)
{
    return issue.detail.empty() ? text : text + ": " + ChineseSystemReason(issue.detail);
}

// Sizes as the engine's limit is given: rounded up to whole MiB or KiB.
std::string SizeText(uint64_t bytes)
{
    // Rounding up keeps a need just over the limit visible: 67108865 bytes against a limit of
    // 67108864 reads as 65 MiB against 64 MiB. One byte less than 1 MiB still takes the KiB branch
    // and reads as 1024 KiB.
    if (bytes >= (1u << 20)) return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
    if (bytes >= (1u << 10)) return std::to_string((bytes + (1u << 10) - 1) >> 10) + " KiB";
    return std::to_string(bytes) + " 字节";
}

// detail: the bytes the dictionary needs and the limit, separated by a space.
std::string DictionaryOverLimitText(const UnpackIssue& issue)
{
    const std::vector<std::string> numbers = Split(Detail(issue), ' ');
    const std::optional<uint64_t> needed = numbers.size() > 0 ? ReadNumber(numbers[0]) : std::nullopt;
    const std::optional<uint64_t> limit = numbers.size() > 1 ? ReadNumber(numbers[1]) : std::nullopt;
    // Without both numbers the text is given without figures, so a malformed detail never shows a
    // wrong size.
    if (!needed || !limit) return "字典太大, 超过内存上限";
    return "字典需要 " + SizeText(*needed) + " 内存, 超过上限 " + SizeText(*limit);
}

// Gives "archive → entry (reason)", leaving out the arrow when the issue concerns the archive as a
// whole. wholePath is set for archives not read, while the other groups show only the file name.
std::string IssueLine(const UnpackIssue& issue, bool wholePath)
{
    std::string line = wholePath ? issue.archive : platform::NameOf(issue.archive);
    if (!issue.entry.empty()) line += " → " + issue.entry;
    return line + " (" + ChineseIssueText(issue) + ")";
}

// The engine lists a limited number of issues per group and counts the rest in issuesNotListed, so
// a list here can be shorter than what happened.
IssueLists ListsOf(const UnpackResult& result)
{
    IssueLists lists;
    for (const UnpackIssue& issue : result.issues) {
        switch (GroupOf(issue.kind)) {
        case UnpackIssueGroup::NotRead:
            lists.notRead.push_back(IssueLine(issue, true));
            // Added beside the line in notRead, never instead of it: Headline compares the sizes
            // of the two lists to learn whether every unread archive is a file of another kind.
            if (issue.kind == UnpackIssueKind::NotAnArchive) lists.notArchives.push_back(issue.archive);
            break;
        case UnpackIssueGroup::Damaged: lists.damaged.push_back(IssueLine(issue, false)); break;
        case UnpackIssueGroup::PassedOver: lists.passedOver.push_back(IssueLine(issue, false)); break;
        case UnpackIssueGroup::Renamed: lists.renamed.push_back(IssueLine(issue, false)); break;
        case UnpackIssueGroup::Stopped:
            // A cancellation is left out of failed, so ReportJob has to test result.cancelled by
            // itself.
            if (issue.kind != UnpackIssueKind::Cancelled) lists.failed.push_back(ChineseIssueText(issue));
            break;
        case UnpackIssueGroup::LeftUntouched: break;   // counted, not listed
        }
    }
    return lists;
}

Lines NotReadPaths(const UnpackResult& result)
{
    Lines paths;
    for (const UnpackIssue& issue : result.Of(UnpackIssueGroup::NotRead)) paths.push_back(issue.archive);
    return paths;
}

std::optional<uint64_t> FilesExtracted(const UnpackResult& result)
{
    return result.filesExtracted;
}

// Taken from the engine's counter, which also counts the files whose issues were beyond the
// listing limit.
uint64_t FilesLeftUntouched(const UnpackResult& result)
{
    return result.filesLeftUntouched;
}

// ---- The report ----------------------------------------------------------------------------------

constexpr size_t kLinesPerGroup = 10;

void AppendGroup(Lines& lines, const std::string& title, const Lines& items)
{
    if (items.empty()) return;
    lines.push_back(title);
    for (size_t i = 0; i < std::min(items.size(), kLinesPerGroup); ++i) lines.push_back("    " + items[i]);
    // The total counts the items in this list, including those not shown: 12 items give ten lines
    // and then "共 12 项".
    if (items.size() > kLinesPerGroup) lines.push_back("    ……共 " + std::to_string(items.size()) + " 项");
}

// Picks the first sentence of the message. An empty extracted means that the number is unknown,
// which is kept apart from zero: the sentence then simply names no number.
std::string Headline(const IssueLists& lists, bool complete, std::optional<uint64_t> extracted, uint64_t untouched)
{
    const std::string extractedText = extracted ? "已解出 " + std::to_string(*extracted) + " 个文件" : std::string();
    const bool nothingExtracted = extracted && *extracted == 0;
    if (complete) {
        if (nothingExtracted && untouched > 0) return "没有解出新的文件: 要解出的文件都已存在。";
        return extractedText.empty() ? "解包完成。" : "解包完成: " + extractedText + "。";
    }
    // Equal sizes mean that each unread archive was a file of another kind. With one such file and
    // one that could not be opened the sizes are 1 and 2, and a general sentence is used.
    const bool onlyNotArchives = lists.damaged.empty() && lists.passedOver.empty() && lists.failed.empty() &&
                                 !lists.notArchives.empty() && lists.notArchives.size() == lists.notRead.size();
    // Files extracted or found in place show that some other archive was read, so saying that none
    // of the chosen files is an archive would be untrue. With 5 files extracted beside one such
    // file, the last sentence below is used.
    if (onlyNotArchives && (nothingExtracted || !extracted) && untouched == 0) {
        if (lists.notArchives.size() == 1) return lists.notArchives.front() + " " + kNotAnArchiveText + "。";
        return "所选文件都不是Zubri压缩包。";
    }
    if (nothingExtracted) return "未能解出任何文件。";
    return extractedText.empty() ? "部分内容未能解出。" : "部分内容未能解出: " + extractedText + "。";
}

void AppendFolders(Lines& lines, const Lines& folders)
{
    if (folders.size() == 1) {
        lines.push_back("文件在: " + folders.front());
    } else if (!folders.empty()) {
        AppendGroup(lines, "文件在以下文件夹:", folders);
    }
}

// The folders of the archives that were read, each once, in order.
Lines FoldersOf(const std::vector<ArchiveTarget>& targets, const Lines& notRead)
{
    Lines folders;
    // Both tests compare whole strings. The targets must therefore spell an archive's path as the
    // engine's issues do, or an unread archive's folder is listed, and a folder spelled in two
    // ways appears twice.
    for (const ArchiveTarget& target : targets)
        if (!Contains(notRead, target.archive) && !Contains(folders, target.folder)) folders.push_back(target.folder);
    return folders;
}

} // namespace

// How the detail is used depends on the kind: a system error is appended by WithDetail, a name or
// number goes into the sentence by Substitute, and the dictionary's two sizes are parsed. The
// switch has no default, so a new kind needs its own case or it falls through to the last line.
std::string ChineseIssueText(const UnpackIssue& issue)
{
    using Kind = UnpackIssueKind;
    switch (issue.kind) {
    case Kind::CannotOpenArchive: return WithDetail(std::string("无法打开"), issue);
    case Kind::NotAnArchive: return kNotAnArchiveText;
    case Kind::HeaderNotRead: return WithDetail(std::string("读取文件头出错"), issue);
    case Kind::HeaderEndsEarly: return std::string("压缩包不完整, 在文件头内就结束了");
    case Kind::ArchiveEndsEarly: return WithDetail(std::string("压缩包不完整, 提前结束, 其后的内容未能解出"), issue);
    case Kind::ArchiveEndsInData:
        return Substitute("压缩包不完整, 在 %1 的数据中间结束, 其后的内容未能解出", Detail(issue));
    case Kind::UnknownRecordKind:
        return Substitute("压缩包内有无法识别的记录 (类型 %1), 其后的内容未能解出", Detail(issue));
    case Kind::BadProperties: return std::string("压缩参数无效");
    case Kind::OutOfMemory: return std::string("内存不足, 无法解压");
    case Kind::DataDamaged: return std::string("数据已损坏");
    case Kind::DataEndEarly: return std::string("数据不完整, 文件未到结尾数据就结束了");
    case Kind::DataGoOnPastEnd: return std::string("文件结束后数据仍未结束");
    case Kind::DataEndElsewhere: return std::string("数据的结尾与文件的结尾不一致");
    case Kind::ReadFailed: return WithDetail(std::string("读取数据出错"), issue);
    case Kind::FolderNotMade: return WithDetail(std::string("无法创建文件夹"), issue);
    case Kind::TargetNotOpened: return WithDetail(std::string("无法打开目标文件夹"), issue);
    case Kind::FileNotCreated: return WithDetail(std::string("无法创建文件"), issue);
    case Kind::WriteFailed: return WithDetail(std::string("写入失败"), issue);
    case Kind::FileNotNamed: return WithDetail(std::string("解出的文件无法命名"), issue);
    case Kind::NameHasNul: return std::string("名称中含有空字符");
    case Kind::NameNotGbk: return std::string("名称不是有效的GBK文字");
    case Kind::NameTooLong: return std::string("名称太长");
    case Kind::NameEmpty: return std::string("名称为空");
    case Kind::NameLeadsOut: return std::string("名称含有 \"..\", 会解到目标文件夹之外");
    case Kind::NameHasDot: return std::string("名称含有 \".\" 部分");
    case Kind::NameHasColon: return std::string("名称含有冒号 (盘符或数据流名)");
    case Kind::NamePartTooLong: return std::string("名称中有一段比文件名允许的更长");
    case Kind::NameIsDeviceName: return std::string("名称是系统保留的设备名");
    case Kind::NameEndsInDotOrSpace: return std::string("名称以点或空格结尾, 系统会去掉它们");
    case Kind::NameHasForbiddenCharacter:
        return std::string("名称含有文件名中不允许的字符 (< > \" | ? * 或控制字符)");
    case Kind::DictionaryOverLimit: return DictionaryOverLimitText(issue);
    case Kind::NameEscaped:
        // Substitute looks for "%1" only, so the "%XX" in this sentence stays as written.
        return Substitute("名称不是有效的GBK文字, 已改名为 %1 (其余字节写作 %XX)", Detail(issue));
    case Kind::LeftUntouched: return std::string("文件已存在, 保持原样未覆盖");
    case Kind::Cancelled: return std::string("已取消, 其后的内容未解出");
    case Kind::JobFailed: return WithDetail(std::string("意外出错, 解包中止"), issue);
    }
    return "未知问题";
}

// The lists, counts and folders are gathered first, because the status, the headline and the
// folder lines must all rest on the same values.
JobReport ReportJob(const UnpackResult& result, const std::vector<ArchiveTarget>& targets, bool folderOpened)
{
    const IssueLists lists = ListsOf(result);
    const std::optional<uint64_t> extracted = FilesExtracted(result);
    const uint64_t untouched = FilesLeftUntouched(result);
    const Lines folders = FoldersOf(targets, NotReadPaths(result));

    JobReport report;
    // Renamed files and files left untouched do not make a job incomplete, since their content is
    // in place or a file of that name already was.
    report.complete = lists.notRead.empty() && lists.damaged.empty() && lists.passedOver.empty() &&
                      lists.failed.empty() && !result.cancelled;
    // With 0 files extracted and 3 left untouched the job is complete, yet it warns and has its
    // own status text. Headline makes the same test for its sentence.
    const bool nothingNew = report.complete && extracted && *extracted == 0 && untouched > 0;
    report.warning = !report.complete || nothingNew;
    report.statusText = !report.complete ? kIncompleteText : nothingNew ? kNothingNewText : kCompleteText;
    // Returns with message and folders empty. No warning is lost here, because nothingNew needs
    // untouched files and this needs none. When the window does not open the folder, there is
    // always a message to say where the files are.
    const bool nothingToSay = report.complete && untouched == 0 && lists.renamed.empty() && folderOpened;
    if (nothingToSay) return report;

    Lines lines{Headline(lists, report.complete, extracted, untouched)};
    // The headline already gives the path and the reason when a lone unread file is not an
    // archive, so the group would repeat it. The start of the line is compared because the
    // headline is a general one when other archives gave files.
    const bool headlineNamesTheFile = lists.notRead.size() == 1 && lists.notArchives.size() == 1 &&
                                      lines.front().starts_with(lists.notArchives.front());
    if (!headlineNamesTheFile) AppendGroup(lines, std::string("未能读取的压缩包:"), lists.notRead);
    AppendGroup(lines, std::string("出错, 解包中止:"), lists.failed);
    AppendGroup(lines, std::string("已损坏, 未能解出:"), lists.damaged);
    AppendGroup(lines, std::string("已跳过, 未能解出:"), lists.passedOver);
    AppendGroup(lines, std::string("已改名解出:"), lists.renamed);
    if (untouched > 0) lines.push_back(std::to_string(untouched) + " 个文件已存在, 保持原样未覆盖。");
    if (result.issuesNotListed > 0) lines.push_back("另有 " + std::to_string(result.issuesNotListed) + " 项未列出。");
    // An unknown count is taken as files being there, and files left untouched count too, since
    // the user will look for them in the same folders.
    const bool filesSomewhere = !extracted || *extracted > 0 || untouched > 0;
    if (filesSomewhere && !folders.empty()) {
        AppendFolders(lines, folders);
        // Holds every folder, even when the message lists only the first ten.
        report.folders = folders;
    }
    report.message = Join(lines, "\n");
    return report;
}

} // namespace zubri
