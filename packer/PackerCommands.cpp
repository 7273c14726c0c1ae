/*
 * Translates the user's choice into a PackJob and the engine's reports into status text, without
 * any window code. One of the FillJob functions sets the inputs and base folder, and
 * PrepareJobStart settles the base folder again just before the start. PackingStatus is then
 * started with a base folder, fed with entries and byte counts, and asked for its line. Folder
 * paths are joined to names directly, so they must end in "/".
 */
#include "packer/PackerCommands.h"

#include "packer/PackEngine.h"
#include "packer/PackerWindowTexts.h"
#include "platform/Platform.h"

#include <algorithm>

namespace zubri {
namespace {

const std::string& FirstPackedInput(const std::vector<std::string>& inputs)
{
    // The list must not be empty, since front() is the fallback when no input is packable.
    const auto packed = std::find_if(inputs.begin(), inputs.end(), IsPackableInput);
    return packed != inputs.end() ? *packed : inputs.front();
}

std::string NameOf(const std::string& path)
{
    return path.substr(platform::FolderOf(path).size());
}

// Whether path names one of the inputs: the same file, whatever the spelling (a link, the case of a
// name on a file system that ignores it).
bool IsOneOfInputs(const std::string& path, const std::vector<std::string>& inputs)
{
    const platform::PathInfo target = platform::QueryPath(path);
    if (target.kind == platform::PathKind::Missing) return false;
    return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
        const platform::PathInfo other = platform::QueryPath(input);
        // Device and inode together identify a file. Missing paths are ruled out on both sides, so
        // that two of them cannot match on meaningless numbers.
        return other.kind != platform::PathKind::Missing && other.device == target.device && other.inode == target.inode;
    });
}

// "stem.zub", or where that is one of the inputs (an archive packed again), the first of "stem (2).zub",
// "stem (3).zub" ... that is neither an input nor an existing file.
std::string ProposedArchive(const std::string& folder, const std::string& stem, const std::vector<std::string>& inputs)
{
    const std::string plain = folder + stem + ".zub";
    // Only a clash with an input leads to a numbered name; an existing file that is not an input
    // is still proposed under the plain name.
    if (!IsOneOfInputs(plain, inputs)) return plain;
    for (int number = 2;; ++number) {
        const std::string numbered = folder + stem + " (" + std::to_string(number) + ").zub";
        const platform::PathInfo taken = platform::QueryPath(numbered);
        // A symbolic link whose target is gone counts as Missing, so isSymlink is checked as well
        // to treat its name as taken. Inputs that exist are excluded by the same test.
        if (taken.kind == platform::PathKind::Missing && !taken.isSymlink) return numbered;
    }
}

} // namespace

void FillJobWithItems(PackJob& job, const std::vector<std::string>& paths)
{
    job.inputs = paths;
    // Needs at least one path. The folder follows the first item even when the archive's name
    // comes from a later, packable one.
    job.baseFolder = platform::FolderOf(job.inputs.front());
    const std::string& named = FirstPackedInput(job.inputs);
    job.outputPath = ProposedArchive(job.baseFolder, ItemArchiveName(named, platform::IsFolder(named)), job.inputs);
}

void FillJobWithFolder(PackJob& job, const std::string& folder, const std::string& displayName)
{
    job.baseFolder = platform::FolderOf(folder);
    job.outputPath = job.baseFolder + displayName + ".zub";
    job.inputs.assign(1, folder);
}

void FillJobWithEachItemOf(PackJob& job, const std::string& folder)
{
    job.baseFolder = folder;
    if (job.baseFolder.empty() || job.baseFolder.back() != '/') job.baseFolder += '/';
    platform::DebugOutput(job.baseFolder + "*.*");
    job.inputs.clear();
    for (const std::string& name : platform::ListFolder(job.baseFolder).names) {
        platform::DebugOutput(name);
        if (name[0] != '.') job.inputs.push_back(job.baseFolder + name);
    }
    platform::DebugOutput("查找结束..");
}

void PrepareJobStart(PackJob& job)
{
    // Other modes keep the base folder they were filled with. In this mode the inputs must not be
    // empty.
    if (job.mode == kModeSingleArchive) job.baseFolder = platform::FolderOf(job.inputs.front());
}

FileManagerAfterJob FileManagerAfter(const PackResult& result, int32_t mode)
{
    if (result.archivesWritten.empty() || result.cancelled) return FileManagerAfterJob::Nothing;
    return mode == kModeEachItem ? FileManagerAfterJob::OpenBaseFolder : FileManagerAfterJob::ShowArchive;
}

std::string HostOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The search begins behind the scheme, whose own colon would otherwise end the host at once. A
    // port, path, query or fragment is cut off.
    const size_t end = url.find_first_of("/:?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void PackingStatus::Start(const std::string& baseFolder, Clock::time_point now)
{
    baseFolder_ = baseFolder;
    entry_.clear();
    // Lies below every valid percentage, so the first report of a new job is not held up by the
    // previous job's value.
    shownPercent_ = -1;
    estimate_.Start(now);
    lastShown_ = {};
}

int PackingStatus::ShownPercent(int reported)
{
    // Reports of 40, 35 and 120 show as 40, 40 and 100: the maximum stops steps back, the clamp
    // limits the range.
    shownPercent_ = std::clamp(std::max(reported, shownPercent_), 0, 100);
    return shownPercent_;
}

bool PackingStatus::EntryStarted(const std::string& path)
{
    // Must be read before entry_ is overwritten on the next line.
    const bool first = entry_.empty();
    // With base folder "/d/", the path "/d/p/a.jpg" becomes "p/a.jpg".
    entry_ = path.starts_with(baseFolder_) ? path.substr(baseFolder_.size()) : NameOf(path);
    return first;
}

void PackingStatus::BytesDone(uint64_t done, uint64_t total, Clock::time_point now)
{
    estimate_.Update(done, total, now);
}

std::string PackingStatus::Lead() const
{
    return std::string(packer_texts::kPackingText) + ' ';
}

std::string PackingStatus::Numbers() const
{
    std::string numbers;
    // Speed and time left are separate optionals, so either part can be absent while the estimate
    // has no value for it.
    if (const auto speed = estimate_.BytesPerSecond())
        numbers += std::string("   ") + packer_texts::kSpeedText + ' ' + FormatRate(*speed, packer_texts::kRateUnits);
    if (const auto left = estimate_.SecondsLeft())
        numbers += std::string("   ") + packer_texts::kTimeLeftText + ' ' + FormatDuration(*left);
    return numbers;
}

std::string PackingStatus::Line(const std::string& shownEntry) const
{
    const std::string numbers = Numbers();
    if (entry_.empty() && numbers.empty()) return std::string(packer_texts::kPackingText) + "…";
    return Lead() + shownEntry + numbers;
}

} // namespace zubri
