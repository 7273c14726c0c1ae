// Fuzz target: one archive, held in memory, walked into a fresh scratch folder (half of the inputs
// with named temporary files instead of unnamed ones), then tested and listed. Aborts when anything
// appears outside the target folder or a temporary file is left behind.
#include "platform/SafeFolder.h"
#include "unpacker/ArchiveListing.h"
#include "unpacker/EntryPath.h"
#include "unpacker/UnpackEngine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zubri-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        fs::create_directory(fs::path(pattern) / "outside");
        std::FILE* sentinel = std::fopen((fs::path(pattern) / "outside/sentinel").c_str(), "w");
        std::fclose(sentinel);
        return fs::path(pattern);
    }();
    return folder;
}

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Every component of every name the archive holds: a file or folder the archive itself names
// ".zubri-…" is its content, not a temporary file left behind.
std::set<std::string> NamesInArchive(const uint8_t* data, size_t size)
{
    std::set<std::string> names;
    zubri::ArchiveInput input(data, size);
    zubri::ListArchiveFrom(input, {{}, [&](const zubri::EntryRecord& record) {
                               const zubri::EntryPath path = zubri::ResolveEntryName(record.name);
                               names.insert(path.components.begin(), path.components.end());
                           }});
    return names;
}

// Only the target folder and the untouched outside folder stand in the scratch folder, and no
// temporary file is left in the target.
void CheckScratch(const fs::path& target, const std::set<std::string>& namesInArchive)
{
    size_t items = 0;
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        ++items;
        Check(entry.path() == target || entry.path().filename() == "outside", "something appeared outside the target");
    }
    Check(items == 2, "the scratch folder changed");
    size_t outside = 0;
    for (const auto& entry : fs::directory_iterator(Scratch() / "outside")) {
        ++outside;
        Check(entry.path().filename() == "sentinel" && entry.is_regular_file() && entry.file_size() == 0,
              "the outside folder changed");
    }
    Check(outside == 1, "the outside folder changed");
    for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it)
        Check(it->path().filename().string().rfind(".zubri-", 0) != 0 ||
                  namesInArchive.count(it->path().filename().string()) > 0,
              "a temporary file was left behind");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zubri;
    const fs::path target = Scratch() / "target";
    fs::remove_all(target);
    fs::create_directory(target);
    platform::NewFile::SetUnnamedFilesAllowed(size % 2 == 0);

    UnpackJob job;
    job.mode = kModeOneHere;
    job.archives = {(Scratch() / "fuzz.zub").string()};
    const platform::CancelRequest never;
    UnpackRun run(job, never);
    Check(BeginUnpackJob(run), "the job did not start");
    ArchiveInput input(data, size);
    ExtractArchiveFrom(run, input, "fuzz.zub", target.string() + "/");
    CheckScratch(target, NamesInArchive(data, size));

    run.job.testOnly = true;
    ArchiveInput again(data, size);
    ExtractArchiveFrom(run, again, "fuzz.zub", {});

    ArchiveInput listed(data, size);
    ListArchiveFrom(listed, {});
    return 0;
}
