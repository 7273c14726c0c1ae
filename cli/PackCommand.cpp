// zub pack: one archive of all PATHs (mode 1), or one archive per item of a folder (mode 4).
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "packer/PackEngine.h"
#include "platform/Platform.h"
#include "unpacker/EntryPath.h"

#include <charconv>
#include <optional>

namespace zubri::cli {
namespace {

// The usage text in cli/main.cpp repeats both defaults as plain text, so a change here has to be
// made there too.
constexpr int32_t kDefaultAdPageId = 8;
constexpr int32_t kDefaultUserId = 6;

struct PackOptions {
    std::string output;
    bool force = false;
    std::string eachFolder;
    int32_t adPageId = kDefaultAdPageId;
    int32_t userId = kDefaultUserId;
    // 0 stands for no -j given; -j itself accepts 1 to 256 only, so 0 cannot be asked for on the
    // command line.
    unsigned encoders = 0;
    std::vector<std::string> paths;
};

// Succeeds only when the number uses up the whole text: "12" gives 12 and "-3" gives -3, while "",
// "12x", "+5" and the too large "4294967296" give nothing.
std::optional<int32_t> ParseId(const std::string& text)
{
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Parses the arguments; returns an error message, or nothing.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, PackOptions& options)
{
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i on to the option's value so that the loop does not read it again as an argument.
        // The value is taken as it stands, even with a leading dash: "-o -f" names the archive
        // "-f" and leaves force off.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        // After "--" everything is a path, which lets in names that start with a dash. A lone "-"
        // and an empty argument count as paths as well; the empty test also guards arg[0].
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(options.output)) return arg + " needs an archive path";
        } else if (arg == "-f" || arg == "--force") {
            options.force = true;
        } else if (arg == "-j" || arg == "--jobs") {
            if (!value(text)) return arg + " needs a number";
            const auto count = ParseId(text);
            // ParseId lets zero and negative numbers through, so the range is checked before the
            // cast to unsigned, where -1 would turn into a huge count.
            if (!count || *count < 1 || *count > 256) return arg + ": '" + text + "' is not a number of processors (1-256)";
            options.encoders = static_cast<unsigned>(*count);
        } else if (arg == "--each") {
            if (!value(options.eachFolder)) return "--each needs a folder";
        } else if (arg == "--ad-page-id" || arg == "--user-id") {
            if (!value(text)) return arg + " needs a number";
            const auto id = ParseId(text);
            if (!id) return arg + ": '" + text + "' is not a 32-bit number";
            (arg == "--ad-page-id" ? options.adPageId : options.userId) = *id;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (options.eachFolder.empty() && options.paths.empty()) return "nothing to pack: give at least one PATH";
    // FillEachItemJob reads neither the paths nor the output, so a mix is refused here instead of
    // being dropped silently.
    if (!options.eachFolder.empty() && (!options.paths.empty() || !options.output.empty()))
        return "--each takes one folder and no other paths or -o";
    return std::nullopt;
}

// "a/b//" becomes "a/b"; the size test keeps "/" from shrinking to an empty string.
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Reports to the terminal; the overwrite question is answered by -f.
class CliPackObserver final : public IPackObserver {
public:
    explicit CliPackObserver(bool force) : force_(force) {}
    void OnProgress(int32_t) override {}
    void OnJobComplete(int32_t) override {}
    bool ConfirmOverwrite(const std::string&, const std::string&) override { return force_; }
    void OnJobFinished(const PackResult&) override { bar_.Finish(); }
    void OnEntryStarted(const std::string& path) override { bar_.SetItem(path); }
    void OnBytesDone(uint64_t done, uint64_t total) override { bar_.Update(done, total); }

private:
    bool force_;
    ProgressBar bar_;
};

// Prints the issues first and then picks the exit status, so the early returns below still leave
// the reasons on stderr. A declined overwrite comes before that and prints just its own hint.
int ReportResult(const PackJob& job, const PackResult& result)
{
    if (result.overwriteDeclined) {
        PrintError(EscapeControlCharacters(job.outputPath) + " exists; use -f to replace it");
        return kExitFailed;
    }
    // Paths and details name files: their control characters are escaped, never sent to the terminal.
    auto print = [](const std::string& line) { PrintError(EscapeControlCharacters(line)); };
    for (const PackIssue& issue : result.notes) print("skipped " + issue.path + ": " + DescribePackIssue(issue));
    for (const PackIssue& issue : result.leftOut) print("left out " + issue.path + ": " + DescribePackIssue(issue));
    for (const PackIssue& issue : result.failures) print("archive " + issue.path + " not written: " + DescribePackIssue(issue));
    for (const PackIssue& issue : result.warnings) print("warning: " + issue.path + ": " + DescribePackIssue(issue));
    if (result.cancelled) {
        PrintError("stopped; the archive being written was removed");
        // Archives finished before the stop still count: two written and then a stop is partial, a
        // stop during the first one is a failure.
        return result.archivesWritten.empty() ? kExitFailed : kExitPartial;
    }
    // Nothing was written although some input was not merely skipped. With 3 inputs and 2 notes
    // the command fails here; with 3 notes the decision passes to the checks below.
    if (result.archivesWritten.empty() && !job.inputs.empty() && result.notes.size() < job.inputs.size())
        return kExitFailed;
    if (!result.failures.empty() && result.archivesWritten.empty()) return kExitFailed;
    return result.WroteEverything() ? kExitOk : kExitPartial;
}

bool FillSingleArchiveJob(const PackOptions& options, PackJob& job)
{
    job.mode = kModeSingleArchive;
    for (const std::string& path : options.paths) job.inputs.push_back(NormalizedInputPath(path));
    // ParseOptions has made sure of at least one path in this mode, so front() is valid. The first
    // path alone decides the base folder and the default archive name.
    const std::string& first = job.inputs.front();
    job.baseFolder = platform::FolderOf(first);
    job.outputPath = options.output;
    // Without -o the archive goes beside the first path. The name is appended with no separator,
    // so this relies on baseFolder ending in a slash.
    if (job.outputPath.empty())
        job.outputPath = job.baseFolder + ItemArchiveName(first, platform::IsFolder(first)) + ".zub";
    return true;
}

bool FillEachItemJob(const PackOptions& options, PackJob& job)
{
    job.mode = kModeEachItem;
    const std::string folder = WithoutTrailingSlashes(options.eachFolder);
    // The root already ends in the slash that the names below are appended to; adding another
    // would give "//name".
    job.baseFolder = folder == "/" ? folder : folder + "/";
    const platform::Listing listing = platform::ListFolder(folder);
    if (listing.error.IsError()) {
        PrintError(EscapeControlCharacters("cannot list " + folder + ": " + listing.error.text));
        return false;
    }
    // Names that start with a dot are left out without a message and do not affect the exit
    // status.
    for (const std::string& name : listing.names)
        if (name[0] != '.') job.inputs.push_back(job.baseFolder + name);
    return true;
}

} // namespace

int RunPackCommand(const std::vector<std::string>& args)
{
    PackOptions options;
    if (const auto error = ParseOptions(args, options)) {
        PrintError(EscapeControlCharacters(*error));
        return kExitFailed;
    }
    PackJob job;
    job.adPageId = options.adPageId;
    job.userId = options.userId;
    job.encoders = options.encoders;
    const bool filled = options.eachFolder.empty() ? FillSingleArchiveJob(options, job) : FillEachItemJob(options, job);
    if (!filled) return kExitFailed;
    // Also reached when the folder holds nothing but dot names. It counts as success, and the
    // engine is not started.
    if (job.mode == kModeEachItem && job.inputs.empty()) {
        PrintError(EscapeControlCharacters(options.eachFolder) + " holds nothing to pack");
        return kExitOk;
    }
    // The job keeps a plain pointer to this local, so the observer has to outlive RunPackJob. The
    // engine has returned before ReportResult prints its first line.
    CliPackObserver observer(options.force);
    job.observer = &observer;
    return ReportResult(job, RunPackJob(job));
}

} // namespace zubri::cli
