// Running packing jobs in tests, and recording what the engine reports.
#pragma once

#include "packer/PackEngine.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/PackJobs.h"
#include "platform/Platform.h"

#include <functional>
#include <string>
#include <vector>

namespace zubri::testing {

class RecordingObserver : public IPackObserver {
public:
    void OnProgress(int32_t percent) override { reports.push_back(percent); }
    void OnJobComplete(int32_t percent) override
    {
        reports.push_back(percent);
        completions.push_back(percent);
    }
    bool ConfirmOverwrite(const std::string& text, const std::string& caption) override
    {
        questions.push_back(text + "|" + caption);
        return replaceAnswer;
    }
    void OnJobFinished(const PackResult&) override { ++finished; }
    void OnFileStarted(const std::string& path) override
    {
        if (onFileStarted) onFileStarted(path);
    }
    void OnBytesDone(uint64_t done, uint64_t) override { bytesDone.push_back(done); }

    bool replaceAnswer = true;
    std::function<void(const std::string&)> onFileStarted;
    std::vector<int32_t> reports;       // every percentage, progress and completion alike
    std::vector<int32_t> completions;
    std::vector<uint64_t> bytesDone;
    std::vector<std::string> questions;
    int finished = 0;
};

inline std::vector<std::string> LeftOutPaths(const PackResult& result)
{
    std::vector<std::string> paths;
    for (const PackIssue& issue : result.leftOut) paths.push_back(issue.path);
    return paths;
}

// The names of an archive's records in order; empty when it cannot be read.
inline std::vector<std::string> RecordNames(const std::string& archivePath)
{
    std::vector<std::string> names;
    if (const auto archive = InspectArchiveFile(archivePath))
        for (const auto& record : archive->records) names.push_back(record.name);
    return names;
}

// The unpacked sizes of an archive's file records, summed: what its header's total must say.
inline uint64_t StoredUnpackedTotal(const InspectedArchive& archive)
{
    uint64_t total = 0;
    for (const auto& record : archive.records)
        if (record.kind == archive::kKindFile) total += record.fields.unpackedSize;
    return total;
}

} // namespace zubri::testing
