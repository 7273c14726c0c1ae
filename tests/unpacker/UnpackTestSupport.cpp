/*
 * Builds archives in memory, runs pack and unpack jobs synchronously, and turns their results into
 * plain values that tests can compare. The builder appends records to one body while keeping a
 * running size total, and puts the header in front only when the archive is built. Folder trees
 * become maps from relative path to text, so a single equality check covers names, kinds and
 * contents. Observer events are kept as strings and later selected or parsed by their prefix.
 */
#include "tests/unpacker/UnpackTestSupport.h"

#include "archive/EntryName.h"
#include "packer/PackEngine.h"
#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/PackJobs.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace zubri::testing {

void ArchiveBuilder::Name(const std::string& name)
{
    // Taken before anything is appended, so it points at the length field that opens the record.
    // It matches the built archive only while the encoded ids plus the 8-byte total fill exactly
    // kHeaderSize.
    offsets_.push_back(archive::kHeaderSize + body_.size());
    uint8_t length[2];
    archive::StoreLE<uint16_t>(length, static_cast<uint16_t>(name.size()));
    body_.insert(body_.end(), length, length + 2);
    body_.insert(body_.end(), name.begin(), name.end());
}

ArchiveBuilder& ArchiveBuilder::Folder(const std::string& name)
{
    return RawKind(name, archive::kKindFolder);
}

ArchiveBuilder& ArchiveBuilder::RawKind(const std::string& name, uint8_t kind)
{
    Name(name);
    body_.push_back(kind);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::File(const std::string& name, const std::vector<uint8_t>& content,
                                     uint32_t dictionary, bool endMarker)
{
    const RawLzmaStream stream = RawLzmaEncode(content, dictionary, endMarker);
    return RawFile(name, content.size(), stream.packed.size(), stream.properties, stream.packed);
}

// Sizes are written as given and not compared with the packed bytes, so a record can contradict
// itself. With a 5-byte name, 37 bytes precede the packed data: 2 + 5 + 1 + 24 + 5.
ArchiveBuilder& ArchiveBuilder::RawFile(const std::string& name, uint64_t unpackedSize, uint64_t packedSizeField,
                                        const std::array<uint8_t, 5>& properties, const std::vector<uint8_t>& packed)
{
    Name(name);
    body_.push_back(archive::kKindFile);
    uint8_t fields[24];
    archive::StoreLE<uint64_t>(fields, 0x01D9000000000000ULL);
    archive::StoreLE<uint64_t>(fields + 8, unpackedSize);
    archive::StoreLE<uint64_t>(fields + 16, packedSizeField);
    body_.insert(body_.end(), fields, fields + sizeof fields);
    body_.insert(body_.end(), properties.begin(), properties.end());
    body_.insert(body_.end(), packed.begin(), packed.end());
    // Adds the claimed size, not a measured one; a huge claim wraps modulo 2^64.
    sum_ += unpackedSize;
    return *this;
}

// Leaves the running total and the record offsets untouched, so a record added this way is counted
// in neither.
ArchiveBuilder& ArchiveBuilder::Append(const std::vector<uint8_t>& bytes)
{
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Total(uint64_t total)
{
    // A separate flag lets a test set a total of 0, which would otherwise look like no total at
    // all.
    totalSet_ = true;
    total_ = total;
    return *this;
}

std::vector<uint8_t> ArchiveBuilder::Build(bool endMarker) const
{
    archive::ArchiveHeader header;
    header.adPageId = adPageId_;
    header.userId = userId_;
    const auto ids = archive::EncodeHeaderIds(header);
    std::vector<uint8_t> bytes(ids.begin(), ids.end());
    uint8_t total[8];
    archive::StoreLE<uint64_t>(total, totalSet_ ? total_ : sum_);
    bytes.insert(bytes.end(), total, total + 8);
    bytes.insert(bytes.end(), body_.begin(), body_.end());
    // The two 0xFF bytes stand where the next record's name length would be.
    if (endMarker) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
    }
    return bytes;
}

std::string ArchiveName(const std::string& utf8Path)
{
    const auto name = archive::ToArchiveName(utf8Path);
    if (!name) throw std::runtime_error("not encodable: " + utf8Path);
    return *name;
}

namespace {

// Listed through the platform layer, which takes paths of any length on Windows too.
void ReadTreeInto(const std::string& folder, const std::string& prefix, Tree& tree)
{
    const platform::Listing listing = platform::ListFolder(folder);
    // Throwing keeps a partly read tree from being compared as if it were complete.
    if (listing.error.IsError()) throw std::runtime_error("cannot list " + folder + ": " + listing.error.text);
    for (const std::string& name : listing.names) {
        const std::string path = folder + "/" + name;
        const std::string relative = prefix + name;
        const platform::PathInfo info = platform::QueryPath(path);
        // Checked before the folder case, so a link to a folder is recorded but not entered, and a
        // link cycle cannot cause endless recursion.
        if (info.isSymlink) {
            tree[relative] = "-> " + Utf8Of(std::filesystem::read_symlink(Utf8Path(path)));
        } else if (info.kind == platform::PathKind::Folder) {
            // The folder gets its own entry before its contents, which makes empty folders count
            // in a comparison.
            tree[relative] = "<folder>";
            ReadTreeInto(path, relative + "/", tree);
        } else {
            tree[relative] = Text(ReadWholeFile(path));
        }
    }
}

} // namespace

Tree ReadTree(const std::string& folder)
{
    Tree tree;
    ReadTreeInto(folder, "", tree);
    return tree;
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> RecordingObserver::Events(const std::string& prefix) const
{
    // Held while copying, because the engine may still be adding events from another thread.
    std::lock_guard lock(mutex_);
    std::vector<std::string> selected;
    for (const std::string& event : events_)
        if (event.compare(0, prefix.size(), prefix) == 0) selected.push_back(event);
    return selected;
}

std::vector<int32_t> RecordingObserver::Percents() const
{
    std::vector<int32_t> percents;
    // Events() does the locking; taking the non-recursive mutex here as well would deadlock.
    for (const std::string& event : Events()) {
        // Both prefixes are 9 characters long, and stoi stops at the first non-digit: "complete
        // 100 open out" gives 100.
        if (event.rfind("progress ", 0) == 0) percents.push_back(std::stoi(event.substr(9)));
        if (event.rfind("complete ", 0) == 0) percents.push_back(std::stoi(event.substr(9)));
    }
    return percents;
}

void PackArchive(const std::vector<std::string>& inputs, const std::string& archivePath, int32_t adPageId,
                 int32_t userId)
{
    PackJob job = SingleArchiveJob(inputs, archivePath, nullptr);
    job.adPageId = adPageId;
    job.userId = userId;
    const PackResult result = RunPackJob(job);
    // A failed ASSERT leaves only this function, so the calling test goes on unless it checks for
    // the failure itself.
    ASSERT_TRUE(result.WroteEverything()) << archivePath;
}

std::optional<UnpackRun> RunJob(UnpackJob& job, int32_t mode, const std::vector<std::string>& archives,
                                RecordingObserver& observer)
{
    static const platform::CancelRequest never;
    // These four fields are overwritten; whatever else the job needs must be set by the caller
    // beforehand.
    job.mode = mode;
    job.archives = archives;
    job.observer = &observer;
    // One observer serves both interfaces, so header events and progress events share a single
    // ordered list.
    job.adPagePanel = &observer;
    std::optional<UnpackRun> run(std::in_place, job, never);
    if (!BeginUnpackJob(*run)) return std::nullopt;
    RunUnpackJob(*run);
    return run;
}

std::vector<std::string> Entries(const std::vector<UnpackIssue>& issues)
{
    std::vector<std::string> entries;
    for (const UnpackIssue& issue : issues) entries.push_back(issue.entry + ": " + DescribeUnpackIssue(issue));
    return entries;
}

} // namespace zubri::testing
