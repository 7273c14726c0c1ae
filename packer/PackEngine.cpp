#include "packer/PackEngine.h"

#include "archive/ArchiveFormat.h"
#include "archive/EntryName.h"
#include "archive/NameOrder.h"
#include "packer/EntryCompressor.h"
#include "packer/PackPipeline.h"
#include "platform/Platform.h"
#include "platform/SafeFolder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <set>

namespace zubri {
namespace {

using platform::PathInfo;
using platform::PathKind;

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const PathInfo& info) { return {info.device, info.inode}; }

bool Contains(const std::vector<FileId>& ids, const FileId& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The state of writing one archive.
struct ArchiveWriter {
    PackRun& run;
    PackPipeline& pipeline;
    std::vector<FileId> excluded;      // the archive being written and the file it replaces
    std::vector<FileId> openFolders;   // the folders being walked, to notice a link loop
};

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void FailArchive(PackRun& run, const std::string& archivePath, PackIssueKind kind, const std::string& detail = {})
{
    const PackIssue issue{archivePath, kind, detail};
    platform::DebugOutput("not written: " + archivePath + ": " + DescribePackIssue(issue));
    run.result.failures.push_back(issue);
}

// Why a name cannot be stored in an archive, or nothing; `stored` gets the name as the archive stores it.
std::optional<PackIssueKind> NameProblem(const std::string& relative, std::string& stored)
{
    if (relative.find('\\') != std::string::npos) return PackIssueKind::NameHasBackslash;
    if (relative.find(':') != std::string::npos) return PackIssueKind::NameHasColon;
    auto name = archive::ToArchiveName(relative);
    if (!name) return archive::IsValidUtf8(relative) ? PackIssueKind::NameHasNoCode : PackIssueKind::NameNotUtf8;
    if (name->size() > archive::kMaxNameBytes) return PackIssueKind::NameTooLong;
    stored = std::move(*name);
    return std::nullopt;
}

// The entry name as the archive stores it, or nullopt (reported) when it cannot be stored.
std::optional<std::string> StorableName(PackRun& run, const std::string& path, const std::string& relative)
{
    std::string stored;
    if (const auto problem = NameProblem(relative, stored)) {
        ReportLeftOut(run, path, *problem);
        return std::nullopt;
    }
    return stored;
}

// Why a path that cannot be followed to anything is left out.
PackIssueKind MissingKind(const PathInfo& info)
{
    if (info.linkLoop) return PackIssueKind::LinkCycle;
    return info.isSymlink ? PackIssueKind::DanglingLink : PackIssueKind::Missing;
}

// Files too small to be worth encoding out of turn, whatever the job: held back, their packed data
// costs memory or a temporary file, and wherever they lie in the tree they end soon after the rest.
constexpr uint64_t kEarlyStartMinimumSize = 4u << 20;
// A file reached after less than this of other files starts almost at once in its turn anyway: started
// early it would only have its packed data held back and copied (a lone large file, one first in the tree).
constexpr uint64_t kEarlyStartMinimumLead = 1u << 20;

struct LargeFile {
    std::string path;
    uint64_t size = 0;
    FileId id;
    uint64_t bytesBefore = 0;   // of the files the walk reaches before it
};

// What the pre-walk measures: the size of every file, and the files that might be started early.
struct InputSurvey {
    uint64_t total = 0;
    std::vector<LargeFile> largeFiles;   // filled only when asked for
    bool wantsLargeFiles = false;
    std::vector<FileId> openFolders;
};

void SumFolder(const std::string& path, InputSurvey& survey);

void SumPath(const std::string& path, InputSurvey& survey)
{
    const PathInfo info = platform::QueryPath(path);
    if (info.kind == PathKind::File) {
        if (survey.wantsLargeFiles && info.size >= kEarlyStartMinimumSize)
            survey.largeFiles.push_back({path, info.size, IdOf(info), survey.total});
        survey.total += info.size;
    }
    if (info.kind == PathKind::Folder && !Contains(survey.openFolders, IdOf(info))) {
        survey.openFolders.push_back(IdOf(info));
        SumFolder(path, survey);
        survey.openFolders.pop_back();
    }
}

// A folder's items in the order the archive stores them (archive::SortInTreeOrder), whatever order the
// file system lists them in.
platform::Listing ListInTreeOrder(const std::string& path)
{
    platform::Listing listing = platform::ListFolder(path);
    archive::SortInTreeOrder(listing.names);
    return listing;
}

void SumFolder(const std::string& path, InputSurvey& survey)
{
    for (const std::string& name : ListInTreeOrder(path).names)
        if (name[0] != '.') SumPath(JoinPath(path, name), survey);
}

// The files to encode out of turn, largest first. The walk reaches files in tree order, so a large
// file late in the tree would be encoded last, nearly alone, while the other processors idle; started
// at once it runs beside the rest. Worth it for a file of at least half a processor's share of the
// job (total / (2 * encoders)): a smaller one ends soon after the rest wherever it lies. At most
// encoders - 1 of them, so that the job's thread always has a processor for the files in tree order.
// Never one the walk reaches almost at once, nor the archive being written or the one it replaces (the
// walk leaves those out).
std::vector<std::string> ChooseEarlyFiles(InputSurvey& survey, unsigned encoders, const std::vector<FileId>& excluded)
{
    std::vector<std::string> chosen;
    if (encoders < 2) return chosen;
    const uint64_t minimum = std::max<uint64_t>(kEarlyStartMinimumSize, survey.total / (2 * uint64_t{encoders}));
    std::vector<LargeFile>& files = survey.largeFiles;
    std::stable_sort(files.begin(), files.end(), [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; });
    for (const LargeFile& file : files) {
        if (chosen.size() + 1 >= encoders || file.size < minimum) break;
        if (file.bytesBefore >= kEarlyStartMinimumLead && !Contains(excluded, file.id)) chosen.push_back(file.path);
    }
    return chosen;
}

// Progress still moves past a file or subtree that was left out, so the run ends at 100%.
void AdvancePastLeftOut(ArchiveWriter& writer, const std::string& path)
{
    uint64_t size = 0;
    SumInputSizes(path, size);
    writer.pipeline.AdvancePast(size);
}

void AddFileEntry(ArchiveWriter& writer, const std::string& path, const std::string& relative)
{
    const auto name = StorableName(writer.run, path, relative);
    if (!name) {
        AdvancePastLeftOut(writer, path);
        return;
    }
    auto opened = platform::OpenForReading(path);
    if (!opened.file.IsOpen()) {
        ReportLeftOut(writer.run, path, PackIssueKind::CannotOpen, opened.error.text);
        AdvancePastLeftOut(writer, path);
        return;
    }
    writer.pipeline.AddFile(path, *name, std::move(opened.file));
}

void WriteEntryTree(ArchiveWriter& writer, const std::string& path, bool top, size_t baseLength)
{
    if (writer.pipeline.Failed() || writer.run.cancel.Requested()) return;
    PackRun& run = writer.run;
    const PathInfo info = platform::QueryPath(path);
    if (info.kind == PathKind::Missing) {
        ReportLeftOut(run, path, MissingKind(info));
        return;
    }
    if (info.kind == PathKind::Other) {
        ReportLeftOut(run, path, PackIssueKind::NotRegular);
        return;
    }
    if (Contains(writer.excluded, IdOf(info))) {
        ReportLeftOut(run, path, PackIssueKind::IsTheArchive);
        writer.pipeline.AdvancePast(info.size);   // it was measured with the rest
        return;
    }
    const std::string relative = top ? platform::NameOf(path) : path.substr(baseLength);
    if (info.kind == PathKind::File) {
        AddFileEntry(writer, path, relative);
        return;
    }
    if (Contains(writer.openFolders, IdOf(info))) {
        ReportLeftOut(run, path, PackIssueKind::LinkLoop);
        return;
    }
    const auto name = StorableName(run, path, relative);
    if (!name) {
        AdvancePastLeftOut(writer, path);
        return;
    }
    writer.pipeline.AddFolder(*name);

    const platform::Listing listing = ListInTreeOrder(path);
    if (listing.error.IsError()) ReportLeftOut(run, path, PackIssueKind::CannotList, listing.error.text);
    writer.openFolders.push_back(IdOf(info));
    for (const std::string& child : listing.names)
        if (child[0] != '.') WriteEntryTree(writer, JoinPath(path, child), false, baseLength);
    writer.openFolders.pop_back();
}

// The header's total is what the records hold (a reader may stop on reaching it), not what was
// measured: files left out or changed in size while packed count as stored.
void PatchArchiveTotal(ArchiveOutputStream& stream, uint64_t storedTotal)
{
    const uint64_t end = stream.GetPosition();
    uint8_t number[8];
    archive::StoreLE<uint64_t>(number, storedTotal);
    stream.SeekTo(archive::kHeaderIdsSize);
    stream.Write(number, sizeof number);
    stream.SeekTo(end);
}

// Writes one complete archive of `inputs` at archivePath: as a file without a name in the same folder
// (a hidden temporary name where the file system cannot do that), named only when complete, so an
// interrupted run leaves nothing behind. Returns false when the archive could not be written.
bool WriteArchive(PackRun& run, const std::string& archivePath, const std::vector<std::string>& inputs,
                  bool replaceExisting, bool setsJobTotal)
{
    const std::string folderPath = platform::FolderOf(archivePath);
    const std::string folder = folderPath.empty() ? "./" : folderPath;
    platform::Error openError;
    const platform::FolderHandle target = platform::FolderHandle::Open(folder, openError);
    platform::NewFile output;
    if (target.IsOpen()) output = platform::NewFile::Create(target, openError);
    platform::OpenResult written;
    if (output.IsOpen()) written = platform::Duplicate(output.Output());
    if (!written.file.IsOpen()) {
        const std::string& error = output.IsOpen() ? written.error.text : openError.text;
        FailArchive(run, archivePath, PackIssueKind::ArchiveNotCreated, error);
        return false;
    }
    ArchiveOutputStream stream;
    stream.Attach(std::move(written.file));   // closed by Finish; the archive's own handle names it
    const unsigned encoders = run.job.encoders > 0 ? run.job.encoders : platform::ProcessorCount();
    PackPipeline pipeline(run, stream, encoders, platform::SystemTempFolder());
    ArchiveWriter writer{run, pipeline, {}, {}};
    writer.excluded.push_back(IdOf(stream.Info()));
    const PathInfo existing = platform::QueryPath(archivePath);
    if (existing.kind != PathKind::Missing) writer.excluded.push_back(IdOf(existing));

    WriteArchiveHeader(stream, run.job);
    InputSurvey survey;
    survey.wantsLargeFiles = encoders > 1;
    for (const std::string& input : inputs) SumPath(input, survey);
    if (setsJobTotal) run.totalSize = survey.total;
    uint8_t number[8];
    archive::StoreLE<uint64_t>(number, survey.total);
    stream.Write(number, sizeof number);
    for (const std::string& path : ChooseEarlyFiles(survey, encoders, writer.excluded)) pipeline.StartEarly(path);

    for (const std::string& input : inputs)
        WriteEntryTree(writer, input, true, platform::FolderOf(input).size());

    bool complete = pipeline.Finish();
    if (complete) {
        PatchArchiveTotal(stream, pipeline.StoredUnpackedTotal());
        WriteEndMarker(stream);
        complete = stream.Finish();
    }
    std::string error = pipeline.Failed() ? pipeline.FailureReason() : stream.Error();
    if (run.cancel.Requested()) {
        // Stopped on request: the archive being written goes, an earlier one of that name stays.
        stream.Close();
        output.Discard();
        run.result.cancelled = true;
        return false;
    }
    if (complete) {
        const std::string name = platform::NameOf(archivePath);
        platform::Error publishError;
        complete = replaceExisting ? output.PublishReplacing(name, publishError) : output.Publish(name, publishError);
        if (!complete) error = publishError.text;
    }
    if (complete) {
        run.result.archivesWritten.push_back(archivePath);
        if (existing.kind != PathKind::Missing) run.result.archivesReplaced.push_back(archivePath);
        return true;
    }
    stream.Close();
    output.Discard();
    FailArchive(run, archivePath, PackIssueKind::ArchiveNotWritten, error);
    return false;
}

bool IsOneOf(const PathInfo& info, const std::vector<std::string>& paths)
{
    if (info.kind == PathKind::Missing) return false;
    for (const std::string& path : paths) {
        const PathInfo other = platform::QueryPath(path);
        if (other.kind != PathKind::Missing && IdOf(other) == IdOf(info)) return true;
    }
    return false;
}

// An item of a mode-4 run that is an archive of this format already (an archive of an earlier batch
// over the same folder): a file named *.zub that begins with the signature.
bool IsArchiveItem(const std::string& path, const PathInfo& info)
{
    if (info.kind != PathKind::File || !path.ends_with(archive::kExtension)) return false;
    auto opened = platform::OpenForReading(path);
    std::array<uint8_t, archive::kSignature.size()> start{};
    return opened.file.IsOpen() && opened.file.Read(start.data(), start.size()) == static_cast<int64_t>(start.size()) &&
           start == archive::kSignature;
}

// The name an item is stored under, the key that settles clashes between archive names.
std::string StoredNameKey(const std::string& itemPath)
{
    const std::string name = platform::NameOf(itemPath);
    return archive::ToArchiveName(name).value_or(name);
}

// The archive path of every item of a mode-4 run ("" for an archive among the items, and for an item
// whose two possible names are both taken). Items whose names clash (x.txt and x.doc both give x.zub)
// are settled in the byte order of their stored names, whatever order the folder is listed in: the first
// gets the short name, each other its whole name (x.txt.zub). So the same folder always gives the same
// archive names. Whether a name replaces another item is decided when the item is packed.
std::vector<std::string> PlanItemArchives(const PackJob& job, const std::vector<PathInfo>& infos)
{
    std::vector<std::string> paths(job.inputs.size());
    std::vector<std::pair<std::string, size_t>> order;
    for (size_t i = 0; i < job.inputs.size(); ++i) {
        const PathInfo& info = infos[i];
        if ((info.kind == PathKind::File || info.kind == PathKind::Folder) && !IsArchiveItem(job.inputs[i], info))
            order.emplace_back(StoredNameKey(job.inputs[i]), i);
    }
    std::sort(order.begin(), order.end());
    std::set<std::string> taken;
    const std::string extension(archive::kExtension);
    for (const auto& [key, i] : order) {
        const std::string& input = job.inputs[i];
        const std::string shortPath = job.baseFolder + ItemArchiveName(input, infos[i].kind == PathKind::Folder) + extension;
        const std::string wholePath = job.baseFolder + platform::NameOf(input) + extension;
        // A file named like its own archive (a.zub that is not an archive) takes its whole name.
        if (shortPath != input && taken.insert(shortPath).second)
            paths[i] = shortPath;
        else if (taken.insert(wholePath).second)
            paths[i] = wholePath;
    }
    return paths;
}

// Whether a mode-4 item's archive path holds a file the run would replace: an earlier archive (one
// among the items too), not another item, which is never replaced.
bool WouldReplaceArchive(const PackJob& job, const std::string& archivePath)
{
    if (archivePath.empty()) return false;
    const PathInfo target = platform::QueryPath(archivePath);
    if (target.kind == PathKind::Missing) return false;
    return !IsOneOf(target, job.inputs) || IsArchiveItem(archivePath, target);
}

// Progress moves past an item of a mode-4 run that gets no archive.
void MovePastItem(PackRun& run, const std::string& input)
{
    uint64_t size = 0;
    SumInputSizes(input, size);
    run.doneSize += size;
    if (size > 0) ReportPackProgress(run, 0);
}

class NullObserver final : public IPackObserver {
    void OnProgress(int32_t) override {}
    void OnJobComplete(int32_t) override {}
    bool ConfirmOverwrite(const std::string&, const std::string&) override { return false; }
    void OnJobFinished(const PackResult&) override {}
};

} // namespace

void ReportLeftOut(PackRun& run, const std::string& path, PackIssueKind kind, const std::string& detail)
{
    const PackIssue issue{path, kind, detail};
    platform::DebugOutput("left out: " + path + ": " + DescribePackIssue(issue));
    run.result.leftOut.push_back(issue);
}

void SumInputSizes(const std::string& path, uint64_t& total)
{
    InputSurvey survey;
    SumPath(path, survey);
    total += survey.total;
}

void WriteArchiveHeader(ArchiveOutputStream& stream, const PackJob& job)
{
    archive::ArchiveHeader header;
    header.adPageId = job.adPageId;
    header.userId = job.userId;
    const auto bytes = archive::EncodeHeaderIds(header);
    stream.Write(bytes.data(), bytes.size());
}

void WriteEntryName(const std::string& name, ArchiveOutputStream& stream)
{
    uint8_t length[2];
    archive::StoreLE<uint16_t>(length, static_cast<uint16_t>(name.size()));
    stream.Write(length, sizeof length);
    stream.Write(name.data(), name.size());
}

void WriteEndMarker(ArchiveOutputStream& stream)
{
    uint8_t marker[2];
    archive::StoreLE<uint16_t>(marker, archive::kEndMarker);
    stream.Write(marker, sizeof marker);
}

void ReportPackProgress(PackRun& run, uint64_t entryBytes)
{
    const uint64_t current = run.doneSize + entryBytes;
    const int32_t percent = run.totalSize == 0
        ? 100
        : static_cast<int32_t>(static_cast<unsigned __int128>(current) * 100 / run.totalSize);
    if (!run.job.observer) return;
    run.job.observer->OnBytesDone(current, run.totalSize);
    if (current < run.totalSize)
        run.job.observer->OnProgress(percent);
    else
        run.job.observer->OnJobComplete(percent);
}

std::string NormalizedInputPath(const std::string& path)
{
    std::string trimmed = WithoutTrailingSlashes(path);
    const std::string name = platform::NameOf(trimmed);
    if (name != "." && name != "..") return trimmed;
    // Named this way, the folder has no name of its own to store entries and the archive under.
    return platform::ResolvedPath(trimmed).value_or(trimmed);
}

bool IsPackableInput(const std::string& path)
{
    const PathInfo info = platform::QueryPath(NormalizedInputPath(path));
    std::string stored;
    return (info.kind == PathKind::File || info.kind == PathKind::Folder) &&
           !NameProblem(platform::NameOf(NormalizedInputPath(path)), stored);
}

std::string ItemArchiveName(const std::string& itemPath, bool isFolder)
{
    const std::string name = platform::NameOf(WithoutTrailingSlashes(itemPath));
    if (isFolder) return name;
    const auto dot = name.find('.');
    // A name that begins with a dot keeps its whole name rather than becoming ".zub".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void PackSingleArchive(PackRun& run)
{
    if (run.job.inputs.empty() && run.job.outputPath.empty()) return;
    if (run.cancel.Requested()) {
        run.result.cancelled = true;
        return;
    }
    for (std::string& input : run.job.inputs) input = NormalizedInputPath(input);
    const PathInfo existing = platform::QueryPath(run.job.outputPath);
    const bool exists = existing.kind != PathKind::Missing || existing.isSymlink;
    if (exists) {
        if (IsOneOf(existing, run.job.inputs)) {
            FailArchive(run, run.job.outputPath, PackIssueKind::ArchiveReplacesInput);
            return;
        }
        if (!run.job.observer->ConfirmOverwrite(kOverwriteQuestion, kOverwriteCaption)) {
            run.result.overwriteDeclined = true;
            return;
        }
    }
    WriteArchive(run, run.job.outputPath, run.job.inputs, exists, true);
}

void PackItemArchive(PackRun& run, std::string& input, const std::string& archivePath)
{
    WriteArchive(run, archivePath, {input}, true, false);
}

void PackEachItem(PackRun& run)
{
    uint64_t total = 0;
    for (std::string& input : run.job.inputs) {
        input = WithoutTrailingSlashes(input);
        platform::DebugOutput("----vvvv---");
        platform::DebugOutput(input);
        SumInputSizes(input, total);
        platform::DebugOutput("----vvvv---  end");
    }
    run.totalSize = total;
    char line[64];
    std::snprintf(line, sizeof line, "-------2------ %d, %d", static_cast<int>(static_cast<uint32_t>(total)),
                  static_cast<int>(static_cast<uint32_t>(total >> 32)));
    platform::DebugOutput(line);

    run.result.eachItem = true;
    std::vector<PathInfo> infos;
    for (const std::string& input : run.job.inputs) infos.push_back(platform::QueryPath(input));
    const std::vector<std::string> archivePaths = PlanItemArchives(run.job, infos);
    // The archives this run would replace are asked about once, before any is written, in name order.
    std::vector<std::string> existing;
    for (size_t i = 0; i < run.job.inputs.size(); ++i)
        if (WouldReplaceArchive(run.job, archivePaths[i])) existing.push_back(archivePaths[i]);
    std::sort(existing.begin(), existing.end());
    const bool replaceExisting = existing.empty() || run.job.observer->ConfirmReplaceArchives(existing);
    for (size_t i = 0; i < run.job.inputs.size(); ++i) {
        std::string& input = run.job.inputs[i];
        if (run.cancel.Requested()) {
            run.result.cancelled = true;
            return;
        }
        if (!run.result.failures.empty()) {
            ReportLeftOut(run, input, PackIssueKind::JobStopped);
            continue;
        }
        const PathInfo& info = infos[i];
        platform::DebugOutput(input + ", " + std::to_string(info.kind == PathKind::Missing ? -1 : static_cast<int>(info.kind)));
        if (info.kind != PathKind::File && info.kind != PathKind::Folder) {
            ReportLeftOut(run, input, info.kind == PathKind::Missing ? MissingKind(info) : PackIssueKind::NotRegular);
            continue;
        }
        if (IsArchiveItem(input, info)) {
            platform::DebugOutput("archive already: " + input);
            run.result.notes.push_back({input, PackIssueKind::IsAnArchive, {}});
            MovePastItem(run, input);
            continue;
        }
        platform::DebugOutput(ItemArchiveName(input, info.kind == PathKind::Folder));
        const std::string& archivePath = archivePaths[i];
        // An earlier archive among the items is replaced; any other item is never destroyed.
        const PathInfo target = archivePath.empty() ? PathInfo{} : platform::QueryPath(archivePath);
        if (archivePath.empty() || (IsOneOf(target, run.job.inputs) && !IsArchiveItem(archivePath, target))) {
            const std::string shortPath = run.job.baseFolder + ItemArchiveName(input, info.kind == PathKind::Folder) +
                                          std::string(archive::kExtension);
            ReportLeftOut(run, input, PackIssueKind::ArchiveWouldReplaceItem, archivePath.empty() ? shortPath : archivePath);
            MovePastItem(run, input);
            continue;
        }
        if (!replaceExisting && target.kind != PathKind::Missing) {
            run.result.kept.push_back({input, PackIssueKind::ArchiveKept, archivePath});
            MovePastItem(run, input);
            continue;
        }
        PackItemArchive(run, input, archivePath);
    }
    if (run.cancel.Requested()) run.result.cancelled = true;
}

void RunPackJob(PackRun& run)
{
    NullObserver nullObserver;
    if (!run.job.observer) run.job.observer = &nullObserver;
    if (run.job.mode == kModeEachItem)
        PackEachItem(run);
    else
        PackSingleArchive(run);
    run.job.observer->OnJobFinished(run.result);
}

PackResult RunPackJob(const PackJob& job)
{
    const platform::CancelRequest never;
    PackRun run(job, never);
    RunPackJob(run);
    return run.result;
}

void PackRunner::Start(const PackJob& job)
{
    thread_.Start([this, job] {
        PackRun run(job, thread_.Cancel());
        RunPackJob(run);
    });
}

} // namespace zubri
