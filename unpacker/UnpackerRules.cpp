/*
 * Turns a command and a number of archives into a job mode, works out target folders from a job's
 * mode, and boils the running job's reports down to what a window shows when it ends.
 * UnpackJobState is fed in order: Started clears the previous job and fixes the targets, the
 * progress, entry and completion reports fill it, and Ended reads what they left. It takes no
 * lock, so its calls belong on one thread.
 */
#include "unpacker/UnpackerRules.h"

#include "platform/Platform.h"
#include "unpacker/UnpackEngine.h"

#include <algorithm>
#include <cctype>

namespace zubri {
namespace {

const char* const kExtractingText = "正在解压";
const char* const kSpeedText = "速度";
const char* const kTimeLeftText = "剩余";
const char* const kRateUnits[4] = {"B/s", "KB/s", "MB/s", "GB/s"};

bool IsNewFolderMode(int32_t mode)
{
    return mode == kModeOneNewFolder || mode == kModeManyNewFolder;
}

// A folder path without its trailing "/", except for a root ("/", "C:/"), which keeps it.
std::string WithoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/' && folder[folder.size() - 2] != ':') folder.pop_back();
    return folder;
}

// The folder that holds a path.
std::string HoldingFolder(const std::string& path)
{
    return WithoutTrailingSeparator(platform::FolderOf(path));
}

} // namespace

ExtractCommandRule RuleOf(ExtractCommand command)
{
    switch (command) {
    case ExtractCommand::Files: return {"解压文件", false, kModeOneHere, kModeManyHere};
    case ExtractCommand::FilesToNewFolders: return {"解压文件到新目录", false, kModeOneNewFolder, kModeManyNewFolder};
    case ExtractCommand::Folder: return {"解压文件夹内每个文件", true, kModeOneHere, kModeManyHere};
    case ExtractCommand::FolderToNewFolders:
        return {"解压文件夹内每个文件到新目录", true, kModeOneNewFolder, kModeManyNewFolder};
    }
    // Reached only by a value outside the four enumerators; ModeFor then gives kModeNone for any
    // count.
    return {"", false, kModeNone, kModeNone};
}

int32_t ModeFor(ExtractCommand command, size_t archiveCount)
{
    if (archiveCount == 0) return kModeNone;
    const ExtractCommandRule rule = RuleOf(command);
    return archiveCount == 1 ? rule.modeForOne : rule.modeForMany;
}

bool IsListedArchiveName(const std::string& name)
{
    return !name.starts_with('.') && name.find(".zub") != std::string::npos;
}

std::vector<std::string> ArchivesInFolder(const std::string& folder)
{
    std::string prefix = WithoutTrailingSeparator(folder);
    // After the stripping only a root still ends in "/", so "/a" and "/a//" both give "/a/" while
    // "/" stays as it is, and names join with exactly one separator.
    if (!prefix.ends_with('/')) prefix += '/';
    std::vector<std::string> archives;
    for (const std::string& name : platform::ListFolder(prefix).names)
        if (IsListedArchiveName(name)) archives.push_back(prefix + name);
    return archives;
}

bool IsDroppableArchiveName(const std::string& name)
{
    // Without this check the subtraction below would wrap around for a shorter name and substr
    // would throw.
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of a UTF-8 name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".zub";
}

std::string DropRefusedMessage(const std::vector<std::string>& refused)
{
    std::string message = kOnlyArchivesDroppedText;
    message += '\n';
    for (size_t i = 0; i < refused.size(); ++i) message += (i == 0 ? "    " : "\n    ") + refused[i];
    return message;
}

std::vector<ArchiveTarget> TargetsOf(const UnpackJob& job)
{
    std::vector<ArchiveTarget> targets;
    for (const std::string& archive : job.archives) {
        std::string folder = HoldingFolder(archive);
        // For "/d/a.zub" the folder is "/d", so a "/" is added before the new name; for an archive
        // directly in "/" the folder already ends in one.
        if (IsNewFolderMode(job.mode)) folder += (folder.ends_with('/') ? "" : "/") + ArchiveFolderName(archive);
        targets.push_back({archive, folder});
    }
    return targets;
}

std::string PercentText(int32_t percent)
{
    return std::to_string(percent) + "%";
}

void UnpackJobState::Started(const UnpackJob& job, Clock::time_point now)
{
    running_ = true;
    completionSeen_ = false;
    openFolderAtEnd_ = false;
    lastProgress_ = 0;
    completedFolder_.clear();
    currentEntry_.clear();
    // Taken from the job now, so changing the job later does not alter the folders Ended reports
    // on.
    targets_ = TargetsOf(job);
    estimate_.Start(now);
}

void UnpackJobState::Completed(bool openFolder, const std::string& folder)
{
    if (completionSeen_) return;
    completionSeen_ = true;
    openFolderAtEnd_ = openFolder;
    completedFolder_ = folder;
}

UnpackJobState::End UnpackJobState::Ended(const UnpackResult& result, bool folderCanBeShown)
{
    running_ = false;
    // One decision serves both the report and folderToOpen, so the message and the window's action
    // agree on whether the folder opens.
    const bool folderOpens = completionSeen_ && openFolderAtEnd_ && folderCanBeShown;
    End end;
    end.report = ReportJob(result, targets_, folderOpens);
    // A complete job fills the bar even if its last report was 97; otherwise that last value
    // stays, held within 0 to 100.
    end.barPercent = end.report.complete ? 100 : std::clamp(lastProgress_, 0, 100);
    if (folderOpens) end.folderToOpen = completedFolder_;
    return end;
}

void UnpackJobState::BytesDone(uint64_t done, uint64_t total, Clock::time_point now)
{
    estimate_.Update(done, total, now);
}

std::string UnpackJobState::DetailText() const
{
    // Until an entry has been named the whole line stays empty, even if the estimate already has a
    // speed.
    if (currentEntry_.empty()) return {};
    std::string line = std::string(kExtractingText) + " " + currentEntry_;
    if (const auto speed = estimate_.BytesPerSecond())
        line += std::string("   ") + kSpeedText + " " + FormatRate(*speed, kRateUnits);
    if (const auto left = estimate_.SecondsLeft()) line += std::string("   ") + kTimeLeftText + " " + FormatDuration(*left);
    return line;
}

} // namespace zubri
