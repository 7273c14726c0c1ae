#include "unpacker/UnpackEngine.h"

#include "archive/ArchiveFormat.h"
#include "platform/Limits.h"
#include "platform/NameCase.h"
#include "platform/Platform.h"
#include "platform/SafeFolder.h"
#include "unpacker/DecoderPool.h"
#include "unpacker/EntryDecoder.h"
#include "unpacker/EntryPath.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

namespace zubri {
namespace {

using platform::FolderHandle;
using platform::PathKind;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool Cancelled(const UnpackRun& run)
{
    return run.cancel.Requested();
}

void AddIssue(UnpackResult& result, UnpackIssue issue)
{
    if (issue.kind == UnpackIssueKind::LeftUntouched) ++result.filesLeftUntouched;
    size_t& listed = result.listedPerGroup[static_cast<size_t>(GroupOf(issue.kind))];
    if (listed >= UnpackResult::kMaxListedIssues) {
        ++result.issuesNotListed;
        return;
    }
    ++listed;
    platform::DebugOutput(issue.archive + ": " + issue.entry + ": " + DescribeUnpackIssue(issue));
    result.issues.push_back(std::move(issue));
}

// The run stopped at the user's request: said once, with the archive it stopped in where known.
void MarkCancelled(UnpackRun& run, const std::string& archive)
{
    if (run.result.cancelled) return;
    run.result.cancelled = true;
    AddIssue(run.result, {archive, {}, UnpackIssueKind::Cancelled, {}});
}

int32_t PercentOf(uint64_t current, uint64_t total)
{
    if (total == 0) return 100;
    const auto percent = static_cast<unsigned __int128>(current) * 100 / total;
    return static_cast<int32_t>(std::min<unsigned __int128>(percent, 100));
}

void ReportCompletion(UnpackRun& run, int32_t percent)
{
    if (run.job.observer) run.job.observer->OnJobComplete(percent, run.job.openFolderWhenDone, run.destination);
}

enum class HeaderStatus { Ok, NotArchive, Truncated, ReadFailed };

// A header cut short by a failed read is told by that failure, not as a file too short to be one.
HeaderStatus ReadHeaderIds(UnpackRun& run, ArchiveInput& input)
{
    uint8_t bytes[archive::kHeaderIdsSize];
    const size_t n = input.Read(bytes, archive::kSignature.size());
    if (n != archive::kSignature.size() && !input.Error().empty()) return HeaderStatus::ReadFailed;
    if (n != archive::kSignature.size() ||
        !std::equal(archive::kSignature.begin(), archive::kSignature.end(), bytes))
        return HeaderStatus::NotArchive;
    if (!input.ReadExact(bytes + n, sizeof bytes - n)) return HeaderStatus::Truncated;
    archive::ArchiveHeader header;
    archive::DecodeHeaderIds(bytes, header);
    run.headerVersion = header.version;
    run.adPageId = header.adPageId;
    run.userId = header.userId;
    if (run.job.adPagePanel && !Cancelled(run)) run.job.adPagePanel->OnArchiveHeader(run.adPageId, run.userId);
    return HeaderStatus::Ok;
}

// Tests: the room the extracted files may take, as on a small file system (negative: no bound).
// Files named keep their room; files dropped give it back.
class TestRoom {
public:
    static void Set(int64_t bytes) { left_.store(bytes); }
    static bool Take(uint64_t bytes)
    {
        int64_t left = left_.load();
        do {
            if (left < 0) return true;
            if (static_cast<uint64_t>(left) < bytes) return false;
        } while (!left_.compare_exchange_weak(left, left - static_cast<int64_t>(bytes)));
        return true;
    }
    static void Give(uint64_t bytes)
    {
        int64_t left = left_.load();
        while (left >= 0 && !left_.compare_exchange_weak(left, left + static_cast<int64_t>(bytes))) {
        }
    }

private:
    static inline std::atomic<int64_t> left_{-1};
};

bool IsNoSpace(platform::ErrorCode code)
{
    return code == platform::ErrorCode::NoSpace || code == platform::ErrorCode::QuotaExceeded;
}

// Decoded bytes into a new file.
class FileOutput final : public IDecodeOutput {
public:
    explicit FileOutput(platform::File& file) : file_(file) {}
    bool Write(const uint8_t* data, size_t size) override
    {
        platform::Error error;
        if (!TestRoom::Take(size))
            error = platform::ErrorOf(platform::ErrorCode::NoSpace);
        else if (file_.Write(data, size))
            written_ += size;
        else
            error = platform::LastError();
        if (error.code == platform::ErrorCode::None) return true;
        error_ = error.text;
        noSpace_ = IsNoSpace(error.code);
        return false;
    }
    const std::string& Error() const { return error_; }
    bool NoSpace() const { return noSpace_; }
    uint64_t Written() const { return written_; }

private:
    platform::File& file_;
    std::string error_;
    bool noSpace_ = false;
    uint64_t written_ = 0;
};

// The unpacked bytes of one archive's file entries done so far, added to from any thread.
class ProgressTally {
public:
    void Add(uint64_t bytes)
    {
        uint64_t old = value_.load(std::memory_order_relaxed);
        while (!value_.compare_exchange_weak(old, SaturatingAdd(old, bytes), std::memory_order_relaxed)) {
        }
    }
    uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

// Progress of one entry. While it decodes, the entry counts for the bytes it has produced, but never
// for its last one; it counts for its whole unpacked size once it is finished (its file named), so
// that the run is complete only when the last file is in place.
class EntryProgress final : public IDecodeProgress {
public:
    EntryProgress(const UnpackRun& run, ProgressTally& tally, uint64_t unpackedSize,
                  std::function<void()> report)
        : run_(run), tally_(tally), unpackedSize_(unpackedSize), report_(std::move(report))
    {
    }
    bool OnDecodeProgress(uint64_t bytesProduced) override
    {
        if (Cancelled(run_)) return false;
        const uint64_t counted = bytesProduced < unpackedSize_ ? bytesProduced : unpackedSize_ - 1;
        if (unpackedSize_ > 0 && counted > counted_) {
            tally_.Add(counted - counted_);
            counted_ = counted;
        }
        if (report_) report_();
        return !Cancelled(run_);
    }
    void Finish() { tally_.Add(unpackedSize_ - counted_); }
    // What Finish would still add: counted once the entry's file is named.
    uint64_t Uncounted() const { return unpackedSize_ - counted_; }

private:
    const UnpackRun& run_;
    ProgressTally& tally_;
    uint64_t unpackedSize_;
    uint64_t counted_ = 0;
    std::function<void()> report_;
};

// The folders below the target folder, reached by handle. The folder of the last file is kept open,
// as consecutive entries mostly share it; a decoder holds on to the folder of its file until the
// file is named.
class TargetTree {
public:
    bool Open(const std::string& path, std::string& error)
    {
        platform::Error opening;
        root_ = std::make_shared<FolderHandle>(FolderHandle::Open(path, opening));
        error = opening.text;
        return root_->IsOpen();
    }

    // The folder made of the first `count` components, each created when missing; null (with
    // "folder: reason" in error) when one cannot be created or opened.
    std::shared_ptr<const FolderHandle> Folder(const std::vector<std::string>& components, size_t count,
                                               std::string& error)
    {
        if (count == 0) return root_;
        const std::vector<std::string> wanted(components.begin(), components.begin() + static_cast<long>(count));
        if (cached_ && cachedComponents_ == wanted) return cached_;
        cached_.reset();
        FolderHandle current;
        const FolderHandle* parent = root_.get();
        std::string made;
        for (const std::string& component : wanted) {
            made += made.empty() ? component : "/" + component;
            platform::Error opening;
            FolderHandle next = parent->OpenChild(component, true, opening);
            if (!next.IsOpen()) {
                error = made + ": " + opening.text;
                return nullptr;
            }
            current = std::move(next);
            parent = &current;
        }
        cached_ = std::make_shared<FolderHandle>(std::move(current));
        cachedComponents_ = wanted;
        return cached_;
    }

private:
    std::shared_ptr<FolderHandle> root_;
    std::shared_ptr<FolderHandle> cached_;
    std::vector<std::string> cachedComponents_;
};

UnpackIssueKind KindOf(DecodeProblem problem)
{
    switch (problem) {
    case DecodeProblem::Properties: return UnpackIssueKind::BadProperties;
    case DecodeProblem::OutOfMemory: return UnpackIssueKind::OutOfMemory;
    case DecodeProblem::OverMemoryLimit: return UnpackIssueKind::DictionaryOverLimit;
    case DecodeProblem::DataTooShort: return UnpackIssueKind::DataEndEarly;
    case DecodeProblem::DataTooLong: return UnpackIssueKind::DataGoOnPastEnd;
    case DecodeProblem::NotFinished: return UnpackIssueKind::DataEndElsewhere;
    case DecodeProblem::WriteFailed: return UnpackIssueKind::WriteFailed;
    case DecodeProblem::BadData:
    case DecodeProblem::None:
    case DecodeProblem::Stopped: break;
    }
    return UnpackIssueKind::DataDamaged;
}

// One file entry to decode, and what came of it. Made by the walk; run on the walk's thread or by a
// decoder of the pool, which sets done last.
struct FileTask {
    std::string display;
    std::string path;                                 // the components joined with "/"
    std::string name;                                 // the file's name in its folder
    std::shared_ptr<const FolderHandle> folder;       // null in a test run: decode only
    bool countsAsExtracted = true;                    // false for a test run's entry with a bad name
    archive::FileRecordFields fields;
    uint64_t dataStart = 0;

    std::optional<UnpackIssueKind> problem;
    std::string detail;
    bool extracted = false;
    bool stopped = false;
    // Decoded completely and correctly into `file`, which the walk names in archive order.
    platform::NewFile file;
    uint64_t fileBytes = 0;
    uint64_t uncounted = 0;     // progress added when the file is named
    // No room on the file system for the whole file (it was dropped).
    bool noSpace = false;
    // Ran out of memory or room beside other decoders, or its file was dropped to give room to an
    // earlier entry: to be decoded again alone before anything is reported.
    bool retryAlone = false;
    bool committed = false;     // named or reported: passed to the run's result
    std::atomic<bool> done{false};
};

// Drops a decoded file that was not named.
void DropFile(FileTask& task)
{
    if (!task.file.IsOpen()) return;
    task.file.Discard();
    TestRoom::Give(task.fileBytes);
    task.fileBytes = 0;
}

// Names the decoded file (on the walk's thread, in archive order), or says why it could not be named.
void NameFile(FileTask& task)
{
    if (!task.file.IsOpen()) return;
    platform::Error error;
    if (task.file.Publish(task.name, error)) {
        task.extracted = true;
        task.file = {};
        return;
    }
    DropFile(task);
    const bool nameTaken = error.code == platform::ErrorCode::Exists;
    task.problem = nameTaken ? UnpackIssueKind::LeftUntouched : UnpackIssueKind::FileNotNamed;
    if (!nameTaken) task.detail = error.text;
}

// Decodes the entry into a new file, kept without a name for the walk to name (only a complete and
// correct one); in a test run, decodes it only. Nothing of a damaged entry is left. With ioThread (a
// processor is free) a large entry is read and written by a thread of its own beside the decoder.
void RunFileTask(const UnpackRun& run, FileTask& task, EntryDecoder& decoder, IPackedInput& input,
                 EntryProgress& progress, bool ioThread = false)
{
    if (Cancelled(run)) {
        task.stopped = true;
        return;
    }
    const archive::FileRecordFields& fields = task.fields;
    platform::Error error;
    platform::NewFile file;
    std::optional<FileOutput> output;
    if (task.folder) {
        file = platform::NewFile::Create(*task.folder, error);
        if (!file.IsOpen()) {
            task.problem = UnpackIssueKind::FileNotCreated;
            task.detail = error.text;
            progress.Finish();
            return;
        }
        output.emplace(file.Output());
    }
    DecodeProblem problem = decoder.SetProperties(fields.properties.data(), archive::kPropertiesSize, fields.unpackedSize);
    if (problem == DecodeProblem::None)
        problem = decoder.Decode(input, output ? &*output : nullptr, fields.packedSize, fields.unpackedSize, &progress,
                                 ioThread);
    if (problem != DecodeProblem::None && output) TestRoom::Give(output->Written());
    if (problem == DecodeProblem::Stopped) {
        task.stopped = true;
        return;
    }
    if (problem != DecodeProblem::None) {
        task.problem = KindOf(problem);
        if (task.problem == UnpackIssueKind::WriteFailed && output) {
            task.detail = output->Error();
            task.noSpace = output->NoSpace();
        }
        if (task.problem == UnpackIssueKind::DataEndEarly && !input.Error().empty()) {
            task.problem = UnpackIssueKind::ReadFailed;
            task.detail = input.Error();
        }
        if (task.problem == UnpackIssueKind::DictionaryOverLimit)
            task.detail = std::to_string(decoder.DictionaryNeeded()) + " " + std::to_string(EntryDecoder::MemoryLimit());
    } else if (task.folder) {
        task.file = std::move(file);
        task.fileBytes = output->Written();
        task.uncounted = progress.Uncounted();
        return;
    } else {
        task.extracted = task.countsAsExtracted;
    }
    progress.Finish();
}

// The walk waits for the oldest entry still decoding before it runs this far ahead of it.
constexpr size_t kMaxUncommitted = 4096;
// Descriptors kept for the walk itself (the archive, the folders it opens on the way, a decoder's
// file being named); every entry ahead holds at most two more: its folder and its file.
constexpr size_t kDescriptorsForTheWalk = 16;

// How far the walk may run ahead within the descriptors the process may still open, so that a low
// limit makes it wait instead of failing entries.
size_t UncommittedBound()
{
    const size_t available = platform::DescriptorsAvailable();
    const size_t spare = available > kDescriptorsForTheWalk ? available - kDescriptorsForTheWalk : 0;
    return std::clamp<size_t>(spare / 2, 1, kMaxUncommitted);
}

// The state of walking one archive. Everything that reaches the run (issues, counts, reports) is
// done on the walk's thread, in archive order; decoders only fill their tasks and the tally.
struct ArchiveWalk {
    ArchiveWalk(UnpackRun& run, ArchiveInput& input, const std::string& archiveName)
        : run(run), input(input), archiveName(archiveName), doneBefore(run.doneSize), lastReported(run.doneSize)
    {
    }

    UnpackRun& run;
    ArchiveInput& input;
    const std::string& archiveName;
    TargetTree* tree = nullptr;          // null in a test run
    platform::File* file = nullptr;      // the archive, for the pool's positional reads
    DecoderPool* pool = nullptr;        // null: every entry is decoded on the walk's thread
    EntryDecoder* decoder = nullptr;        // the walk's own decoder when there is no pool
    size_t maxUncommitted = kMaxUncommitted;

    uint64_t doneBefore;                 // the run's done bytes when this archive began
    ProgressTally tally;
    uint64_t lastReported;

    // Issues and tasks not yet passed to the run's result, in archive order.
    struct Uncommitted {
        std::shared_ptr<FileTask> task;   // null for an issue of the walk's own
        UnpackIssue issue;
    };
    std::deque<Uncommitted> uncommitted;
    // Files being decoded, by path, so that nothing of the same path is touched meanwhile. The key is
    // the file system's own: where it takes names alike whatever their case (Windows), A.txt waits for
    // a.txt and then finds it, as one decoder would, in every script the system folds.
    std::unordered_map<std::string, std::shared_ptr<FileTask>> inFlight;
    static std::string InFlightKey(const std::string& path) { return platform::FileSystemNameKey(path); }

    void Issue(const std::string& entry, UnpackIssueKind kind, const std::string& detail = {})
    {
        if (uncommitted.empty())
            AddIssue(run.result, {archiveName, entry, kind, detail});
        else
            uncommitted.push_back({nullptr, {archiveName, entry, kind, detail}});
    }

    void CommitTask(FileTask& task)
    {
        NameFile(task);
        tally.Add(task.uncounted);
        task.uncounted = 0;
        task.folder.reset();
        task.committed = true;
        if (task.problem) AddIssue(run.result, {archiveName, task.display, *task.problem, task.detail});
        if (task.extracted) ++run.result.filesExtracted;
    }

    // Passes every finished task at the front, and the issues behind them, to the result; stops at a
    // task still to be decoded again alone.
    void Commit()
    {
        while (!uncommitted.empty()) {
            Uncommitted& front = uncommitted.front();
            if (front.task) {
                if (!front.task->done.load(std::memory_order_acquire) || front.task->retryAlone) return;
                CommitTask(*front.task);
                const auto found = inFlight.find(InFlightKey(front.task->path));
                if (found != inFlight.end() && found->second == front.task) inFlight.erase(found);
            } else {
                AddIssue(run.result, std::move(front.issue));
            }
            uncommitted.pop_front();
        }
    }

    // Reports the bytes done; with onlyIfChanged, only when they have changed since the last report.
    void Report(bool onlyIfChanged)
    {
        run.doneSize = SaturatingAdd(doneBefore, tally.Value());
        if (onlyIfChanged && run.doneSize == lastReported) return;
        lastReported = run.doneSize;
        ReportUnpackProgress(run, 0);
    }

    std::function<void()> WhileWaiting()
    {
        return [this] {
            Commit();
            Report(true);
        };
    }

    // Decodes again, on this thread, a task that ran out of memory beside other decoders: once every
    // other decoder has finished and freed its memory, as a single decoder would. What fails then is
    // reported as it is.
    void RetryAlone(FileTask& task)
    {
        pool->WaitIdleAndRelease(WhileWaiting());
        // Every entry before this one has been named or reported. A single decoder would decode this
        // one before any later entry took room: the files decoded after it give their room back and
        // are decoded again in their turn.
        if (task.noSpace) DropLaterFiles(task);
        task.problem.reset();
        task.detail.clear();
        task.noSpace = false;
        PositionalReader reader(*file, task.dataStart, task.fields.packedSize);
        ProgressTally counted;   // the entry's bytes were counted when it first ended
        EntryProgress progress(run, counted, task.fields.unpackedSize, {});
        try {
            // Every other decoder is idle: a processor is free for the reads and writes.
            RunFileTask(run, task, *decoder, reader, progress, true);
        } catch (const std::bad_alloc&) {
            task.problem = UnpackIssueKind::OutOfMemory;
        }
        task.uncounted = 0;
        decoder->ReleaseMemory();   // the pool's decoders may need it again
        task.retryAlone = false;
    }

    void DropLaterFiles(const FileTask& task)
    {
        bool later = false;
        for (Uncommitted& entry : uncommitted) {
            if (entry.task.get() == &task) later = true;
            if (!later || !entry.task || !entry.task->file.IsOpen()) continue;
            DropFile(*entry.task);
            tally.Add(entry.task->uncounted);
            entry.task->uncounted = 0;
            entry.task->retryAlone = true;
        }
    }

    // Names or reports every entry up to and including this one, in archive order.
    void CommitThrough(const std::shared_ptr<FileTask>& task)
    {
        while (!task->committed) {
            const std::shared_ptr<FileTask> front = uncommitted.front().task;
            if (front)
                pool->WaitUntil([&front] { return front->done.load(std::memory_order_acquire); }, WhileWaiting());
            CommitRetryingAlone();
        }
    }

    // Retries the tasks at the front that ran out of memory beside others, and commits what follows.
    void CommitRetryingAlone()
    {
        Commit();
        while (!uncommitted.empty() && uncommitted.front().task && uncommitted.front().task->retryAlone &&
               uncommitted.front().task->done.load(std::memory_order_acquire)) {
            RetryAlone(*uncommitted.front().task);
            Commit();
        }
    }

    // Waits until nothing is being decoded under the first `count` components of the path, or
    // under the path itself, so that folders and files are made as a walk in order would make them.
    void WaitForPath(const std::vector<std::string>& components, size_t count)
    {
        if (inFlight.empty()) return;
        std::string prefix;
        for (size_t i = 0; i < count; ++i) {
            prefix += (i == 0 ? "" : "/") + components[i];
            const auto found = inFlight.find(InFlightKey(prefix));
            if (found == inFlight.end()) continue;
            const std::shared_ptr<FileTask> task = found->second;
            CommitThrough(task);
            inFlight.erase(InFlightKey(prefix));
        }
    }

    // Decodes the entry here, or hands it to the pool; false when the run was cancelled meanwhile.
    bool Dispatch(const std::shared_ptr<FileTask>& task)
    {
        if (pool == nullptr) {
            ArchiveReader reader(input);
            EntryProgress progress(run, tally, task->fields.unpackedSize, [this] { Report(false); });
            RunFileTask(run, *task, *decoder, reader, progress);
            CommitTask(*task);
            return !task->stopped;
        }
        if (uncommitted.size() >= maxUncommitted) {
            const std::shared_ptr<FileTask> oldest = uncommitted.front().task;
            if (oldest)
                pool->WaitUntil([&oldest] { return oldest->done.load(std::memory_order_acquire); }, WhileWaiting());
            CommitRetryingAlone();
        }
        uncommitted.push_back({task, {}});
        if (task->folder) inFlight[InFlightKey(task->path)] = task;
        pool->Submit(
            [this, task](EntryDecoder& decoder) {
                PositionalReader reader(*file, task->dataStart, task->fields.packedSize);
                EntryProgress progress(run, tally, task->fields.unpackedSize, {});
                try {
                    RunFileTask(run, *task, decoder, reader, progress, pool->ProcessorFree());
                } catch (const std::bad_alloc&) {
                    task->problem = UnpackIssueKind::OutOfMemory;
                } catch (const std::exception& e) {
                    task->problem = UnpackIssueKind::JobFailed;
                    task->detail = e.what();
                }
                if (task->problem == UnpackIssueKind::OutOfMemory || task->noSpace) {
                    // Perhaps only for the memory or the room the other decoders hold: this one's
                    // memory goes back now, and the walk decodes the entry again alone in its turn.
                    decoder.ReleaseMemory();
                    task->retryAlone = true;
                }
                // The folder stays open until the walk names the file in it.
                task->done.store(true, std::memory_order_release);
            },
            {task->fields.packedSize, task->fields.unpackedSize}, WhileWaiting());
        return true;
    }

    // Waits for every entry handed to the pool and passes what came of them to the result.
    void Finish()
    {
        if (pool) pool->WaitIdle(WhileWaiting());
        CommitRetryingAlone();
        Report(true);
    }
};

void WalkFolderEntry(ArchiveWalk& walk, const EntryRecord& record)
{
    const EntryPath path = ResolveEntryName(record.name);
    if (path.problem) {
        walk.Issue(path.display, *path.problem);
        return;
    }
    if (path.escaped) walk.Issue(DisplayEntryName(record.name), UnpackIssueKind::NameEscaped, path.display);
    if (walk.tree == nullptr) return;
    walk.WaitForPath(path.components, path.components.size());
    std::string error;
    if (!walk.tree->Folder(path.components, path.components.size(), error))
        walk.Issue(path.display, UnpackIssueKind::FolderNotMade, error);
}

// The task for a file entry whose file may be made: null (with the issue given) when its folder
// cannot be made or its name is taken, whose data then need not be decoded.
std::shared_ptr<FileTask> TaskToCreate(ArchiveWalk& walk, const EntryPath& path)
{
    const std::string& name = path.components.back();
    walk.WaitForPath(path.components, path.components.size());
    std::string error;
    std::shared_ptr<const FolderHandle> folder = walk.tree->Folder(path.components, path.components.size() - 1, error);
    if (!folder) {
        walk.Issue(path.display, UnpackIssueKind::FolderNotMade, error);
        return nullptr;
    }
    const platform::PathInfo existing = folder->ChildInfo(name);
    if (existing.kind != PathKind::Missing || existing.isSymlink) {
        walk.Issue(path.display, UnpackIssueKind::LeftUntouched);
        return nullptr;
    }
    auto task = std::make_shared<FileTask>();
    task->name = name;
    task->folder = std::move(folder);
    for (const std::string& component : path.components) task->path += (task->path.empty() ? "" : "/") + component;
    return task;
}

// One file entry; false when the walk of this archive stops (cancelled, or the archive ends early).
bool WalkFileEntry(ArchiveWalk& walk, const EntryRecord& record)
{
    UnpackRun& run = walk.run;
    const EntryPath path = ResolveEntryName(record.name);
    if (run.job.observer && !Cancelled(run)) run.job.observer->OnEntryStarted(path.display);

    if (path.problem) walk.Issue(path.display, *path.problem);
    if (path.escaped && !path.problem)
        walk.Issue(DisplayEntryName(record.name), UnpackIssueKind::NameEscaped, path.display);
    std::shared_ptr<FileTask> task;
    if (walk.tree == nullptr) {
        task = std::make_shared<FileTask>();
        task->countsAsExtracted = !path.problem;
    } else if (!path.problem) {
        task = TaskToCreate(walk, path);
    }
    if (task) {
        task->display = path.display;
        task->fields = record.fields;
        task->dataStart = record.dataStart;
        if (!walk.Dispatch(task)) return false;
    } else {
        // Passed over: its data are not decoded, and skipping them by their size leaves the walk in
        // the same place.
        walk.tally.Add(record.fields.unpackedSize);
    }

    // Whatever the decoder consumed, the next record starts right after the packed data.
    const uint64_t packedSize = record.fields.packedSize;
    const uint64_t dataEnd = SaturatingAdd(record.dataStart, packedSize);
    const uint64_t position = walk.input.Position();
    if (dataEnd == std::numeric_limits<uint64_t>::max() || (position < dataEnd && !walk.input.Skip(dataEnd - position))) {
        walk.Issue({}, UnpackIssueKind::ArchiveEndsInData, path.display);
        return false;
    }
    walk.CommitRetryingAlone();
    walk.Report(walk.pool != nullptr);
    return true;
}

void WalkEntries(ArchiveWalk& walk)
{
    EntryRecord record;
    while (!Cancelled(walk.run)) {
        const RecordStatus status = ReadEntryRecord(walk.input, record);
        if (status == RecordStatus::End) return;
        if (status != RecordStatus::Entry) {
            if (status == RecordStatus::UnknownKind)
                walk.Issue({}, UnpackIssueKind::UnknownRecordKind, std::to_string(record.kind));
            else
                walk.Issue({}, UnpackIssueKind::ArchiveEndsEarly, walk.input.Error());
            return;
        }
        if (record.kind == archive::kKindFolder)
            WalkFolderEntry(walk, record);
        else if (!WalkFileEntry(walk, record))
            return;
    }
}

// How many entries of an archive file are decoded at once: the run's count, or one per processor,
// and never more than there are processors.
unsigned DecoderCount(const UnpackRun& run)
{
    const unsigned processors = platform::ProcessorCount();
    return run.job.decoders == 0 ? processors : std::min(run.job.decoders, processors);
}

// Walks the archive from the reader, decoding on the walk's thread or, when the archive is a file
// and the run has more than one decoder, on a pool reading from the file by offset.
void WalkArchive(UnpackRun& run, ArchiveInput& input, platform::File* file, const std::string& archiveName,
                 const std::string& targetFolder)
{
    const HeaderStatus header = ReadHeaderIds(run, input);
    if (header == HeaderStatus::NotArchive) {
        AddIssue(run.result, {archiveName, {}, UnpackIssueKind::NotAnArchive, {}});
        return;
    }
    ArchiveWalk walk(run, input, archiveName);
    uint8_t total[8];
    const bool headerRead = header == HeaderStatus::Ok && input.ReadExact(total, sizeof total);
    if (!headerRead && !input.Error().empty()) {
        AddIssue(run.result, {archiveName, {}, UnpackIssueKind::HeaderNotRead, input.Error()});
        return;
    }
    if (!headerRead) {
        walk.Issue({}, UnpackIssueKind::HeaderEndsEarly);
        return;
    }
    TargetTree tree;
    if (!run.job.testOnly) {
        std::string error;
        if (!tree.Open(targetFolder, error)) {
            walk.Issue({}, UnpackIssueKind::TargetNotOpened, targetFolder + ": " + error);
            return;
        }
        walk.tree = &tree;
    }
    EntryDecoder decoder;
    walk.decoder = &decoder;
    const unsigned decoders = DecoderCount(run);
    std::optional<DecoderPool> pool;
    if (file != nullptr && decoders > 1) {
        pool.emplace(decoders);
        walk.file = file;
        walk.pool = &*pool;
        walk.maxUncommitted = UncommittedBound();
    }
    WalkEntries(walk);
    walk.Finish();
    if (Cancelled(run)) MarkCancelled(run, archiveName);
}

// The archives the run's mode walks.
std::vector<std::string> ArchivesOfJob(const UnpackRun& run)
{
    switch (run.job.mode) {
    case kModeOneHere:
    case kModeOneNewFolder:
        if (run.job.archives.empty()) return {};
        return {run.job.archives.front()};
    case kModeManyHere:
    case kModeManyNewFolder: return run.job.archives;
    default: return {};
    }
}

// The target of one archive in the new-folder modes: made below the destination when missing.
bool MakeNewFolderTarget(UnpackRun& run, const std::string& archivePath, std::string& target)
{
    const std::string name = ArchiveFolderName(archivePath);
    platform::Error error;
    const FolderHandle destination = FolderHandle::Open(run.destination, error);
    if (destination.IsOpen() && destination.OpenChild(name, true, error).IsOpen()) {
        target = run.destination + name + "/";
        return true;
    }
    AddIssue(run.result, {archivePath, {}, UnpackIssueKind::FolderNotMade, run.destination + name + ": " + error.text});
    return false;
}

void RunModes(UnpackRun& run)
{
    const std::vector<std::string> archives = ArchivesOfJob(run);
    if (archives.empty()) return;
    SumArchiveTotals(run);
    const bool newFolders = run.job.mode == kModeOneNewFolder || run.job.mode == kModeManyNewFolder;
    for (const std::string& archivePath : archives) {
        if (Cancelled(run)) return;
        // Each archive into the folder that holds it: the destination, unless the archives came from
        // several folders at once (files opened together from a file manager's search, say). A
        // folder asked for (zub unpack -C) takes them all.
        std::string target = run.destination;
        if (run.job.mode == kModeManyHere && run.job.extractInto.empty() && !platform::FolderOf(archivePath).empty())
            target = platform::FolderOf(archivePath);
        if (newFolders && !run.job.testOnly && !MakeNewFolderTarget(run, archivePath, target)) continue;
        ExtractArchive(run, archivePath, target);
    }
}

} // namespace

bool BeginUnpackJob(UnpackRun& run)
{
    if (run.job.archives.empty()) return false;
    const std::string& first = run.job.archives.front();
    const auto slash = first.rfind('/');
    if (!run.job.extractInto.empty())
        run.destination = run.job.extractInto.ends_with('/') ? run.job.extractInto : run.job.extractInto + "/";
    else if (slash != std::string::npos)
        run.destination = first.substr(0, slash + 1);
    else
        return false;
    if (!platform::IsFolder(run.destination)) {
        if (run.job.observer) run.job.observer->OnStartRefused(kDestinationMissingText);
        return false;
    }
    run.doneSize = 0;
    run.totalSize = 0;
    run.result = {};
    if (run.job.observer) run.job.observer->OnJobStarted();
    return true;
}

void RunUnpackJob(UnpackRun& run)
{
    try {
        RunModes(run);
    } catch (const std::exception& e) {
        AddIssue(run.result, {{}, UnpackIssueKind::JobFailed, e.what()});
    }
    if (Cancelled(run)) {
        MarkCancelled(run, {});
        return;
    }
    ReportCompletion(run, PercentOf(run.doneSize, run.totalSize));
    if (run.job.observer) run.job.observer->OnJobEnded(run.result);
}

void SumArchiveTotals(UnpackRun& run)
{
    run.totalSize = 0;
    for (const std::string& archivePath : ArchivesOfJob(run)) {
        if (Cancelled(run)) return;
        auto opened = platform::OpenForReading(archivePath);
        if (!opened.file.IsOpen()) continue;
        ArchiveInput input(opened.file);
        uint8_t total[8];
        if (ReadArchiveHeader(run, input) && input.ReadExact(total, sizeof total))
            run.totalSize = SaturatingAdd(run.totalSize, archive::LoadLE<uint64_t>(total));
    }
}

bool ReadArchiveHeader(UnpackRun& run, ArchiveInput& input)
{
    return ReadHeaderIds(run, input) == HeaderStatus::Ok;
}

void ExtractArchive(UnpackRun& run, const std::string& archivePath, const std::string& targetFolder)
{
    auto opened = platform::OpenForReading(archivePath);
    if (!opened.file.IsOpen()) {
        AddIssue(run.result, {archivePath, {}, UnpackIssueKind::CannotOpenArchive, opened.error.text});
        return;
    }
    ArchiveInput input(opened.file);
    WalkArchive(run, input, &opened.file, archivePath, targetFolder);
}

void ExtractArchiveFrom(UnpackRun& run, ArchiveInput& input, const std::string& archiveName,
                        const std::string& targetFolder)
{
    WalkArchive(run, input, nullptr, archiveName, targetFolder);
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

void SetRoomForExtractedFilesForTesting(int64_t bytes)
{
    TestRoom::Set(bytes);
}

void ReportUnpackProgress(UnpackRun& run, uint64_t entryBytes)
{
    if (Cancelled(run)) return;
    const uint64_t current = SaturatingAdd(run.doneSize, entryBytes);
    if (run.job.observer) run.job.observer->OnBytesDone(current, run.totalSize);
    // Reaching the total is not completion: empty files and folders after the last byte are made
    // later still, so the job completes only when its worker has finished (RunUnpackJob).
    if (current < run.totalSize && run.job.observer) run.job.observer->OnProgress(PercentOf(current, run.totalSize));
}

bool UnpackRunner::Start(const UnpackJob& job, const std::function<void()>& whileWaiting)
{
    // The last run stays until its worker has ended: it may still be finishing after its completion
    // report.
    thread_.Wait(whileWaiting);
    run_ = std::make_unique<UnpackRun>(job, thread_.Cancel());
    if (!BeginUnpackJob(*run_)) return false;
    thread_.Start([run = run_.get()] { RunUnpackJob(*run); });
    return true;
}

} // namespace zubri
