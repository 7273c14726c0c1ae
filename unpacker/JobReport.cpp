#include "unpacker/JobReport.h"

#include "platform/ChineseErrorText.h"
#include "platform/Platform.h"

#include <algorithm>
#include <optional>

namespace zubri {
namespace {

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// ---- What the engine's result says (the only place that reads its fields) ------------------------

struct IssueLists {
    QStringList notRead;       // archives not read at all, each a line naming it and why
    QStringList notArchives;   // the paths of those that are not archives
    QStringList damaged;
    QStringList passedOver;
    QStringList renamed;       // extracted under another name
    QStringList failed;        // what stopped the job
};

QString Detail(const UnpackIssue& issue)
{
    return Utf8(issue.detail);
}

// The system's reason (an error text, "folder: error") with the common reasons in Chinese words.
QString WithDetail(const QString& text, const UnpackIssue& issue)
{
    return issue.detail.empty() ? text : text + QStringLiteral(": ") + Utf8(ChineseSystemReason(issue.detail));
}

// Sizes as the engine's limit is given: rounded up to whole MiB or KiB.
QString SizeText(uint64_t bytes)
{
    if (bytes >= (1u << 20)) return QStringLiteral("%1 MiB").arg((bytes + (1u << 20) - 1) >> 20);
    if (bytes >= (1u << 10)) return QStringLiteral("%1 KiB").arg((bytes + (1u << 10) - 1) >> 10);
    return QStringLiteral("%1 字节").arg(bytes);
}

// detail: the bytes the dictionary needs and the limit, separated by a space.
QString DictionaryOverLimitText(const UnpackIssue& issue)
{
    const QStringList numbers = Detail(issue).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool neededRead = false;
    bool limitRead = false;
    const uint64_t needed = numbers.value(0).toULongLong(&neededRead);
    const uint64_t limit = numbers.value(1).toULongLong(&limitRead);
    if (!neededRead || !limitRead) return QStringLiteral("字典太大, 超过内存上限");
    return QStringLiteral("字典需要 %1 内存, 超过上限 %2").arg(SizeText(needed), SizeText(limit));
}

QString IssueLine(const UnpackIssue& issue, bool wholePath)
{
    QString line = Utf8(wholePath ? issue.archive : platform::NameOf(issue.archive));
    if (!issue.entry.empty()) line += QStringLiteral(" → ") + Utf8(issue.entry);
    return line + QStringLiteral(" (") + ChineseIssueText(issue) + QStringLiteral(")");
}

IssueLists ListsOf(const UnpackResult& result)
{
    IssueLists lists;
    for (const UnpackIssue& issue : result.issues) {
        switch (GroupOf(issue.kind)) {
        case UnpackIssueGroup::NotRead:
            lists.notRead << IssueLine(issue, true);
            if (issue.kind == UnpackIssueKind::NotAnArchive) lists.notArchives << Utf8(issue.archive);
            break;
        case UnpackIssueGroup::Damaged: lists.damaged << IssueLine(issue, false); break;
        case UnpackIssueGroup::PassedOver: lists.passedOver << IssueLine(issue, false); break;
        case UnpackIssueGroup::Renamed: lists.renamed << IssueLine(issue, false); break;
        case UnpackIssueGroup::Stopped:
            if (issue.kind != UnpackIssueKind::Cancelled) lists.failed << ChineseIssueText(issue);
            break;
        case UnpackIssueGroup::LeftUntouched: break;   // counted, not listed
        }
    }
    return lists;
}

QStringList NotReadPaths(const UnpackResult& result)
{
    QStringList paths;
    for (const UnpackIssue& issue : result.Of(UnpackIssueGroup::NotRead)) paths << Utf8(issue.archive);
    return paths;
}

std::optional<uint64_t> FilesExtracted(const UnpackResult& result)
{
    return result.filesExtracted;
}

uint64_t FilesLeftUntouched(const UnpackResult& result)
{
    return result.filesLeftUntouched;
}

// ---- The report ----------------------------------------------------------------------------------

constexpr qsizetype kLinesPerGroup = 10;

void AppendGroup(QStringList& lines, const QString& title, const QStringList& items)
{
    if (items.isEmpty()) return;
    lines << title;
    for (qsizetype i = 0; i < std::min(items.size(), kLinesPerGroup); ++i) lines << QStringLiteral("    ") + items[i];
    if (items.size() > kLinesPerGroup) lines << QStringLiteral("    ……共 %1 项").arg(items.size());
}

QString Headline(const IssueLists& lists, bool complete, std::optional<uint64_t> extracted, uint64_t untouched)
{
    const QString extractedText =
        extracted ? QStringLiteral("已解出 %1 个文件").arg(*extracted) : QString();
    const bool nothingExtracted = extracted && *extracted == 0;
    if (complete) {
        if (nothingExtracted && untouched > 0) return QStringLiteral("没有解出新的文件: 要解出的文件都已存在。");
        return extractedText.isEmpty() ? QStringLiteral("解包完成。")
                                       : QStringLiteral("解包完成: %1。").arg(extractedText);
    }
    const bool onlyNotArchives = lists.damaged.isEmpty() && lists.passedOver.isEmpty() && lists.failed.isEmpty() &&
                                 !lists.notArchives.isEmpty() && lists.notArchives.size() == lists.notRead.size();
    if (onlyNotArchives && (nothingExtracted || !extracted) && untouched == 0) {
        if (lists.notArchives.size() == 1)
            return QStringLiteral("%1 %2。").arg(lists.notArchives.first(), QString::fromUtf8(kNotAnArchiveText));
        return QStringLiteral("所选文件都不是Zubri压缩包。");
    }
    if (nothingExtracted) return QStringLiteral("未能解出任何文件。");
    return extractedText.isEmpty() ? QStringLiteral("部分内容未能解出。")
                                   : QStringLiteral("部分内容未能解出: %1。").arg(extractedText);
}

void AppendFolders(QStringList& lines, const QStringList& folders)
{
    if (folders.size() == 1) {
        lines << QStringLiteral("文件在: %1").arg(folders.first());
    } else if (!folders.isEmpty()) {
        AppendGroup(lines, QStringLiteral("文件在以下文件夹:"), folders);
    }
}

// The folders of the archives that were read, each once, in order.
QStringList FoldersOf(const QList<ArchiveTarget>& targets, const QStringList& notRead)
{
    QStringList folders;
    for (const ArchiveTarget& target : targets)
        if (!notRead.contains(target.archive) && !folders.contains(target.folder)) folders << target.folder;
    return folders;
}

} // namespace

QString ChineseIssueText(const UnpackIssue& issue)
{
    using Kind = UnpackIssueKind;
    switch (issue.kind) {
    case Kind::CannotOpenArchive: return WithDetail(QStringLiteral("无法打开"), issue);
    case Kind::NotAnArchive: return QString::fromUtf8(kNotAnArchiveText);
    case Kind::HeaderNotRead: return WithDetail(QStringLiteral("读取文件头出错"), issue);
    case Kind::HeaderEndsEarly: return QStringLiteral("压缩包不完整, 在文件头内就结束了");
    case Kind::ArchiveEndsEarly: return WithDetail(QStringLiteral("压缩包不完整, 提前结束, 其后的内容未能解出"), issue);
    case Kind::ArchiveEndsInData:
        return QStringLiteral("压缩包不完整, 在 %1 的数据中间结束, 其后的内容未能解出").arg(Detail(issue));
    case Kind::UnknownRecordKind:
        return QStringLiteral("压缩包内有无法识别的记录 (类型 %1), 其后的内容未能解出").arg(Detail(issue));
    case Kind::BadProperties: return QStringLiteral("压缩参数无效");
    case Kind::OutOfMemory: return QStringLiteral("内存不足, 无法解压");
    case Kind::DataDamaged: return QStringLiteral("数据已损坏");
    case Kind::DataEndEarly: return QStringLiteral("数据不完整, 文件未到结尾数据就结束了");
    case Kind::DataGoOnPastEnd: return QStringLiteral("文件结束后数据仍未结束");
    case Kind::DataEndElsewhere: return QStringLiteral("数据的结尾与文件的结尾不一致");
    case Kind::ReadFailed: return WithDetail(QStringLiteral("读取数据出错"), issue);
    case Kind::FolderNotMade: return WithDetail(QStringLiteral("无法创建文件夹"), issue);
    case Kind::TargetNotOpened: return WithDetail(QStringLiteral("无法打开目标文件夹"), issue);
    case Kind::FileNotCreated: return WithDetail(QStringLiteral("无法创建文件"), issue);
    case Kind::WriteFailed: return WithDetail(QStringLiteral("写入失败"), issue);
    case Kind::FileNotNamed: return WithDetail(QStringLiteral("解出的文件无法命名"), issue);
    case Kind::NameHasNul: return QStringLiteral("名称中含有空字符");
    case Kind::NameNotGbk: return QStringLiteral("名称不是有效的GBK文字");
    case Kind::NameTooLong: return QStringLiteral("名称太长");
    case Kind::NameEmpty: return QStringLiteral("名称为空");
    case Kind::NameLeadsOut: return QStringLiteral("名称含有 \"..\", 会解到目标文件夹之外");
    case Kind::NameHasDot: return QStringLiteral("名称含有 \".\" 部分");
    case Kind::NameHasColon: return QStringLiteral("名称含有冒号 (盘符或数据流名)");
    case Kind::NamePartTooLong: return QStringLiteral("名称中有一段比文件名允许的更长");
    case Kind::NameIsDeviceName: return QStringLiteral("名称是系统保留的设备名");
    case Kind::NameEndsInDotOrSpace: return QStringLiteral("名称以点或空格结尾, 系统会去掉它们");
    case Kind::NameHasForbiddenCharacter:
        return QStringLiteral("名称含有文件名中不允许的字符 (< > \" | ? * 或控制字符)");
    case Kind::DictionaryOverLimit: return DictionaryOverLimitText(issue);
    case Kind::NameEscaped:
        return QStringLiteral("名称不是有效的GBK文字, 已改名为 %1 (其余字节写作 %XX)").arg(Detail(issue));
    case Kind::LeftUntouched: return QStringLiteral("文件已存在, 保持原样未覆盖");
    case Kind::Cancelled: return QStringLiteral("已取消, 其后的内容未解出");
    case Kind::JobFailed: return WithDetail(QStringLiteral("意外出错, 解包中止"), issue);
    }
    return QStringLiteral("未知问题");
}

JobReport ReportJob(const UnpackResult& result, const QList<ArchiveTarget>& targets, bool folderOpened)
{
    const IssueLists lists = ListsOf(result);
    const std::optional<uint64_t> extracted = FilesExtracted(result);
    const uint64_t untouched = FilesLeftUntouched(result);
    const QStringList folders = FoldersOf(targets, NotReadPaths(result));

    JobReport report;
    report.complete = lists.notRead.isEmpty() && lists.damaged.isEmpty() && lists.passedOver.isEmpty() &&
                      lists.failed.isEmpty() && !result.cancelled;
    const bool nothingNew = report.complete && extracted && *extracted == 0 && untouched > 0;
    report.warning = !report.complete || nothingNew;
    report.statusText = QString::fromUtf8(!report.complete ? kIncompleteText : nothingNew ? kNothingNewText : kCompleteText);
    const bool nothingToSay = report.complete && untouched == 0 && lists.renamed.isEmpty() && folderOpened;
    if (nothingToSay) return report;

    QStringList lines{Headline(lists, report.complete, extracted, untouched)};
    const bool headlineNamesTheFile = lists.notRead.size() == 1 && lists.notArchives.size() == 1 &&
                                      lines.first().startsWith(lists.notArchives.first());
    if (!headlineNamesTheFile) AppendGroup(lines, QStringLiteral("未能读取的压缩包:"), lists.notRead);
    AppendGroup(lines, QStringLiteral("出错, 解包中止:"), lists.failed);
    AppendGroup(lines, QStringLiteral("已损坏, 未能解出:"), lists.damaged);
    AppendGroup(lines, QStringLiteral("已跳过, 未能解出:"), lists.passedOver);
    AppendGroup(lines, QStringLiteral("已改名解出:"), lists.renamed);
    if (untouched > 0) lines << QStringLiteral("%1 个文件已存在, 保持原样未覆盖。").arg(untouched);
    if (result.issuesNotListed > 0) lines << QStringLiteral("另有 %1 项未列出。").arg(result.issuesNotListed);
    const bool filesSomewhere = !extracted || *extracted > 0 || untouched > 0;
    if (filesSomewhere && !folders.isEmpty()) {
        AppendFolders(lines, folders);
        report.folders = folders;
    }
    report.message = lines.join(QLatin1Char('\n'));
    return report;
}

} // namespace zubri
