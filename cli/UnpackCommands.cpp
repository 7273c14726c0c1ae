// zub unpack, zub list and zub test: the extraction engine from the command line.
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "platform/Platform.h"
#include "unpacker/ArchiveListing.h"
#include "unpacker/EntryPath.h"
#include "unpacker/UnpackEngine.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace zubri::cli {
namespace {

struct UnpackOptions {
    bool newFolder = false;
    std::string into;        // -C: the folder extracted into instead of each archive's own
    unsigned decoders = 0;   // -j: file entries decoded at once; 0: one per processor
    std::vector<std::string> archives;
};

// Which options a command takes besides its archives.
enum class Accepts { ArchivesOnly, Decoders, Everything };

// The unsigned parse already refuses a minus sign. 0 is refused too, because in UnpackOptions it
// means that no -j was given.
std::optional<unsigned> ParseCount(const std::string& text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 256) return std::nullopt;
    return value;
}

// Shared by unpack, test and list: an option outside what the command accepts falls through to the
// last branch and is reported as unknown. Returns an error message, or nothing when options is
// ready to use.
std::optional<std::string> ParseArchives(const std::vector<std::string>& args, UnpackOptions& options,
                                         Accepts accepts)
{
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.archives.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (accepts == Accepts::Everything && arg == "--new-folder") {
            options.newFolder = true;
        } else if (accepts == Accepts::Everything && arg == "-C") {
            // An empty folder is refused because an empty into means that -C was not given; the
            // archives would then go to their own folders.
            if (!hasValue || args[i + 1].empty()) return "-C needs a folder";
            options.into = args[++i];
        } else if (accepts != Accepts::ArchivesOnly && (arg == "-j" || arg == "--jobs")) {
            if (!hasValue) return arg + " needs a number";
            // arg was bound before i moves on, so the message below still names the option while
            // args[i] is its value.
            const auto count = ParseCount(args[++i]);
            if (!count) return arg + ": '" + args[i] + "' is not a number of decoders (1-256)";
            options.decoders = *count;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (options.archives.empty()) return "no archive given";
    return std::nullopt;
}

// The folder of -C, made with its parents when missing; false (with the reason) when it cannot be.
bool MakeTargetFolder(const std::string& folder, std::string& error)
{
    std::error_code code;
    // The error code alone does not decide. What counts is whether a folder stands there
    // afterwards, so one that existed before is fine; the code only supplies the reason when there
    // is none.
    std::filesystem::create_directories(folder, code);
    if (platform::IsFolder(folder)) return true;
    error = code ? code.message() : "something that is not a folder stands in its place";
    return false;
}

// The engine takes the destination from the archive's own path: a bare name lies in ".".
std::string WithFolder(const std::string& path)
{
    // "a.zub" becomes "./a.zub", while "sub/a.zub" stays as it is. RunTestCommand repeats this
    // conversion to find an archive in Outcome::troubled, so both places must use the same form.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Archive and entry names can hold control characters that a terminal would act on, so names pass
// through here on their way to the output.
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
    // Clears the progress line so that the messages CollectResult prints after the job start on an
    // empty one.
    void OnJobEnded(const UnpackResult&) override { bar_.Finish(); }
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
    // Filled with paths in the form WithFolder gives them, not as typed.
    std::set<std::string> troubled;   // archives with any issue

    // With 3 archives, 3 unreadable ones give 2, a single unreadable one gives 1, and none with no
    // other issue gives 0.
    int ExitStatus() const
    {
        if (archives > 0 && unreadable == archives) return kExitFailed;
        return anyIssue || unreadable > 0 ? kExitPartial : kExitOk;
    }
};

const char* GroupText(UnpackIssueGroup group)
{
    switch (group) {
    case UnpackIssueGroup::NotRead: return "not read";
    case UnpackIssueGroup::Damaged: return "damaged";
    case UnpackIssueGroup::PassedOver: return "passed over";
    case UnpackIssueGroup::LeftUntouched: return "left untouched";
    case UnpackIssueGroup::Stopped: return "stopped";
    case UnpackIssueGroup::Renamed: return "renamed";
    }
    // Reached only by a value outside the enumerators above; the switch has no default, so
    // compilers can warn when a new group is not handled.
    return "problem";
}

// "<group>: <archive>[: <entry>]: <why>"
std::string IssueLine(const UnpackIssue& issue)
{
    std::string line = std::string(GroupText(GroupOf(issue.kind))) + ": " + Safe(issue.archive);
    if (!issue.entry.empty()) line += ": " + Safe(issue.entry);
    return line + ": " + Safe(DescribeUnpackIssue(issue));
}

// Prints the issues of one job and adds them to the command's outcome. Groups such as renamed or
// left untouched also set anyIssue, so they turn the exit status into 1 even though nothing was
// damaged.
void CollectResult(const UnpackResult& result, Outcome& outcome)
{
    for (const UnpackIssue& issue : result.issues) {
        PrintError(IssueLine(issue));
        outcome.troubled.insert(issue.archive);
        // An archive that ends inside its header could not be read at all.
        if (GroupOf(issue.kind) == UnpackIssueGroup::NotRead || issue.kind == UnpackIssueKind::HeaderEndsEarly)
            ++outcome.unreadable;
        else
            outcome.anyIssue = true;
    }
    // The engine gives only a number for these, so they cannot be sorted into groups and count as
    // ordinary issues.
    if (result.issuesNotListed > 0) {
        PrintError("... and " + std::to_string(result.issuesNotListed) + " more problems");
        outcome.anyIssue = true;
    }
}

// Consecutive archives of one folder make one job, as the Unpacker's window does; with -C, all of
// them make one job.
std::vector<std::vector<std::string>> GroupByFolder(const std::vector<std::string>& archives, bool oneJob)
{
    std::vector<std::vector<std::string>> groups;
    for (const std::string& archive : archives) {
        const std::string path = WithFolder(archive);
        // Comparing with the first archive of the last group is enough, since its members share a
        // folder. Only neighbours are joined: a/x, a/y, b/z, a/w give three groups, the last
        // holding a/w alone, which keeps the order of the command line.
        if (groups.empty() || (!oneJob && platform::FolderOf(groups.back().front()) != platform::FolderOf(path)))
            groups.emplace_back();
        groups.back().push_back(path);
    }
    return groups;
}

// Runs the groups one after another and adds up what went wrong; a group that cannot start does
// not stop the later ones. For zub test, newFolder and into keep their defaults because
// ParseArchives refuses those options there.
Outcome RunJobs(const UnpackOptions& options, bool testOnly)
{
    Outcome outcome;
    for (const std::vector<std::string>& group : GroupByFolder(options.archives, !options.into.empty())) {
        UnpackJob job;
        // A new observer for each job gives it a new bar as well; the percentage of a bar does not
        // go back, so a shared one would stay at the previous job's 100%.
        CliUnpackObserver observer;
        job.observer = &observer;
        job.archives = group;
        job.testOnly = testOnly;
        job.decoders = options.decoders;
        job.extractInto = options.into;
        job.openFolderWhenDone = false;
        // The mode depends on the size of this group, not on the number of archives given: two
        // archives in different folders make two jobs of the single-archive kind.
        const bool one = group.size() == 1;
        if (options.newFolder)
            job.mode = one ? kModeOneNewFolder : kModeManyNewFolder;
        else
            job.mode = one ? kModeOneHere : kModeManyHere;
        outcome.archives += group.size();
        if (!BeginUnpackJob(job)) {
            const std::string folder = options.into.empty() ? platform::FolderOf(group.front()) : options.into;
            PrintError("not read: " + Safe(folder) + ": the folder does not exist");
            // The whole group is lost, so all its archives count as unreadable and are marked for
            // the report of zub test.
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
    // An unknown kind is shown by its number, such as "kind 7", so the entry still appears in the
    // list.
    return "kind " + std::to_string(kind);
}

void PrintHeader(const archive::ArchiveHeader& header)
{
    std::printf("  version %u, ad page ID %d, user ID %d, total %" PRIu64 " bytes\n",
                static_cast<unsigned>(header.version), header.adPageId, header.userId, header.total);
    // The column widths match those in PrintEntry; change them together or the table no longer
    // lines up.
    std::printf("  %-6s %15s %15s  %s\n", "kind", "unpacked", "packed", "name");
}

void PrintEntry(const EntryRecord& record)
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
    // The two callbacks print the header and the entries during the call, so what was read before
    // a damaged spot is already on stdout when the problem is reported.
    const ArchiveListing listing = ListArchive(path, {PrintHeader, PrintEntry});
    // stdout may be buffered while the errors go to stderr; flushing first keeps an archive's
    // entries ahead of its error when both end up in the same place.
    std::fflush(stdout);
    // A cut header counts as unreadable although its status is Damaged, the same rule
    // CollectResult applies to jobs.
    const bool headerCut = listing.status == ArchiveListing::Status::Damaged &&
                           listing.problem.kind == UnpackIssueKind::HeaderEndsEarly;
    if (listing.status == ArchiveListing::Status::CannotOpen || listing.status == ArchiveListing::Status::NotArchive ||
        headerCut) {
        PrintError(std::string(headerCut ? "damaged: " : "not read: ") + Safe(path) + ": " +
                   Safe(DescribeUnpackIssue(listing.problem)));
        return false;
    }
    // Damage after the header still returns true: the archive was read in part, so it sets
    // anyIssue and leads to status 1, not 2.
    if (listing.status == ArchiveListing::Status::Damaged) {
        PrintError("damaged: " + Safe(path) + ": " + Safe(DescribeUnpackIssue(listing.problem)));
        outcome.anyIssue = true;
    }
    return true;
}

} // namespace

int RunUnpackCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, Accepts::Everything)) {
        PrintError(*error);
        return kExitFailed;
    }
    std::string error;
    // Done before the first job, so a folder that cannot be made ends the command with nothing
    // extracted.
    if (!options.into.empty() && !MakeTargetFolder(options.into, error)) {
        PrintError("cannot make the folder " + Safe(options.into) + ": " + error);
        return kExitFailed;
    }
    return RunJobs(options, false).ExitStatus();
}

int RunTestCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, Accepts::Decoders)) {
        PrintError(*error);
        return kExitFailed;
    }
    const Outcome outcome = RunJobs(options, true);
    // The verdicts come after all jobs, in command-line order and with the names as typed; only
    // the lookup uses the converted path.
    for (const std::string& archive : options.archives) {
        const std::string path = WithFolder(archive);
        std::printf("%s  %s\n", outcome.troubled.count(path) ? "FAILED" : "OK    ", Safe(archive).c_str());
    }
    return outcome.ExitStatus();
}

int RunListCommand(const std::vector<std::string>& args)
{
    UnpackOptions options;
    if (const auto error = ParseArchives(args, options, Accepts::ArchivesOnly)) {
        PrintError(*error);
        return kExitFailed;
    }
    Outcome outcome;
    // Set before the loop because ExitStatus compares it with the unreadable count to tell a total
    // failure from a partial one.
    outcome.archives = options.archives.size();
    for (const std::string& archive : options.archives)
        if (!ListOne(archive, outcome)) ++outcome.unreadable;
    return outcome.ExitStatus();
}

} // namespace zubri::cli
