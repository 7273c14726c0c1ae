// Writes an archive's records in tree order while several files are encoded at once.
//
// The walk adds records in tree order. The record at the head of the queue is written as soon as it
// can be: a folder at once, a file by encoding it straight into the archive on the job's thread. Up to
// `encoders - 1` pool threads meanwhile encode the files queued behind it into held-back buffers (in
// memory up to a shared limit, beyond it in nameless temporary files in the system's temporary folder,
// where they do not take the archive's room), which the job's thread copies into the archive when their
// turn comes; a file whose packed data find no room is encoded again in its turn, straight into the
// archive. With one encoder nothing is queued and every file is encoded
// straight into the archive. Either way the archive's bytes are the same.
//
// A large file far down the tree would otherwise be encoded last and almost alone, so the job may
// start it early: a pool thread encodes it into held-back buffers before any other, and when the walk
// reaches it the early record takes its place in the queue (or is thrown away if the file is no longer
// the one measured). An early file the walk never adds is stopped and discarded by Finish.
//
// The job keeps at most `encoders` processors busy: every encoding holds one, and a large file's
// encoder lends an idle one to its match finder's thread (a lone large file, the tail of a job), which
// gives it back as soon as another file's encoding needs it.
#pragma once

#include "packer/ArchiveOutputStream.h"
#include "packer/EntryCompressor.h"
#include "packer/PackJob.h"
#include "packer/matchfinder/ProcessorBudget.h"
#include "platform/Platform.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zubri {

struct PackRun;
struct PendingRecord;

class PackPipeline {
public:
    PackPipeline(PackRun& run, ArchiveOutputStream& stream, unsigned encoders, std::string spillFolder);
    ~PackPipeline();
    PackPipeline(const PackPipeline&) = delete;
    PackPipeline& operator=(const PackPipeline&) = delete;

    void AddFolder(const std::string& archiveName);
    // Takes the file, opened for reading; its record is written in turn. If the same file was
    // started early, that encoding is used and `input` is closed.
    void AddFile(const std::string& path, const std::string& archiveName, platform::File input);
    // Opens the file and has a pool thread encode it now, ahead of the queue, for when the walk adds
    // it. Nothing is reported from it unless it is added. Does nothing with one encoder or when the
    // file cannot be opened (the walk then reports it in turn).
    void StartEarly(const std::string& path);
    // Progress moves past bytes that were measured but will not be packed.
    void AdvancePast(uint64_t bytes);
    // Writes every record still queued. False when the archive could not be written.
    bool Finish();
    // A write failed: the archive is lost and nothing more is written.
    bool Failed() const { return failed_; }
    const std::string& FailureReason() const { return failureReason_; }
    // The unpacked sizes of the file records written so far, summed: the header's archive total.
    uint64_t StoredUnpackedTotal() const { return storedUnpackedTotal_; }

    // Packed data held back in memory by all pipelines together, at most; beyond it, temporary files.
    static constexpr int64_t kDefaultHeldMemoryLimit = 32 << 20;
    static void SetHeldMemoryLimit(int64_t bytes);
    // Packed data held back in memory right now, by all pipelines together.
    static int64_t HeldMemoryInUse();
    // Tests: packed data beyond the memory limit find no room (as on a full disk).
    static void SetSpillFailsForTesting(bool fails);

private:
    void Add(std::unique_ptr<PendingRecord> record);
    void WriteReadyRecords(size_t keepQueued);
    void WriteHead();
    void WriteFileEntry(PendingRecord& record);
    void WriteHeldBack(PendingRecord& record);
    void EncodeHeldBack(PendingRecord& record);
    // Reports the bytes done, encoded ones included; `encoding` is the file whose encoder reports.
    void ReportInFlight(bool always, const PendingRecord* encoding = nullptr);
    // A file's record is complete (or left out): its size counts as done, its encoded bytes no more.
    void MoveIntoDone(PendingRecord& record, uint64_t size);
    // The file's encoding has ended: the next report may name another file.
    void StopNaming(const PendingRecord& record);
    void Fail(const std::string& reason);
    void LeaveOutUnread(PendingRecord& record, const CompressOutcome& outcome);
    // After an encoder ran out of memory beside others: waits until no other file is being encoded
    // and rewinds the file, so the job's thread can encode it alone. False when that cannot help.
    bool PrepareToEncodeAlone(PendingRecord& record);
    // Ends the pool's threads (once memory ran short, or at the end).
    void EndPool();
    // A file that changed while it was encoded is stored, with a warning.
    void ReportChange(const PendingRecord& record);
    PendingRecord* FirstQueuedBehindHead();   // mutex_ held
    PendingRecord* NextForPool();             // mutex_ held: an early record first, then the queue
    // The early record of this file, if it is still the file that was started early; an early record
    // of another file under this path is discarded.
    std::unique_ptr<PendingRecord> TakeEarly(const std::string& path, const platform::PathInfo& info);
    // Stops the early record's encoding, waits for it and drops what it held. mutex_ held by `lock`.
    void DiscardEarly(size_t index, std::unique_lock<std::mutex>& lock);
    void PoolThread();

    PackRun& run_;
    ArchiveOutputStream& stream_;
    const std::string spillFolder_;
    const bool parallel_;   // more than one encoder
    const size_t window_;
    ProcessorBudget processors_;
    ProcessorBudget* const matchFinderProcessors_;   // nullptr with one encoder: no match finder's threads

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<PendingRecord>> queue_;
    std::vector<std::unique_ptr<PendingRecord>> early_;   // started early, not yet added by the walk
    bool closing_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> memoryShort_{false};   // an encoder ran out of memory: no more encoding in the pool
    std::vector<platform::Thread> pool_;

    bool failed_ = false;
    uint64_t storedUnpackedTotal_ = 0;   // only the job's thread writes records
    std::string failureReason_;

    // Taken before mutex_, never after it. Guards the job's bytes done while encoders run, and the
    // reports made from them.
    std::mutex reportMutex_;
    uint64_t lastReported_ = ~uint64_t{0};
    const PendingRecord* named_ = nullptr;   // the file the reports name, while it is being encoded
};

} // namespace zubri
