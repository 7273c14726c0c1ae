// Making archives byte by byte (sound or hostile), running extraction jobs and recording what the
// engine reports.
#pragma once

#include "archive/ArchiveFormat.h"
#include "tests/support/RawLzma.h"
#include "unpacker/UnpackEngine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zubri::testing {

// An archive written record by record, its packed data made by liblzma (an encoder independent of
// the one the Packer uses). Names are given as archive bytes (GBK, backslashes).
class ArchiveBuilder {
public:
    explicit ArchiveBuilder(int32_t adPageId = 8, int32_t userId = 6) : adPageId_(adPageId), userId_(userId) {}

    ArchiveBuilder& Folder(const std::string& name);
    // A file whose content is encoded without an end marker (with one when endMarker is set).
    ArchiveBuilder& File(const std::string& name, const std::vector<uint8_t>& content, uint32_t dictionary = 1u << 16,
                         bool endMarker = false);
    ArchiveBuilder& File(const std::string& name, const std::string& content) { return File(name, Bytes(content)); }
    // A file record with every field given.
    ArchiveBuilder& RawFile(const std::string& name, uint64_t unpackedSize, uint64_t packedSizeField,
                            const std::array<uint8_t, 5>& properties, const std::vector<uint8_t>& packed);
    // A record of any kind byte, with nothing after it.
    ArchiveBuilder& RawKind(const std::string& name, uint8_t kind);
    ArchiveBuilder& Append(const std::vector<uint8_t>& bytes);
    // Sets the archive total instead of the sum of the files' unpacked sizes.
    ArchiveBuilder& Total(uint64_t total);

    // The archive with its end marker (without it when endMarker is false).
    std::vector<uint8_t> Build(bool endMarker = true) const;
    // Offsets in Build() where a record begins, the end marker's included.
    const std::vector<size_t>& RecordOffsets() const { return offsets_; }

    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

private:
    void Name(const std::string& name);

    int32_t adPageId_;
    int32_t userId_;
    bool totalSet_ = false;
    uint64_t total_ = 0;
    uint64_t sum_ = 0;
    std::vector<uint8_t> body_;
    std::vector<size_t> offsets_;
};

// GBK bytes of UTF-8 text with "/" turned into "\", as the Packer stores names.
std::string ArchiveName(const std::string& utf8Path);

// Everything below a folder: relative path -> content; folders as "<folder>", symbolic links as
// "-> target". Hidden temporary files show up like any other file.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& folder);
std::string Text(const std::vector<uint8_t>& bytes);

// Records every report of a job, in order, from whatever thread makes it.
class RecordingObserver : public IUnpackObserver, public IAdPagePanel {
public:
    void OnStartRefused(const std::string& message) override { Add("refused " + message); }
    void OnJobStarted() override { Add("started"); }
    void OnProgress(int32_t percent) override
    {
        Add("progress " + std::to_string(percent));
        if (onProgress) onProgress(percent);
    }
    void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) override
    {
        Add("complete " + std::to_string(percent) + (openFolder ? " open " : " keep ") + folder);
    }
    void OnJobEnded(const UnpackResult& result) override
    {
        Add("ended");
        std::lock_guard lock(mutex_);
        endedResult = result;
        if (onEnded) onEnded();
    }
    void OnEntryStarted(const std::string& name) override
    {
        Add("entry " + name);
        if (onEntry) onEntry(name);
    }
    void OnBytesDone(uint64_t done, uint64_t total) override
    {
        std::lock_guard lock(mutex_);
        bytesDone.push_back(done);
        lastTotal = total;
    }
    void OnArchiveHeader(int32_t adPageId, int32_t userId) override
    {
        Add("header " + std::to_string(adPageId) + " " + std::to_string(userId));
    }

    // The events whose text begins with the prefix ("progress", "complete", "header", ...).
    std::vector<std::string> Events(const std::string& prefix = {}) const;
    std::vector<int32_t> Percents() const;   // progress and completion percentages in order

    std::function<void(int32_t)> onProgress;
    std::function<void(const std::string&)> onEntry;
    std::function<void()> onEnded;
    std::vector<uint64_t> bytesDone;
    uint64_t lastTotal = 0;
    UnpackResult endedResult;

private:
    void Add(const std::string& event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Packs the inputs into one archive with the Packer's engine (mode 1, base folder of the first input).
void PackArchive(const std::vector<std::string>& inputs, const std::string& archivePath, int32_t adPageId = 8,
                 int32_t userId = 6);

// Runs a job on the calling thread as the window would fill it: BeginUnpackJob, then RunUnpackJob.
// Returns false when the job did not start.
bool RunJob(UnpackJob& job, int32_t mode, const std::vector<std::string>& archives, RecordingObserver& observer);

// The issues as "entry: reason" (entry empty for the whole archive).
std::vector<std::string> Entries(const std::vector<UnpackIssue>& issues);

} // namespace zubri::testing
