#include "unpacker/JobReport.h"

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

struct CIssueLists {
    QStringList notArchives;   // archives not read at all, by their paths
    QStringList damaged;
    QStringList passedOver;
};

QString IssueLine(const CUnpackIssue& issue)
{
    QString line = Utf8(platform::NameOf(issue.archive));
    if (!issue.entry.empty()) line += QStringLiteral(" → ") + Utf8(issue.entry);
    if (!issue.reason.empty()) line += QStringLiteral(" (") + Utf8(issue.reason) + QStringLiteral(")");
    return line;
}

CIssueLists ListsOf(const CUnpackResult& result)
{
    CIssueLists lists;
    for (const std::string& path : result.notArchives) lists.notArchives << Utf8(path);
    for (const CUnpackIssue& issue : result.damaged) lists.damaged << IssueLine(issue);
    for (const CUnpackIssue& issue : result.passedOver) lists.passedOver << IssueLine(issue);
    return lists;
}

std::optional<uint64_t> FilesExtracted(const CUnpackResult&)
{
    return std::nullopt;
}

uint64_t FilesLeftUntouched(const CUnpackResult& result)
{
    return result.leftUntouched.size();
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

QString Headline(const CIssueLists& lists, bool complete, std::optional<uint64_t> extracted, uint64_t untouched)
{
    const QString extractedText =
        extracted ? QStringLiteral("已解出 %1 个文件").arg(*extracted) : QString();
    const bool nothingExtracted = extracted && *extracted == 0;
    if (complete) {
        if (nothingExtracted && untouched > 0) return QStringLiteral("没有解出新的文件: 要解出的文件都已存在。");
        return extractedText.isEmpty() ? QStringLiteral("解包完成。")
                                       : QStringLiteral("解包完成: %1。").arg(extractedText);
    }
    const bool onlyNotArchives = lists.damaged.isEmpty() && lists.passedOver.isEmpty() && !lists.notArchives.isEmpty();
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
QStringList FoldersOf(const QList<CArchiveTarget>& targets, const QStringList& notRead)
{
    QStringList folders;
    for (const CArchiveTarget& target : targets)
        if (!notRead.contains(target.archive) && !folders.contains(target.folder)) folders << target.folder;
    return folders;
}

} // namespace

CJobReport ReportJob(const CUnpackResult& result, const QList<CArchiveTarget>& targets, bool folderOpened)
{
    const CIssueLists lists = ListsOf(result);
    const std::optional<uint64_t> extracted = FilesExtracted(result);
    const uint64_t untouched = FilesLeftUntouched(result);
    const QStringList folders = FoldersOf(targets, lists.notArchives);

    CJobReport report;
    report.complete = lists.notArchives.isEmpty() && lists.damaged.isEmpty() && lists.passedOver.isEmpty() &&
                      !result.cancelled;
    report.statusText = QString::fromUtf8(report.complete ? kCompleteText : kIncompleteText);
    const bool nothingToSay = report.complete && untouched == 0 && folderOpened;
    if (nothingToSay) return report;

    QStringList lines{Headline(lists, report.complete, extracted, untouched)};
    const bool headlineNamesTheFile = lists.notArchives.size() == 1 && lines.first().startsWith(lists.notArchives.first());
    if (!headlineNamesTheFile) AppendGroup(lines, QStringLiteral("不是Zubri压缩包, 未能读取:"), lists.notArchives);
    AppendGroup(lines, QStringLiteral("已损坏, 未能解出:"), lists.damaged);
    AppendGroup(lines, QStringLiteral("已跳过, 未能解出:"), lists.passedOver);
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
