#include "unpacker/UnpackEngine.h"

#include "archive/ArchiveFormat.h"
#include "platform/Platform.h"
#include "platform/SafeFolder.h"
#include "unpacker/Decoder1.h"
#include "unpacker/EntryPath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>

namespace zubri {
namespace {

using platform::FolderHandle;
using platform::PathKind;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool Cancelled(const CUnpackJob& job)
{
    return job.cancelRequested.load(std::memory_order_relaxed);
}

void AddIssue(CUnpackResult& result, CUnpackIssue issue)
{
    if (issue.kind == CUnpackIssueKind::LeftUntouched) ++result.filesLeftUntouched;
    size_t& listed = result.listedPerGroup[static_cast<size_t>(GroupOf(issue.kind))];
    if (listed >= CUnpackResult::kMaxListedIssues) {
        ++result.issuesNotListed;
        return;
    }
    ++listed;
    platform::DebugOutput(issue.archive + ": " + issue.entry + ": " + DescribeUnpackIssue(issue));
    result.issues.push_back(std::move(issue));
}

// The job stopped at the user's request: said once, with the archive it stopped in where known.
void MarkCancelled(CUnpackJob& job, const std::string& archive)
{
    if (job.result.cancelled) return;
    job.result.cancelled = true;
    AddIssue(job.result, {archive, {}, CUnpackIssueKind::Cancelled, {}});
}

int32_t PercentOf(uint64_t current, uint64_t total)
{
    if (total == 0) return 100;
    const auto percent = static_cast<unsigned __int128>(current) * 100 / total;
    return static_cast<int32_t>(std::min<unsigned __int128>(percent, 100));
}

void ReportCompletion(CUnpackJob& job, int32_t percent)
{
    job.completionReported = true;
    if (job.active.observer) job.active.observer->OnJobComplete(percent, job.openFolderWhenDone, job.destination);
    job.openFolderWhenDone = true;
}

enum class HeaderStatus { Ok, NotArchive, Truncated };

HeaderStatus ReadHeaderIds(CUnpackJob& job, CArchiveInput& input)
{
    uint8_t bytes[archive::kHeaderIdsSize];
    const size_t n = input.Read(bytes, archive::kSignature.size());
    if (n != archive::kSignature.size() ||
        !std::equal(archive::kSignature.begin(), archive::kSignature.end(), bytes))
        return HeaderStatus::NotArchive;
    if (!input.ReadExact(bytes + n, sizeof bytes - n)) return HeaderStatus::Truncated;
    archive::ArchiveHeader header;
    archive::DecodeHeaderIds(bytes, header);
    job.headerVersion = header.version;
    job.adPageId = header.adPageId;
    job.userId = header.userId;
    if (job.active.adPagePanel && !Cancelled(job)) job.active.adPagePanel->OnArchiveHeader(job.adPageId, job.userId);
    return HeaderStatus::Ok;
}

// Decoded bytes into a new file.
class FileOutput final : public IDecodeOutput {
public:
    explicit FileOutput(platform::File& file) : file_(file) {}
    bool Write(const uint8_t* data, size_t size) override
    {
        if (file_.Write(data, size)) return true;
        error_ = platform::ErrorText(errno);
        return false;
    }
    const std::string& Error() const { return error_; }

private:
    platform::File& file_;
    std::string error_;
};

// Progress of one entry; the report that completes an entry is made once its file is in place.
class EntryProgress final : public IDecodeProgress {
public:
    EntryProgress(CUnpackJob& job, uint64_t unpackedSize) : job_(job), unpackedSize_(unpackedSize) {}
    bool OnDecodeProgress(uint64_t bytesProduced) override
    {
        if (Cancelled(job_)) return false;
        if (bytesProduced < unpackedSize_) ReportUnpackProgress(job_, bytesProduced);
        return !Cancelled(job_);
    }

private:
    CUnpackJob& job_;
    uint64_t unpackedSize_;
};

// The folders below the target folder, reached by handle. The folder of the last file is kept open,
// as consecutive entries mostly share it.
class TargetTree {
public:
    bool Open(const std::string& path, std::string& error)
    {
        root_ = FolderHandle::Open(path, error);
        return root_.IsOpen();
    }

    // The folder made of the first `count` components, each created when missing; nullptr (with the
    // reason in error) when one cannot be created or opened.
    const FolderHandle* Folder(const std::vector<std::string>& components, size_t count, std::string& error)
    {
        if (count == 0) return &root_;
        const std::vector<std::string> wanted(components.begin(), components.begin() + static_cast<long>(count));
        if (cached_.IsOpen() && cachedComponents_ == wanted) return &cached_;
        cached_ = FolderHandle();
        FolderHandle current;
        const FolderHandle* parent = &root_;
        std::string made;
        for (const std::string& component : wanted) {
            made += made.empty() ? component : "/" + component;
            FolderHandle next = parent->OpenChild(component, true, error);
            if (!next.IsOpen()) {
                error = made + ": " + error;
                return nullptr;
            }
            current = std::move(next);
            parent = &current;
        }
        cached_ = std::move(current);
        cachedComponents_ = wanted;
        return &cached_;
    }

private:
    FolderHandle root_;
    FolderHandle cached_;
    std::vector<std::string> cachedComponents_;
};

// The state of walking one archive.
struct ArchiveWalk {
    CUnpackJob& job;
    CArchiveInput& input;
    const std::string& archiveName;
    TargetTree* tree;   // null in a test job

    void Issue(const std::string& entry, CUnpackIssueKind kind, const std::string& detail = {})
    {
        AddIssue(job.result, {archiveName, entry, kind, detail});
    }
};

void WalkFolderEntry(ArchiveWalk& walk, const CEntryRecord& record)
{
    const CEntryPath path = ResolveEntryName(record.name);
    if (path.problem) {
        walk.Issue(path.display, *path.problem);
        return;
    }
    if (walk.tree == nullptr) return;
    std::string error;
    if (!walk.tree->Folder(path.components, path.components.size(), error))
        walk.Issue(path.display, CUnpackIssueKind::FolderNotMade, error);
}

enum class EntryOutcome { Done, Decoded, Stopped };

CUnpackIssueKind KindOf(DecodeProblem problem)
{
    switch (problem) {
    case DecodeProblem::Properties: return CUnpackIssueKind::BadProperties;
    case DecodeProblem::OutOfMemory: return CUnpackIssueKind::OutOfMemory;
    case DecodeProblem::DataTooShort: return CUnpackIssueKind::DataEndEarly;
    case DecodeProblem::DataTooLong: return CUnpackIssueKind::DataGoOnPastEnd;
    case DecodeProblem::NotFinished: return CUnpackIssueKind::DataEndElsewhere;
    case DecodeProblem::WriteFailed: return CUnpackIssueKind::WriteFailed;
    case DecodeProblem::BadData:
    case DecodeProblem::None:
    case DecodeProblem::Stopped: break;
    }
    return CUnpackIssueKind::DataDamaged;
}

// Decodes the entry's packed data; true when it decoded completely and cleanly. A cancel request
// during the decoding sets stopped.
bool DecodeEntry(ArchiveWalk& walk, const CEntryRecord& record, const std::string& display, FileOutput* output,
                 bool& stopped)
{
    const archive::FileRecordFields& fields = record.fields;
    CDecoder1 decoder;
    HResult result = decoder.SetProperties(fields.properties.data(), archive::kPropertiesSize, fields.unpackedSize);
    if (result == kS_OK) {
        EntryProgress progress(walk.job, fields.unpackedSize);
        result = decoder.Decode(walk.input, output, fields.packedSize, fields.unpackedSize, &progress);
    }
    stopped = result == kE_ABORT;
    if (result == kS_OK || stopped) return result == kS_OK;
    const CUnpackIssueKind kind = KindOf(decoder.Problem());
    if (kind == CUnpackIssueKind::WriteFailed)
        walk.Issue(display, kind, output != nullptr ? output->Error() : std::string());
    else if (kind == CUnpackIssueKind::DataEndEarly && !walk.input.Error().empty())
        walk.Issue(display, CUnpackIssueKind::ReadFailed, walk.input.Error());
    else
        walk.Issue(display, kind);
    return false;
}

// Creates the file of one entry, or says why not; the packed data are consumed only when decoded.
EntryOutcome CreateFileEntry(ArchiveWalk& walk, const CEntryRecord& record, const CEntryPath& path)
{
    std::string error;
    const std::string& name = path.components.back();
    const FolderHandle* folder = walk.tree->Folder(path.components, path.components.size() - 1, error);
    if (folder == nullptr) {
        walk.Issue(path.display, CUnpackIssueKind::FolderNotMade, error);
        return EntryOutcome::Done;
    }
    const platform::PathInfo existing = folder->ChildInfo(name);
    if (existing.kind != PathKind::Missing || existing.isSymlink) {
        // Its data need not be decoded: skipping them by their size leaves the walk in the same place.
        walk.Issue(path.display, CUnpackIssueKind::LeftUntouched);
        return EntryOutcome::Done;
    }
    platform::NewFile file = platform::NewFile::Create(*folder, error);
    if (!file.IsOpen()) {
        walk.Issue(path.display, CUnpackIssueKind::FileNotCreated, error);
        return EntryOutcome::Done;
    }
    FileOutput output(file.Output());
    bool stopped = false;
    if (!DecodeEntry(walk, record, path.display, &output, stopped)) return stopped ? EntryOutcome::Stopped : EntryOutcome::Decoded;
    bool nameTaken = false;
    if (!file.Publish(name, nameTaken, error)) {
        walk.Issue(path.display, nameTaken ? CUnpackIssueKind::LeftUntouched : CUnpackIssueKind::FileNotNamed,
                   nameTaken ? std::string() : error);
        return EntryOutcome::Decoded;
    }
    ++walk.job.result.filesExtracted;
    return EntryOutcome::Decoded;
}

// One file entry; false when the walk of this archive stops (cancelled, or the archive ends early).
bool WalkFileEntry(ArchiveWalk& walk, const CEntryRecord& record)
{
    CUnpackJob& job = walk.job;
    const CEntryPath path = ResolveEntryName(record.name);
    if (job.active.observer && !Cancelled(job)) job.active.observer->OnEntryStarted(path.display);

    EntryOutcome outcome = EntryOutcome::Done;
    if (path.problem) walk.Issue(path.display, *path.problem);
    if (walk.tree == nullptr) {
        bool stopped = false;
        if (DecodeEntry(walk, record, path.display, nullptr, stopped) && !path.problem) ++job.result.filesExtracted;
        outcome = stopped ? EntryOutcome::Stopped : EntryOutcome::Decoded;
    } else if (!path.problem) {
        outcome = CreateFileEntry(walk, record, path);
    }
    if (outcome == EntryOutcome::Stopped) return false;

    // Whatever the decoder consumed, the next record starts right after the packed data.
    const uint64_t packedSize = record.fields.packedSize;
    const uint64_t dataEnd = SaturatingAdd(record.dataStart, packedSize);
    const uint64_t position = walk.input.Position();
    if (dataEnd == std::numeric_limits<uint64_t>::max() || (position < dataEnd && !walk.input.Skip(dataEnd - position))) {
        walk.Issue({}, CUnpackIssueKind::ArchiveEndsInData, path.display);
        return false;
    }
    job.doneSize = SaturatingAdd(job.doneSize, record.fields.unpackedSize);
    ReportUnpackProgress(job, 0);
    return true;
}

void WalkEntries(ArchiveWalk& walk)
{
    CEntryRecord record;
    while (!Cancelled(walk.job)) {
        const RecordStatus status = ReadEntryRecord(walk.input, record);
        if (status == RecordStatus::End) return;
        if (status != RecordStatus::Entry) {
            if (status == RecordStatus::UnknownKind)
                walk.Issue({}, CUnpackIssueKind::UnknownRecordKind, std::to_string(record.kind));
            else
                walk.Issue({}, CUnpackIssueKind::ArchiveEndsEarly, walk.input.Error());
            return;
        }
        if (record.kind == archive::kKindFolder)
            WalkFolderEntry(walk, record);
        else if (!WalkFileEntry(walk, record))
            return;
    }
}

// The archives the job's mode walks.
std::vector<std::string> ArchivesOfJob(const CUnpackJob& job)
{
    switch (job.active.mode) {
    case kModeOneHere:
    case kModeOneNewFolder:
        if (job.active.archives.empty()) return {};
        return {job.active.archives.front()};
    case kModeManyHere:
    case kModeManyNewFolder: return job.active.archives;
    default: return {};
    }
}

// The target of one archive in the new-folder modes: made below the destination when missing.
bool MakeNewFolderTarget(CUnpackJob& job, const std::string& archivePath, std::string& target)
{
    const std::string name = ArchiveFolderName(archivePath);
    std::string error;
    const FolderHandle destination = FolderHandle::Open(job.destination, error);
    if (destination.IsOpen() && destination.OpenChild(name, true, error).IsOpen()) {
        target = job.destination + name + "/";
        return true;
    }
    AddIssue(job.result, {archivePath, {}, CUnpackIssueKind::FolderNotMade, job.destination + name + ": " + error});
    return false;
}

void RunModes(CUnpackJob& job)
{
    const std::vector<std::string> archives = ArchivesOfJob(job);
    if (archives.empty()) return;
    SumArchiveTotals(job);
    const bool newFolders = job.active.mode == kModeOneNewFolder || job.active.mode == kModeManyNewFolder;
    for (const std::string& archivePath : archives) {
        if (Cancelled(job)) return;
        std::string target = job.destination;
        if (newFolders && !job.active.testOnly && !MakeNewFolderTarget(job, archivePath, target)) continue;
        ExtractArchive(job, archivePath, target);
    }
}

} // namespace

bool BeginUnpackJob(CUnpackJob& job)
{
    if (job.archives.empty()) return false;
    const std::string& first = job.archives.front();
    const auto slash = first.rfind('/');
    if (slash == std::string::npos) return false;
    job.destination = first.substr(0, slash + 1);
    if (!platform::IsFolder(job.destination)) {
        if (job.observer) job.observer->OnStartRefused(kDestinationMissingText);
        return false;
    }
    job.active = {job.mode, job.archives, job.testOnly, job.observer, job.adPagePanel};
    job.cancelRequested = false;
    job.completionReported = false;
    job.doneSize = 0;
    job.totalSize = 0;
    job.result = {};
    if (job.observer) job.observer->OnJobStarted();
    return true;
}

bool StartUnpackJob(CUnpackJob& job, const std::function<void()>& whileWaiting)
{
    // The record is shared with the previous worker, which may still be finishing after its
    // completion report.
    WaitForUnpackJob(job, whileWaiting);
    if (!BeginUnpackJob(job)) return false;
    job.running = true;
    job.worker = std::thread([&job] {
        RunUnpackJob(job);
        job.running = false;
    });
    return true;
}

void RunUnpackJob(CUnpackJob& job)
{
    try {
        RunModes(job);
    } catch (const std::exception& e) {
        AddIssue(job.result, {{}, {}, CUnpackIssueKind::JobFailed, e.what()});
    }
    if (Cancelled(job)) {
        MarkCancelled(job, {});
        return;
    }
    if (!job.completionReported) ReportCompletion(job, PercentOf(job.doneSize, job.totalSize));
    if (job.active.observer) job.active.observer->OnJobEnded(job.result);
}

void RequestUnpackCancel(CUnpackJob& job)
{
    job.cancelRequested = true;
}

void WaitForUnpackJob(CUnpackJob& job, const std::function<void()>& whileWaiting)
{
    if (!job.worker.joinable()) return;
    if (whileWaiting) {
        while (job.running) {
            whileWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    job.worker.join();
}

void CancelUnpackJob(CUnpackJob& job, const std::function<void()>& whileWaiting)
{
    RequestUnpackCancel(job);
    WaitForUnpackJob(job, whileWaiting);
}

void SumArchiveTotals(CUnpackJob& job)
{
    job.totalSize = 0;
    for (const std::string& archivePath : ArchivesOfJob(job)) {
        if (Cancelled(job)) return;
        auto opened = platform::OpenForReading(archivePath);
        if (!opened.file.IsOpen()) continue;
        CArchiveInput input(opened.file);
        uint8_t total[8];
        if (ReadArchiveHeader(job, input) && input.ReadExact(total, sizeof total))
            job.totalSize = SaturatingAdd(job.totalSize, archive::LoadLE<uint64_t>(total));
    }
}

bool ReadArchiveHeader(CUnpackJob& job, CArchiveInput& input)
{
    return ReadHeaderIds(job, input) == HeaderStatus::Ok;
}

void ExtractArchive(CUnpackJob& job, const std::string& archivePath, const std::string& targetFolder)
{
    auto opened = platform::OpenForReading(archivePath);
    if (!opened.file.IsOpen()) {
        AddIssue(job.result, {archivePath, {}, CUnpackIssueKind::CannotOpenArchive, opened.error});
        return;
    }
    CArchiveInput input(opened.file);
    ExtractArchiveFrom(job, input, archivePath, targetFolder);
}

void ExtractArchiveFrom(CUnpackJob& job, CArchiveInput& input, const std::string& archiveName,
                        const std::string& targetFolder)
{
    const HeaderStatus header = ReadHeaderIds(job, input);
    if (header == HeaderStatus::NotArchive) {
        AddIssue(job.result, {archiveName, {}, CUnpackIssueKind::NotAnArchive, {}});
        return;
    }
    ArchiveWalk walk{job, input, archiveName, nullptr};
    uint8_t total[8];
    if (header == HeaderStatus::Truncated || !input.ReadExact(total, sizeof total)) {
        walk.Issue({}, CUnpackIssueKind::HeaderEndsEarly);
        return;
    }
    TargetTree tree;
    if (!job.active.testOnly) {
        std::string error;
        if (!tree.Open(targetFolder, error)) {
            walk.Issue({}, CUnpackIssueKind::TargetNotOpened, targetFolder + ": " + error);
            return;
        }
        walk.tree = &tree;
    }
    WalkEntries(walk);
    if (Cancelled(job)) MarkCancelled(job, archiveName);
}

std::string ArchiveFolderName(const std::string& archivePath)
{
    std::string path = archivePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string name = platform::NameOf(path);
    if (platform::IsFolder(path)) return name;
    const auto dot = name.find('.');
    if (dot == std::string::npos) return name;
    if (dot > 0) return name.substr(0, dot);
    // A name that begins with a dot (".notes.zub") keeps it, up to its last dot.
    const auto last = name.rfind('.');
    return last > 0 ? name.substr(0, last) : name;
}

void ReportUnpackProgress(CUnpackJob& job, uint64_t entryBytes)
{
    if (Cancelled(job)) return;
    const uint64_t current = SaturatingAdd(job.doneSize, entryBytes);
    if (job.active.observer) job.active.observer->OnBytesDone(current, job.totalSize);
    if (current < job.totalSize) {
        if (job.active.observer) job.active.observer->OnProgress(PercentOf(current, job.totalSize));
    } else if (!job.completionReported) {
        ReportCompletion(job, PercentOf(current, job.totalSize));
    }
}

} // namespace zubri
