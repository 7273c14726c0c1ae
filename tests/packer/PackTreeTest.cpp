// Records, names and tree order of mode 1 and mode 4, and names in the archive's code page.
#include "PackTestSupport.h"
#include "archive/EntryName.h"
#include "archive/NameOrder.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zubri::testing {
namespace {

// Tags each record name with its kind, "D " for kind 0 and "F " for every other, so that one list
// comparison checks kinds, names and order together.
std::vector<std::string> NamesOf(const InspectedArchive& archive)
{
    std::vector<std::string> names;
    for (const auto& record : archive.records) names.push_back((record.kind == 0 ? "D " : "F ") + record.name);
    return names;
}

TEST(PackTree, FolderIsWalkedDepthFirstInTreeOrderWithHiddenNamesSkipped)
{
    TempFolder temp;
    // The keys are paths below the temporary folder with forward slashes; the decoded contents are
    // looked up by the same keys further down. The empty z.txt is there because a file without
    // bytes must still get its record.
    std::map<std::string, std::vector<uint8_t>> files = {
        {"photos/a.jpg", SampleBytes(5000, 1)},
        {"photos/2019/b.jpg", SampleBytes(70000, 2)},
        {"photos/2019/deep/c.txt", SampleBytes(10, 3)},
        {"photos/z.txt", {}},
    };
    for (const auto& [path, content] : files) temp.MakeFile(path, content);
    temp.MakeFolder("photos/empty");
    // Neither of these two may appear among the records. config has no leading dot itself: it must
    // be left out because the walk does not enter the hidden folder .git.
    temp.MakeFile("photos/.hidden", "secret");
    temp.MakeFile("photos/2019/.git/config", "x");

    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "photos"}, temp / "photos.zub", &observer);
    const PackResult result = RunPackJob(job);
    // The base is the parent of the packed folder, with its trailing slash. Record names are
    // relative to it, which is why they start with "photos".
    EXPECT_EQ(job.baseFolder, temp.Path() + "/");

    const auto archive = InspectArchiveFile(temp / "photos.zub");
    ASSERT_TRUE(archive);
    // A folder's record comes before those of its contents, and its whole subtree before its next
    // sibling: everything under 2019 precedes a.jpg. Files and folders are ordered together by
    // name, so the folder "empty" stands between a.jpg and z.txt, and it has a record though
    // nothing is in it.
    EXPECT_EQ(NamesOf(*archive),
              (std::vector<std::string>{"D photos", "D photos\\2019", "F photos\\2019\\b.jpg", "D photos\\2019\\deep",
                                        "F photos\\2019\\deep\\c.txt", "F photos\\a.jpg", "D photos\\empty",
                                        "F photos\\z.txt"}));
    // Only file contents count: folders and the empty z.txt add nothing, and the skipped hidden
    // files must not add their bytes.
    EXPECT_EQ(archive->header.total, 5000u + 70000u + 10u);
    EXPECT_EQ(archive->header.adPageId, 8);
    EXPECT_EQ(archive->header.userId, 6);

    // The decoded contents run parallel to the records, so contents[i] belongs to records[i].
    // Folder records are passed over because the map has no key for them and at() would throw.
    const auto contents = DecodeAll(*archive);
    for (size_t i = 0; i < archive->records.size(); ++i) {
        if (archive->records[i].kind != archive::kKindFile) continue;
        std::string native = archive->records[i].name;
        // Stored names separate folders with a backslash, the map's keys with a slash.
        std::replace(native.begin(), native.end(), '\\', '/');
        EXPECT_EQ(contents[i], files.at(native)) << native;
    }
    EXPECT_TRUE(result.WroteEverything());
}

// A folder's items are stored in one order on every system, whatever order its file system lists them
// in: NTFS's, by the upper-cased name ("_" after the letters), so Linux writes what Windows writes.
TEST(PackTree, ItemsAreStoredInNtfsOrderOnEverySystem)
{
    TempFolder temp;
    // Names are compared character by character, not as numbers, so "10.txt" comes before "9.txt".
    // Ignoring case puts "beta" between "Alpha.txt" and "zeta.txt"; a plain byte comparison would
    // put it after "_under.txt".
    const std::vector<std::string> stored = {"10.txt", "9.txt", "Alpha.txt", "beta", "zeta.txt", "_under.txt",
                                             "\xC3\xA9b\xC3\xA8ne.txt", "\xE4\xB8\xAD\xE6\x96\x87"};
    // The files are made in reverse, so an archive that merely kept the order of creation would
    // fail.
    for (auto name = stored.rbegin(); name != stored.rend(); ++name) temp.MakeFile("d/" + *name, *name);
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", nullptr);
    ASSERT_TRUE(RunPackJob(job).WroteEverything());
    std::vector<std::string> expected = {"d"};
    for (const std::string& name : stored) expected.push_back("d\\" + *archive::ToArchiveName(name));
    // An unreadable archive gives an empty list, which cannot equal the expected one: that holds
    // at least "d".
    EXPECT_EQ(RecordNames(temp / "d.zub"), expected);

    // Names equal but for case, which only a case-sensitive file system holds, keep their byte order;
    // U+20000 (a surrogate pair) comes before U+FF21 in UTF-16, though after it in UTF-8.
    std::vector<std::string> names = {"\xEF\xBC\xA1", "b", "a", "B", "\xD0\xB6", "A", "\xF0\xA0\x80\x80", "\xD0\x96"};
    // "A" and "a" tie once upper-cased, and the byte order 0x41 before 0x61 decides. U+20000
    // starts with the UTF-16 unit 0xD840, below 0xFF21, while its first UTF-8 byte 0xF0 is above
    // 0xEF.
    archive::SortInTreeOrder(names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "B", "b", "\xD0\x96", "\xD0\xB6", "\xF0\xA0\x80\x80",
                                               "\xEF\xBC\xA1"}));
}

TEST(PackTree, SeveralChosenFilesAreStoredUnderTheirBareNames)
{
    TempFolder temp;
    const std::vector<std::string> inputs = {temp.MakeFile("data/one.txt", SampleBytes(300, 1)),
                                             temp.MakeFile("data/two.doc", SampleBytes(200, 2)),
                                             temp.MakeFile("data/three", SampleBytes(100, 3))};
    RecordingObserver observer;
    PackJob job = SingleArchiveJob(inputs, temp / "data/one.zub", &observer);
    RunPackJob(job);
    const auto archive = InspectArchiveFile(temp / "data/one.zub");
    ASSERT_TRUE(archive);
    // The records keep the order in which the files were given; sorted by name, "three" would come
    // before "two.doc". No record is made for the folder "data".
    EXPECT_EQ(NamesOf(*archive), (std::vector<std::string>{"F one.txt", "F two.doc", "F three"}));
    EXPECT_EQ(archive->header.total, 600u);
}

TEST(PackTree, EachItemGetsItsOwnArchiveWithItsOwnTotal)
{
    TempFolder temp;
    temp.MakeFile("in/a.txt", SampleBytes(1000, 1));
    temp.MakeFile("in/b.tar.gz", SampleBytes(3000, 2));
    temp.MakeFile("in/pics/p.png", SampleBytes(6000, 3));
    temp.MakeFile("in/.hidden", "x");
    RecordingObserver observer;
    PackJob job = EachItemJob(temp / "in", &observer);
    // Made after the job has collected its items, so it is not one of them, yet it stands where
    // the archive of a.txt goes. The observer would answer yes to an overwrite question, so only
    // its empty question list shows that none was asked.
    temp.MakeFile("in/a.zub", "an old archive, not an item of the job: replaced without a question");
    PackRun run(job, platform::CancelRequest{});
    RunPackJob(run);
    const PackResult& result = run.result;

    // An archive's name ends at the item's first dot, so b.tar.gz gives b.zub, while the record
    // inside keeps the full name.
    const std::map<std::string, std::pair<std::vector<std::string>, uint64_t>> expected = {
        {"a.zub", {{"F a.txt"}, 1000}},
        {"b.zub", {{"F b.tar.gz"}, 3000}},
        {"pics.zub", {{"D pics", "F pics\\p.png"}, 6000}},
    };
    for (const auto& [name, want] : expected) {
        const auto archive = InspectArchiveFile(temp / ("in/" + name));
        ASSERT_TRUE(archive) << name;
        EXPECT_EQ(NamesOf(*archive), want.first) << name;
        EXPECT_EQ(archive->header.total, want.second) << name;
        DecodeAll(*archive);
    }
    EXPECT_FALSE(platform::PathExists(temp / "in/.hidden.zub"));
    // The run's total spans all three archives, 1000 + 3000 + 6000, whereas each header holds only
    // its own share.
    EXPECT_EQ(run.totalSize, 10000u);
    // The percentage covers the whole job: falling back to a low value when the next archive
    // begins would break the order. Equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(observer.reports.begin(), observer.reports.end()));
    EXPECT_EQ(observer.reports.back(), 100);
    EXPECT_TRUE(observer.questions.empty());
    EXPECT_EQ(result.archivesWritten.size(), 3u);
}

TEST(PackTree, NamesAreStoredInGbkWithGb18030ForTheRest)
{
    TempFolder temp;
    // 乗 is 0x81 0x5C in GBK: its second byte is the backslash.
    temp.MakeFile("中文/乗.txt", "abc");
    temp.MakeFile("中文/😀.txt", "def");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "中文"}, temp / "cn.zub", &observer);
    RunPackJob(job);
    const auto archive = InspectArchiveFile(temp / "cn.zub");
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->records.size(), 3u);
    EXPECT_EQ(archive->records[0].name, "\xD6\xD0\xCE\xC4");
    std::map<std::string, std::string> decoded;
    for (const auto& record : archive->records) {
        // Splitting has to go by characters, not bytes: a search for 0x5C would also cut 乗 in half
        // and give three parts instead of two. The folder's own record has a single component,
        // which is then both front and back.
        const auto components = archive::SplitArchiveName(record.name);
        ASSERT_TRUE(components);
        decoded[components->back()] = record.name;
        EXPECT_EQ(components->front(), "中文");
    }
    EXPECT_EQ(decoded.at("乗.txt"), "\xD6\xD0\xCE\xC4\\\x81\x5C.txt");
    // The emoji has no two-byte GBK code, so it takes the four bytes 94 39 FC 36 of GB18030.
    EXPECT_EQ(decoded.at("😀.txt"), "\xD6\xD0\xCE\xC4\\\x94\x39\xFC\x36.txt");
}

} // namespace
} // namespace zubri::testing
