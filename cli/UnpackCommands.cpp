// zub unpack, zub list and zub test: the extraction engine from the command line.
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "platform/Platform.h"
#include "unpacker/ArchiveListing.h"
#include "unpacker/EntryPath.h"
#include "unpacker/UnpackEngine.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <set>

namespace zubri::cli {
namespace {

struct UnpackOptions {
    bool newFolder = false;
    std::vector<std::string> archives;
};

std::optional<std::string> ParseArchives(const std::vector<std::string>& args, UnpackOptions& options,
                                         bool allowNewFolder)
{
    bool onlyPaths = false;
    for (const std::string& arg : args) {
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-")
            options.archives.push_back(arg);
        else if (arg == "--")
            onlyPaths = true;
        else if (allowNewFolder && arg == "--new-folder")
            options.newFolder = true;
        else
            return "unknown option '" + arg + "'";
    }
    if (options.archives.empty()) return "no archive given";
    return std::nullopt;
}

// The engine takes the destination from the archive's own path: a bare name lies in ".".
std::string WithFolder(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

std::string Safe(const std::string& text)
{
    return EscapeControlCharacters(text);
}

class CliUnpackObserver final : public IUnpackObserver {
public:
    void OnStartRefused(const std::string& message) override { refusal = message; }
    void OnJobStarted() override {}
    void OnProgress(int32_t) override {}
    void OnJobComplete(int32_t, bool, const std::string&) override {}
    void OnJobEnded(const CUnpackResult&) override { bar_.Finish(); }
    void OnEntryStarted(const std::string& name) override { bar_.SetItem(name); }
    void OnBytesDone(uint64_t done, uint64_t total) override { bar_.Update(done, total); }

    std::string refusal;

private:
    ProgressBar bar_;
};

// What all jobs of one command left undone.
struct Outcome {
    size_t archives = 0;
    size_t unreadable = 0;   // not an archive, cannot be opened, or its folder is missing
    bool anyIssue = false;
    std::set<std::string> troubled;   // archives with any issue

    int ExitStatus() const
    {
        if (archives > 0 && unreadable == archives) return kExitFailed;
        return anyIssue || unreadable > 0 ? kExitPartial : kExitOk;
    }
};

const char* GroupText(CUnpackIssueGroup group)
{
    switch (group) {
    case CUnpackIssueGroup::NotRead: return "not read";
    case CUnpackIssueGroup::Damaged: return "damaged";
    case CUnpackIssueGroup::PassedOver: return "passed over";
    case CUnpackIssueGroup::LeftUntouched: return "left untouched";
    case CUnpackIssueGroup::Stopped: return "stopped";
    }
    return "problem";
}

// "<group>: <archive>[: <entry>]: <why>"
std::string IssueLine(const CUnpackIssue& issue)
{
    std::string line = std::string(GroupText(GroupOf(issue.kind))) + ": " + Safe(issue.archive);
    if (!issue.entry.empty()) line += ": " + Safe(issue.entry);
    return line + ": " + Safe(DescribeUnpackIssue(issue));
}

void CollectResult(const CUnpackResult& result, Outcome& outcome)
{
    for (const CUnpackIssue& issue : result.issues) {
        PrintError(IssueLine(issue));
        outcome.troubled.insert(issue.archive);
        if (GroupOf(issue.kind) == CUnpackIssueGroup::NotRead)
            ++outcome.unreadable;
        else
            outcome.anyIssue = true;
    }
    if (result.issuesNotListed > 0) {
        PrintError("... and " + std::to_string(result.issuesNotListed) + " more problems");
        outcome.anyIssue = true;
    }
}

// Consecutive archives of one folder make one job, as the Unpacker's window does.
std::vector<std::vector<std::string>> GroupByFolder(const std::vector<std::string>& archives)
{
    std::vector<std::vector<std::string>> groups;
    for (const std::string& archive : archives) {
        const std::string path = WithFolder(archive);
        if (groups.empty() || platform::FolderOf(groups.back().front()) != platform::FolderOf(path))
            groups.emplace_back();
        groups.back().push_back(path);
    }
    return groups;
}

Outcome RunJobs(const UnpackOptions& options, bool testOnly)
{
    Outcome outcome;
    for (const std::vector<std::string>& group : GroupByFolder(options.archives)) {
        CUnpackJob job;
        CliUnpackObserver observer;
        job.observer = &observer;
        job.archives = group;
        job.testOnly = testOnly;
        job.openFolderWhenDone = false;
        const bool one = group.size() == 1;
        if (options.newFolder)
            job.mode = one ? kModeOneNewFolder : kModeManyNewFolder;
        else
            job.mode = one ? kModeOneHere : kModeManyHere;
        outcome.archives += group.size();
        if (!BeginUnpackJob(job)) {
            PrintError("not read: " + Safe(platform::FolderOf(group.front())) + ": the folder does not exist");
            outcome.unreadable += group.size();
            for (const std::string& path : group) outcome.troubled.insert(path);
            continue;
        }
        RunUnpackJob(job);
        CollectResult(job.result, outcome);
    }
    return outcome;
}

std::string KindText(uint8_t kind)
{
    if (kind == archive::kKindFolder) return "folder";
    if (kind == archive::kKindFile) return "file";
    return "kind " + std::to_string(kind);
}

void PrintHeader(const archive::ArchiveHeader& header)
{
    std::printf("  version %u, ad page ID %d, user ID %d, total %" PRIu64 " bytes\n",
                static_cast<unsigned>(header.version), header.adPageId, header.userId, header.total);
    std::printf("  %-6s %15s %15s  %s\n", "kind", "unpacked", "packed", "name");
}

void PrintEntry(const CEntryRecord& record)
{
    const std::string name = Safe(DisplayEntryName(record.name));
    if (record.kind == archive::kKindFile)
        std::printf("  %-6s %15" PRIu64 " %15" PRIu64 "  %s\n", KindText(record.kind).c_str(),
                    record.fields.unpackedSize, record.fields.packedSize, name.c_str());
    else
        std::printf("  %-6s %15s %15s  %s\n", KindText(record.kind).c_str(), "-", "-", name.c_str());
}

// Lists one archive on stdout; false when it could not be read at all.
bool ListOne(const std::string& path, Outcome& outcome)
{
    std::printf("%s\n", Safe(path).c_str());
    const CArchiveListing listing = ListArchive(path, {PrintHeader, PrintEntry});
    std::fflush(stdout);
    if (listing.status == CArchiveListing::Status::CannotOpen || listing.status == CArchiveListing::Status::NotArchive) {
        PrintError("not read: " + Safe(path) + ": " + Safe(DescribeUnpackIssue(listing.problem)));
        return false;
    }
    if (listing.status == CArchiveListing::Status::Damaged) {
        PrintError("damaged: " + Safe(path) + ": " + Safe(DescribeUnpackIssue(listing.problem)));
        outcome.anyIssue = true;
    }
    return true;
}

} // namespace

int RunUnpackCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, true)) {
        PrintError(*error);
        return kExitFailed;
    }
    return RunJobs(options, false).ExitStatus();
}

int RunTestCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, false)) {
        PrintError(*error);
        return kExitFailed;
    }
    const Outcome outcome = RunJobs(options, true);
    for (const std::string& archive : options.archives) {
        const std::string path = WithFolder(archive);
        std::printf("%s  %s\n", outcome.troubled.count(path) ? "FAILED" : "OK    ", Safe(archive).c_str());
    }
    return outcome.ExitStatus();
}

int RunListCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, false)) {
        PrintError(*error);
        return kExitFailed;
    }
    Outcome outcome;
    outcome.archives = options.archives.size();
    for (const std::string& archive : options.archives)
        if (!ListOne(archive, outcome)) ++outcome.unreadable;
    return outcome.ExitStatus();
}

} // namespace zubri::cli
