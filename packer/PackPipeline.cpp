#include "packer/PackPipeline.h"

#include "archive/ArchiveFormat.h"
#include "packer/EntryCompressor.h"
#include "packer/PackEngine.h"
#include "platform/Limits.h"

#include <algorithm>
#include <array>
#include <functional>

namespace zubri {

struct PendingRecord {
    enum class State { Queued, Encoding, Done };

    bool isFile = false;
    std::string path;
    std::string archiveName;
    platform::File input;
    platform::PathInfo info;

    State state = State::Queued;            // guarded by the pipeline's mutex
    std::atomic<uint64_t> encoded{0};       // input bytes encoded so far, for progress
    std::string changed;                    // how the file changed while it was encoded; empty if not
    bool retriedAlone = false;              // encoded again alone after running out of memory
    std::atomic<bool> abandoned{false};     // started early for a file the walk did not add: stop

    // A file encoded behind the head: its result, held back until its turn.
    CompressOutcome outcome;
    std::array<uint8_t, archive::kPropertiesSize> properties{};
    std::vector<std::vector<uint8_t>> held;   // in memory, in order
    int64_t heldBytes = 0;
    platform::File spill;                     // what did not fit in memory, after it
    uint64_t spillBytes = 0;
    std::string spillError;
};

namespace {

std::atomic<bool> g_spillFails{false};
std::atomic<int64_t> g_heldMemory{0};
std::atomic<int64_t> g_heldMemoryLimit{PackPipeline::kDefaultHeldMemoryLimit};

bool ReserveHeldMemory(size_t size)
{
    const int64_t wanted = static_cast<int64_t>(size);
    if (g_heldMemory.fetch_add(wanted) + wanted <= g_heldMemoryLimit) return true;
    g_heldMemory.fetch_sub(wanted);
    return false;
}

void ReleaseHeldMemory(PendingRecord& record)
{
    g_heldMemory.fetch_sub(record.heldBytes);
    record.heldBytes = 0;
    record.held.clear();
}

// Encodes into the archive at the stream's position (the head record).
class StraightTarget final : public IEncodeTarget {
public:
    StraightTarget(ArchiveOutputStream& stream, PendingRecord& record, std::function<bool()> progress)
        : stream_(stream), record_(record), progress_(std::move(progress)) {}
    void OnProperties(const std::array<uint8_t, archive::kPropertiesSize>& properties) override
    {
        stream_.Write(properties.data(), properties.size());
        stream_.processedSize = 0;
    }
    bool OnPacked(const void* data, size_t size) override { return stream_.WriteCounted(data, size); }
    bool OnEncoded(uint64_t inputBytes) override
    {
        record_.encoded = inputBytes;
        return progress_();
    }

private:
    ArchiveOutputStream& stream_;
    PendingRecord& record_;
    std::function<bool()> progress_;
};

// Encodes into the record's held-back buffers (a record behind the head).
class HeldBackTarget final : public IEncodeTarget {
public:
    HeldBackTarget(PendingRecord& record, const std::string& spillFolder, std::condition_variable& changed,
                   const std::atomic<bool>& stop, const platform::CancelRequest& cancel, std::function<void()> progress)
        : record_(record), spillFolder_(spillFolder), changed_(changed), stop_(stop), cancel_(cancel),
          progress_(std::move(progress)) {}
    void OnProperties(const std::array<uint8_t, archive::kPropertiesSize>& properties) override
    {
        record_.properties = properties;
    }
    bool OnPacked(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (!record_.spill.IsOpen() && ReserveHeldMemory(size)) {
            record_.held.emplace_back(bytes, bytes + size);
            record_.heldBytes += static_cast<int64_t>(size);
            return true;
        }
        if (g_spillFails) {
            record_.spillError = "no room for temporary packed data: " + platform::ErrorOf(platform::ErrorCode::NoSpace).text;
            return false;
        }
        if (!record_.spill.IsOpen()) {
            auto created = platform::CreateUnnamedTemp(spillFolder_);
            if (!created.file.IsOpen()) {
                record_.spillError = "no room for temporary packed data: " + created.error.text;
                return false;
            }
            record_.spill = std::move(created.file);
        }
        if (!record_.spill.WriteAt(bytes, size, record_.spillBytes)) {
            record_.spillError = "no room for temporary packed data: " + platform::LastError().text;
            return false;
        }
        record_.spillBytes += size;
        return true;
    }
    bool OnEncoded(uint64_t inputBytes) override
    {
        record_.encoded = inputBytes;
        changed_.notify_all();
        progress_();
        return !stop_ && !cancel_.Requested() && !record_.abandoned;
    }

private:
    PendingRecord& record_;
    const std::string& spillFolder_;
    std::condition_variable& changed_;
    const std::atomic<bool>& stop_;
    const platform::CancelRequest& cancel_;
    std::function<void()> progress_;
};

// How the file changed while it was encoded, or empty: a read that ended before the size measured
// when it was opened, or another size or modification time now. Called before the file is closed.
std::string ChangeWhileEncoding(const PendingRecord& record, const CompressOutcome& outcome)
{
    const uint64_t before = record.info.size;
    if (outcome.bytesEncoded < before)
        return "it ended after " + std::to_string(outcome.bytesEncoded) + " of " + std::to_string(before) + " bytes";
    const platform::PathInfo now = record.input.Info();
    if (now.size != before)
        return "its size went from " + std::to_string(before) + " to " + std::to_string(now.size) + " bytes";
    if (now.lastWriteTime != record.info.lastWriteTime) return "it was written to";
    return {};
}

void WriteRecordStart(ArchiveOutputStream& stream, const PendingRecord& record, uint64_t unpackedSize)
{
    WriteEntryName(record.archiveName, stream);
    stream.Write(&archive::kKindFile, 1);
    uint8_t fields[16];
    archive::StoreLE<uint64_t>(fields, record.info.lastWriteTime);
    archive::StoreLE<uint64_t>(fields + 8, unpackedSize);
    stream.Write(fields, sizeof fields);
}

// How many records the walk may queue ahead of the one being written. Deep enough that the pool
// finds work while one large file is encoded at the head; every queued file holds an open descriptor
// and perhaps a temporary file, so the queue stays within the descriptors the process may still open
// (a low limit makes the walk write in turn instead of leaving files out).
size_t QueueWindow(unsigned encoders)
{
    // The walk's own (a folder being listed, the next file opened) and the early files' (each its
    // file and a temporary file).
    const size_t reserved = 8 + 2 * size_t{encoders};
    const size_t available = platform::DescriptorsAvailable();
    const size_t spare = available > reserved ? available - reserved : 0;
    return std::min<size_t>(spare / 2, 256);
}

} // namespace

void PackPipeline::SetSpillFailsForTesting(bool fails)
{
    g_spillFails = fails;
}

void PackPipeline::SetHeldMemoryLimit(int64_t bytes)
{
    g_heldMemoryLimit = bytes;
}

int64_t PackPipeline::HeldMemoryInUse()
{
    return g_heldMemory;
}

PackPipeline::PackPipeline(PackRun& run, ArchiveOutputStream& stream, unsigned encoders, std::string spillFolder)
    : run_(run), stream_(stream), spillFolder_(std::move(spillFolder)), parallel_(encoders > 1),
      window_(encoders > 1 ? QueueWindow(encoders) : 0),
      processors_(encoders), matchFinderProcessors_(encoders > 1 ? &processors_ : nullptr)
{
    // The encoders' match-finder threads are made with the default stack size: under a data-size limit,
    // 8 MiB stacks kept by the C library after their threads end would take the memory an encoder
    // retried alone needs; under an address-space limit, the heaps it would make for each thread.
    if (encoders > 1) {
        platform::LimitDefaultThreadStacks();
        platform::LimitHeapArenas();
    }
    for (unsigned i = 1; i < encoders; ++i)
        pool_.emplace_back([this] { PoolThread(); }, platform::Thread::kPoolStackSize);
}

PackPipeline::~PackPipeline()
{
    stop_ = true;
    EndPool();
    for (auto& record : queue_) ReleaseHeldMemory(*record);
    for (auto& record : early_) ReleaseHeldMemory(*record);
}

void PackPipeline::AddFolder(const std::string& archiveName)
{
    auto record = std::make_unique<PendingRecord>();
    record->archiveName = archiveName;
    Add(std::move(record));
}

void PackPipeline::AddFile(const std::string& path, const std::string& archiveName, platform::File input)
{
    if (failed_) return;   // an early record of this file stays with the others, for Finish to discard
    const platform::PathInfo info = input.Info();
    std::unique_ptr<PendingRecord> record = TakeEarly(path, info);
    if (record) {
        input.Close();
    } else {
        record = std::make_unique<PendingRecord>();
        record->isFile = true;
        record->path = path;
        record->info = info;
        record->input = std::move(input);
    }
    record->archiveName = archiveName;
    if (run_.job.observer) run_.job.observer->OnFileStarted(path);
    Add(std::move(record));
}

void PackPipeline::StartEarly(const std::string& path)
{
    if (pool_.empty()) return;
    auto opened = platform::OpenForReading(path);
    if (!opened.file.IsOpen()) return;
    auto record = std::make_unique<PendingRecord>();
    record->isFile = true;
    record->path = path;
    record->info = opened.file.Info();
    record->input = std::move(opened.file);
    {
        std::lock_guard lock(mutex_);
        early_.push_back(std::move(record));
    }
    changed_.notify_all();
}

std::unique_ptr<PendingRecord> PackPipeline::TakeEarly(const std::string& path, const platform::PathInfo& info)
{
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(early_.begin(), early_.end(), [&](const auto& record) { return record->path == path; });
    if (found == early_.end()) return nullptr;
    const size_t index = static_cast<size_t>(found - early_.begin());
    const platform::PathInfo& measured = early_[index]->info;
    // Replaced, written to or resized since it was started: its encoding is of another file. The change
    // time also tells a rewrite whose size and modification time were put back.
    if (measured.device != info.device || measured.inode != info.inode || measured.size != info.size ||
        measured.lastWriteTime != info.lastWriteTime || measured.changeTime != info.changeTime) {
        DiscardEarly(index, lock);
        return nullptr;
    }
    std::unique_ptr<PendingRecord> record = std::move(early_[index]);
    early_.erase(early_.begin() + static_cast<std::ptrdiff_t>(index));
    return record;
}

void PackPipeline::DiscardEarly(size_t index, std::unique_lock<std::mutex>& lock)
{
    PendingRecord& record = *early_[index];
    record.abandoned = true;
    changed_.wait(lock, [&] { return record.state != PendingRecord::State::Encoding; });
    ReleaseHeldMemory(record);
    early_.erase(early_.begin() + static_cast<std::ptrdiff_t>(index));   // closes its file and temporary file
}

void PackPipeline::Add(std::unique_ptr<PendingRecord> record)
{
    if (failed_) return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
    }
    changed_.notify_all();
    WriteReadyRecords(window_);
}

bool PackPipeline::Finish()
{
    WriteReadyRecords(0);
    std::unique_lock lock(mutex_);
    while (!early_.empty()) DiscardEarly(early_.size() - 1, lock);
    return !failed_;
}

void PackPipeline::WriteReadyRecords(size_t keepQueued)
{
    while (!failed_) {
        if (run_.cancel.Requested()) {
            Fail("cancelled");
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            const PendingRecord& head = *queue_.front();
            const bool headReady = !head.isFile || head.state == PendingRecord::State::Done;
            if (queue_.size() <= keepQueued && !headReady) return;
        }
        WriteHead();
    }
}

void PackPipeline::WriteHead()
{
    std::unique_lock lock(mutex_);
    PendingRecord& head = *queue_.front();
    if (!head.isFile) {
        lock.unlock();
        WriteEntryName(head.archiveName, stream_);
        stream_.Write(&archive::kKindFolder, 1);
    } else {
        for (;;) {
            if (head.state == PendingRecord::State::Queued) {
                head.state = PendingRecord::State::Encoding;
                lock.unlock();
                WriteFileEntry(head);
                break;
            }
            if (head.state == PendingRecord::State::Done) {
                lock.unlock();
                WriteHeldBack(head);
                break;
            }
            // A pool thread is encoding the head: help with a record behind it, or wait.
            if (PendingRecord* other = FirstQueuedBehindHead()) {
                other->state = PendingRecord::State::Encoding;
                lock.unlock();
                EncodeHeldBack(*other);
                lock.lock();
                other->state = PendingRecord::State::Done;
                continue;
            }
            changed_.wait(lock);
            lock.unlock();
            ReportInFlight(false);
            lock.lock();
        }
    }
    if (stream_.Failed()) Fail(stream_.Error());
    lock.lock();
    ReleaseHeldMemory(*queue_.front());
    queue_.pop_front();
}

void PackPipeline::WriteFileEntry(PendingRecord& record)
{
    const uint64_t size = record.info.size;
    const uint64_t recordStart = stream_.GetPosition();
    WriteRecordStart(stream_, record, size);
    const uint64_t packedSizeField = stream_.GetPosition();
    uint8_t number[8];
    archive::StoreLE<uint64_t>(number, size);
    stream_.Write(number, 8);   // placeholder: the unpacked size until the packed size is known

    StraightTarget target(stream_, record, [this, &record] {
        ReportInFlight(true, &record);
        return !stop_ && !run_.cancel.Requested();
    });
    CompressOutcome outcome;
    {
        // A file encoded again because memory ran short gets no match finder's thread: no record ring.
        const ProcessorLease processor(&processors_);
        outcome = EncodeEntry(record.input, size, target, record.retriedAlone ? nullptr : matchFinderProcessors_);
    }
    StopNaming(record);
    if (outcome.status == CompressOutcome::Status::Ok) record.changed = ChangeWhileEncoding(record, outcome);
    if (stream_.Failed()) return;
    if (outcome.status != CompressOutcome::Status::Ok) {
        stream_.TruncateAt(recordStart);
        if (outcome.status == CompressOutcome::Status::OutOfMemory && PrepareToEncodeAlone(record)) {
            WriteFileEntry(record);
            return;
        }
        record.input.Close();
        LeaveOutUnread(record, outcome);
        return;
    }
    record.input.Close();
    ReportChange(record);
    const uint64_t dataEnd = stream_.GetPosition();
    if (outcome.bytesEncoded != size) {
        // The file shrank while it was packed: the record must say what its data decodes to.
        archive::StoreLE<uint64_t>(number, outcome.bytesEncoded);
        stream_.SeekTo(packedSizeField - 8);
        stream_.Write(number, 8);
    }
    archive::StoreLE<uint64_t>(number, stream_.processedSize);
    stream_.SeekTo(packedSizeField);
    stream_.Write(number, 8);
    stream_.SeekTo(dataEnd);
    storedUnpackedTotal_ += outcome.bytesEncoded;
    MoveIntoDone(record, size);
}

void PackPipeline::EncodeHeldBack(PendingRecord& record)
{
    HeldBackTarget target(record, spillFolder_, changed_, stop_, run_.cancel,
                          [this, &record] { ReportInFlight(false, &record); });
    {
        const ProcessorLease processor(&processors_);
        record.outcome = EncodeEntry(record.input, record.info.size, target, matchFinderProcessors_);
    }
    StopNaming(record);
    if (record.outcome.status == CompressOutcome::Status::Ok) record.changed = ChangeWhileEncoding(record, record.outcome);
    // Kept open when memory or room for its packed data ran short: the job's thread encodes it again
    // in its turn.
    if (record.outcome.status != CompressOutcome::Status::OutOfMemory && record.spillError.empty()) record.input.Close();
    if (!record.spillError.empty()) record.outcome.error = record.spillError;
    changed_.notify_all();
}

void PackPipeline::WriteHeldBack(PendingRecord& record)
{
    const CompressOutcome& outcome = record.outcome;
    if (!record.spillError.empty() && !stop_) {
        // No room for the packed data held back: encoded again in its turn, straight into the archive,
        // as a single encoder does (the held-back data never compete with the archive for room).
        ReleaseHeldMemory(record);
        record.spill.Close();
        record.spillBytes = 0;
        record.spillError.clear();
        record.encoded = 0;
        if (record.input.IsOpen() && record.input.SeekTo(0)) {
            WriteFileEntry(record);
            return;
        }
        LeaveOutUnread(record, {CompressOutcome::Status::ReadError, 0, platform::LastError().text});
        return;
    }
    if (outcome.status == CompressOutcome::Status::WriteError) {
        Fail(outcome.error);
        return;
    }
    if (outcome.status == CompressOutcome::Status::OutOfMemory && PrepareToEncodeAlone(record)) {
        ReleaseHeldMemory(record);
        record.spill.Close();
        record.spillBytes = 0;
        WriteFileEntry(record);
        return;
    }
    if (outcome.status != CompressOutcome::Status::Ok) {
        record.input.Close();
        LeaveOutUnread(record, outcome);
        return;
    }
    ReportChange(record);
    WriteRecordStart(stream_, record, outcome.bytesEncoded);
    uint8_t number[8];
    archive::StoreLE<uint64_t>(number, static_cast<uint64_t>(record.heldBytes) + record.spillBytes);
    stream_.Write(number, 8);
    stream_.Write(record.properties.data(), record.properties.size());
    stream_.processedSize = 0;
    for (const auto& piece : record.held) stream_.WriteCounted(piece.data(), piece.size());
    std::vector<uint8_t> buffer(std::min<uint64_t>(record.spillBytes, 4u << 20));
    for (uint64_t at = 0; at < record.spillBytes && !stream_.Failed();) {
        const int64_t n = record.spill.ReadAt(buffer.data(), buffer.size(), at);
        if (n <= 0) {
            Fail("temporary packed data could not be read back: " + platform::LastError().text);
            return;
        }
        stream_.WriteCounted(buffer.data(), static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    storedUnpackedTotal_ += outcome.bytesEncoded;
    MoveIntoDone(record, record.info.size);
    ReportInFlight(false);
}

bool PackPipeline::PrepareToEncodeAlone(PendingRecord& record)
{
    if (record.retriedAlone || !parallel_ || stop_) return false;
    record.retriedAlone = true;
    // Memory is short: the pool takes no more files, and the ones it is encoding finish first.
    memoryShort_ = true;
    {
        std::unique_lock lock(mutex_);
        const auto encodingOther = [&](const auto& other) {
            return other.get() != &record && other->state == PendingRecord::State::Encoding;
        };
        changed_.wait(lock, [&] {
            return std::none_of(queue_.begin(), queue_.end(), encodingOther) &&
                   std::none_of(early_.begin(), early_.end(), encodingOther);
        });
    }
    // Alone as with one encoder: the pool's threads (and their stacks) end, and no freed encoder's
    // memory stays kept for another.
    EndPool();
    ReleaseCachedEncoderMemory();
    record.encoded = 0;
    return record.input.IsOpen() && record.input.SeekTo(0);
}

void PackPipeline::EndPool()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (platform::Thread& thread : pool_) thread.Join();
    pool_.clear();
}

void PackPipeline::ReportChange(const PendingRecord& record)
{
    if (!record.changed.empty())
        run_.result.warnings.push_back({record.path, PackIssueKind::ChangedWhilePacked, record.changed});
}

void PackPipeline::LeaveOutUnread(PendingRecord& record, const CompressOutcome& outcome)
{
    if (stop_ || run_.cancel.Requested()) return;
    const PackIssueKind kind = outcome.status == CompressOutcome::Status::ReadError     ? PackIssueKind::CannotRead
                                : outcome.status == CompressOutcome::Status::OutOfMemory ? PackIssueKind::OutOfMemory
                                                                                          : PackIssueKind::EncoderFailed;
    ReportLeftOut(run_, record.path, kind, outcome.error);
    // Progress moves on past it, so the job still ends at 100%.
    MoveIntoDone(record, record.info.size);
    ReportInFlight(true);
}

void PackPipeline::AdvancePast(uint64_t bytes)
{
    if (bytes == 0) return;
    {
        std::lock_guard lock(reportMutex_);
        run_.doneSize += bytes;
    }
    ReportInFlight(true);
}

void PackPipeline::MoveIntoDone(PendingRecord& record, uint64_t size)
{
    std::lock_guard lock(reportMutex_);
    run_.doneSize += size;
    record.encoded = 0;
}

void PackPipeline::StopNaming(const PendingRecord& record)
{
    std::lock_guard lock(reportMutex_);
    if (named_ == &record) named_ = nullptr;
}

void PackPipeline::ReportInFlight(bool always, const PendingRecord* encoding)
{
    // Every encoder reports, on its own thread: the reports are made one at a time, so that the bytes
    // done only grow and the observer is never called from two threads at once.
    std::lock_guard reportLock(reportMutex_);
    uint64_t inFlight = 0;
    bool encodingHead = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& record : queue_) inFlight += record->encoded;
        for (const auto& record : early_) inFlight += record->encoded;
        encodingHead = encoding && !queue_.empty() && queue_.front().get() == encoding;
    }
    // The file named is one being encoded: the one the archive is written at whenever it is being
    // encoded, so names follow the tree; another (a file started out of turn, one behind the head)
    // while the head is not, until its encoding ends, so names do not flicker between files encoded
    // side by side.
    if (encoding && (encodingHead ? named_ != encoding : !named_) && run_.job.observer) {
        named_ = encoding;
        run_.job.observer->OnEntryStarted(encoding->path);
    }
    const uint64_t current = run_.doneSize + inFlight;
    if (!always && current == lastReported_) return;
    lastReported_ = current;
    ReportPackProgress(run_, inFlight);
}

void PackPipeline::Fail(const std::string& reason)
{
    if (failed_) return;
    failed_ = true;
    failureReason_ = reason.empty() ? "write failed" : reason;
    stop_ = true;
}

PendingRecord* PackPipeline::FirstQueuedBehindHead()
{
    if (memoryShort_) return nullptr;
    for (size_t i = 1; i < queue_.size(); ++i) {
        PendingRecord& record = *queue_[i];
        if (record.isFile && record.state == PendingRecord::State::Queued) return &record;
    }
    return nullptr;
}

PendingRecord* PackPipeline::NextForPool()
{
    if (memoryShort_) return nullptr;
    for (auto& record : early_)
        if (record->state == PendingRecord::State::Queued) return record.get();
    return FirstQueuedBehindHead();
}

void PackPipeline::PoolThread()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        PendingRecord* record = nullptr;
        changed_.wait(lock, [&] { return closing_ || (record = NextForPool()) != nullptr; });
        if (closing_) return;
        record->state = PendingRecord::State::Encoding;
        lock.unlock();
        EncodeHeldBack(*record);
        lock.lock();
        record->state = PendingRecord::State::Done;
        changed_.notify_all();
    }
}

} // namespace zubri
