// Archives from strangers: names that try to leave the destination, links that already stand in
// it, damaged and truncated data. Nothing may be written outside the destination, no existing file
// may change, no damaged entry may be reported as extracted, and the walk must stay in step.
#include "platform/InterruptCleanup.h"
#include "platform/SafeFolder.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <tuple>
#ifndef _WIN32
#include "tests/support/ParkedChild.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

constexpr std::array<uint8_t, 5> kProperties = {0x5D, 0x00, 0x00, 0x01, 0x00};
const std::vector<uint8_t> kEmptyStream = {0, 0, 0, 0, 0};

// Keeps order and duplicates, so comparing the result checks how many issues there are and their
// sequence as well as the names. An issue about the archive as a whole shows up as an empty
// string.
std::vector<std::string> EntryNames(const std::vector<UnpackIssue>& issues)
{
    std::vector<std::string> names;
    for (const UnpackIssue& issue : issues) names.push_back(issue.entry);
    return names;
}

// Counts copies, not bytes: 129 copies of a character that takes three bytes in UTF-8 make 387
// bytes.
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A destination folder work/ beside a folder outside/ that must never change.
struct Scene {
    // Must stay the first member: work and outside are initialised from it in declaration order,
    // and the folder has to outlive them.
    TempFolder temp;
    std::string work = temp.MakeFolder("work");
    std::string outside = temp.MakeFolder("outside");
    Scene() { temp.MakeFile("outside/sentinel", "keep"); }

    // Extracts the archive bytes in mode 5 into work/; the archive itself is left out of WorkTree.
    UnpackResult Extract(const std::vector<uint8_t>& archive, RecordingObserver* observer = nullptr,
                          unsigned decoders = 0)
    {
        // The archive is written into work/ itself because this mode extracts beside the archive.
        // That is also why it has to be removed again before a test reads the tree.
        const std::string path = temp.MakeFile("work/evil.zub", archive);
        UnpackJob job;
        job.decoders = decoders;
        RecordingObserver own;
        const auto run = RunJob(job, kModeOneHere, {path}, observer ? *observer : own);
        std::filesystem::remove(path);
        return run ? run->result : UnpackResult{};
    }
    Tree WorkTree() const { return ReadTree(work); }
    // Compares the complete tree, so a file added outside is noticed just as a changed or deleted
    // sentinel is.
    bool OutsideUnchanged() const { return ReadTree(outside) == Tree{{"sentinel", "keep"}}; }
};

struct HostileCase {
    const char* what;
    std::vector<uint8_t> archive;
    Tree expected;                        // below work/
    std::vector<std::string> passedOver;  // entry names as reported
    std::vector<std::string> damaged;     // entry names, "" for the archive
    // This member and the next have defaults so that the many cases that need neither can end
    // their initialiser after damaged.
    std::vector<std::string> leftUntouched = {};
    std::function<void(Scene&)> setup = {};
};

// Builds an archive whose hostile records are followed by the good file ok.txt.
std::vector<uint8_t> ThenOk(ArchiveBuilder builder)
{
    // The good file is the probe for staying in step. It comes out right only if the reader passed
    // over the hostile records by their exact length and found the next record where it starts.
    return builder.File("ok.txt", "fine").Build();
}

const Tree kOnlyOk = {{"ok.txt", "fine"}};

// A name is judged as a whole before anything is created: "a\..\..\evil" leaves no folder a
// behind, and "x\..\..\y" no x. Leading separators are dropped instead of refused, so
// "\\abs\x.txt" lands in abs/x.txt, while a name of separators alone counts as empty. Issues
// report names with forward slashes, whichever separator was stored.
std::vector<HostileCase> NameCases()
{
    // Reported in full, while the 300-byte name further down appears as its first 259 characters
    // followed by its length.
    const std::string longComponent = ArchiveName(Repeat("中", 129));   // 258 bytes, 387 in UTF-8
    // The link cases differ by where the link stands. Where a folder is needed, the link and all
    // entries below it are passed over; where the file itself would go, the name counts as taken
    // and is left untouched. That holds for the dangling link too: asking whether its target
    // exists would say no, and writing through it would create outside/new. For the byte \xFF the
    // check must also cover the escaped name, since "%FF/../../evil" still leads out.
    return {
        {"parent folder", ThenOk(ArchiveBuilder().File("..\\evil", "evil")), kOnlyOk, {"../evil"}, {}},
        {"back out of a folder", ThenOk(ArchiveBuilder().File("a\\..\\..\\evil", "evil")), kOnlyOk,
         {"a/../../evil"}, {}},
        {"slashes", ThenOk(ArchiveBuilder().File("a/../../evil", "evil")), kOnlyOk, {"a/../../evil"}, {}},
        {"drive letter", ThenOk(ArchiveBuilder().File("C:\\evil", "evil")), kOnlyOk, {"C:/evil"}, {}},
        {"stream name", ThenOk(ArchiveBuilder().File("a:b", "evil")), kOnlyOk, {"a:b"}, {}},
        {"dot component", ThenOk(ArchiveBuilder().File("a\\.\\b", "evil")), kOnlyOk, {"a/./b"}, {}},
        {"folder out", ThenOk(ArchiveBuilder().Folder("..").Folder("x\\..\\..\\y")), kOnlyOk, {"..", "x/../../y"}, {}},
        {"leading backslashes stay inside", ThenOk(ArchiveBuilder().File("\\\\abs\\x.txt", "in")),
         {{"abs", "<folder>"}, {"abs/x.txt", "in"}, {"ok.txt", "fine"}}, {}, {}},
        {"leading slash stays inside", ThenOk(ArchiveBuilder().File("/etc/x", "in")),
         {{"etc", "<folder>"}, {"etc/x", "in"}, {"ok.txt", "fine"}}, {}, {}},
        {"NUL byte", ThenOk(ArchiveBuilder().File(std::string("a\0b", 3), "evil")), kOnlyOk, {"a\\x00b"}, {}},
        {"empty file name", ThenOk(ArchiveBuilder().File("", "evil").File("\\\\", "evil")), kOnlyOk, {"", ""}, {}},
        {"component too long", ThenOk(ArchiveBuilder().File(longComponent, "evil")), kOnlyOk,
         {Repeat("中", 129)}, {}},
        {"name too long", ThenOk(ArchiveBuilder().File(Repeat("a", 300), "evil")), kOnlyOk,
         {Repeat("a", 259) + "... (300 bytes)"}, {}},
        {"not GBK, escaped but still inside", ThenOk(ArchiveBuilder().File("\xFF\\..\\..\\evil", "evil")), kOnlyOk,
         {"%FF/../../evil"}, {}},
#ifndef _WIN32   // MinGW's std::filesystem makes no symbolic link; Wine would show none as a reparse point
        {"through a link that points out",
         ThenOk(ArchiveBuilder()
                    .Folder("link")
                    .File("link\\evil.txt", "evil")
                    .Folder("link\\sub")
                    .File("link\\sub\\x", "evil")),
         {{"link", "-> ../outside"}, {"ok.txt", "fine"}},
         {"link", "link/evil.txt", "link/sub", "link/sub/x"},
         {},
         {},
         [](Scene& s) { std::filesystem::create_directory_symlink("../outside", s.work + "/link"); }},
        {"onto a link to a file outside", ThenOk(ArchiveBuilder().File("ln", "evil")),
         {{"ln", "-> ../outside/sentinel"}, {"ok.txt", "fine"}},
         {},
         {},
         {"ln"},
         [](Scene& s) { std::filesystem::create_symlink("../outside/sentinel", s.work + "/ln"); }},
        {"onto a dangling link", ThenOk(ArchiveBuilder().File("dangling", "evil")),
         {{"dangling", "-> ../outside/new"}, {"ok.txt", "fine"}},
         {},
         {},
         {"dangling"},
         [](Scene& s) { std::filesystem::create_symlink("../outside/new", s.work + "/dangling"); }},
#endif
        {"onto a file where a folder should be", ThenOk(ArchiveBuilder().Folder("f").File("f\\x", "evil")),
         {{"f", "mine"}, {"ok.txt", "fine"}},
         {"f", "f/x"},
         {},
         {},
         [](Scene& s) { s.temp.MakeFile("work/f", "mine"); }},
    };
}

// Two kinds of damage are told apart. If just the content of an entry is bad, the entry is
// reported and ok.txt still follows. If the place of the next record is lost, the archive is
// reported too, under an empty name, and what comes after is absent from the expected tree.
std::vector<HostileCase> DataCases()
{
    const std::vector<uint8_t> data = SampleBytes(30000, 4);
    const RawLzmaStream stream = RawLzmaEncode(data, 1u << 16);
    std::vector<uint8_t> damaged = stream.packed;
    // XOR with a non-zero value changes each of the ten bytes for certain and keeps the length, so
    // the record boundaries stay right and just the decoding goes wrong.
    for (size_t i = 100; i < 110; ++i) damaged[i] ^= 0xA5;
    const uint64_t size = data.size();
    const uint64_t packed = stream.packed.size();
    std::vector<uint8_t> withTrailingBytes = ArchiveBuilder().File("a", "a").Build();
    // Put after a finished archive. The expected result has no issue, as reading stops at the end
    // marker.
    withTrailingBytes.insert(withTrailingBytes.end(), {1, 2, 3});
    // Writes a false packed size over unchanged packed bytes. One too large takes in the first
    // byte of the next record; one too small leaves the last packed byte to be read as a record.
    // The maximum tests the arithmetic: added to an offset of 100 in 64 bits, it wraps round to
    // 99, which would look like a position inside the archive.
    auto withPackedField = [&](uint64_t field) {
        return ThenOk(ArchiveBuilder().RawFile("bad", size, field, stream.properties, stream.packed));
    };
    // An LZMA property byte encodes one of 9 * 5 * 5 = 225 combinations, 0 to 224, so 225 is the
    // smallest invalid value. The stream with an end marker is the one sound entry among these
    // first cases and must be extracted. An entry of unpacked size 0 still has its packed bytes
    // checked, which is why the bad byte in it is reported. With no end marker, all entries come
    // out and the archive is reported nevertheless.
    return {
        {"property byte 225", ThenOk(ArchiveBuilder().RawFile("bad", 4, 5, {225, 0, 0, 1, 0}, kEmptyStream)), kOnlyOk,
         {}, {"bad"}},
        {"damaged packed data", ThenOk(ArchiveBuilder().RawFile("bad", size, packed, stream.properties, damaged)),
         kOnlyOk, {}, {"bad"}},
        {"stream with an end marker", ThenOk(ArchiveBuilder().File("marked", data, 1u << 16, true)),
         {{"marked", Text(data)}, {"ok.txt", "fine"}}, {}, {}},
        {"unpacked size larger than the stream",
         ThenOk(ArchiveBuilder().RawFile("bad", 1ull << 40, packed, stream.properties, stream.packed)), kOnlyOk, {},
         {"bad"}},
        {"packed size 0", ThenOk(ArchiveBuilder().RawFile("bad", size, 0, stream.properties, {})), kOnlyOk, {},
         {"bad"}},
        {"empty entry with a bad byte", ThenOk(ArchiveBuilder().RawFile("bad", 0, 5, kProperties, {0, 0, 0, 0, 7})),
         kOnlyOk, {}, {"bad"}},
        // A wrong packed size puts the next record elsewhere: the archive then stops as damaged.
        {"packed size one too large", withPackedField(packed + 1), {}, {}, {"bad", ""}},
        {"packed size one too small", withPackedField(packed - 1), {}, {}, {"bad", ""}},
        {"packed size beyond the archive", withPackedField(1ull << 62), {}, {}, {"bad", ""}},
        {"packed size at its maximum", withPackedField(~0ull), {}, {}, {"bad", ""}},
        {"unknown kind",
         ArchiveBuilder().File("before", "b").RawKind("weird", 2).Append({1, 2, 3}).File("after", "a").Build(),
         {{"before", "b"}}, {}, {""}},
        {"no end marker", ArchiveBuilder().File("a", "a").Folder("d").Build(false), {{"a", "a"}, {"d", "<folder>"}},
         {}, {""}},
        {"bytes after the end marker", withTrailingBytes, {{"a", "a"}}, {}, {}},
        {"header cut short", {'X', 'I', 'A', 'R', 1, 0, 8}, {}, {}, {""}},
    };
}

void CheckCase(const HostileCase& c)
{
    Scene scene;
    // Has to run before the extraction, because the links and files it makes must already stand in
    // the destination. Calling an empty std::function would throw, hence the test.
    if (c.setup) c.setup(scene);
    const UnpackResult result = scene.Extract(c.archive);
    EXPECT_TRUE(scene.OutsideUnchanged()) << c.what;
    EXPECT_EQ(scene.WorkTree(), c.expected) << c.what;
    EXPECT_EQ(EntryNames(result.Of(UnpackIssueGroup::PassedOver)), c.passedOver) << c.what;
    // Prints the complete issue list on failure, since a wrong name here often means that the
    // issue went to another group.
    EXPECT_EQ(EntryNames(result.Of(UnpackIssueGroup::Damaged)), c.damaged)
        << c.what << "\n" << ::testing::PrintToString(Entries(result.issues));
    EXPECT_EQ(EntryNames(result.Of(UnpackIssueGroup::LeftUntouched)), c.leftUntouched) << c.what;
    EXPECT_FALSE(result.cancelled);
}

TEST(Hostile, NamesNeverLeadOutOfTheDestination)
{
    for (const HostileCase& c : NameCases()) CheckCase(c);
}

TEST(Hostile, DamagedEntriesAreReportedAndLeaveNothingBehind)
{
    for (const HostileCase& c : DataCases()) CheckCase(c);
}

TEST(Hostile, SameCasesWithNamedTemporaryFiles)
{
    // The switch is static and so outlives this test; without the reset at the end, later tests in
    // the same process would run with named files too. CheckCase uses EXPECT and not ASSERT, so a
    // failing case does not keep the reset from being reached.
    platform::NewFile::SetUnnamedFilesAllowed(false);
    for (const HostileCase& c : NameCases()) CheckCase(c);
    for (const HostileCase& c : DataCases()) CheckCase(c);
    platform::NewFile::SetUnnamedFilesAllowed(true);
}

// Cut anywhere, an archive is reported damaged, and every file it left is complete.
TEST(Hostile, ArchiveCutAnywhereLeavesOnlyCompleteFiles)
{
    const std::vector<uint8_t> big = SampleBytes(1000, 8);
    // Kept in a variable because the record offsets are asked for after the archive has been
    // built.
    ArchiveBuilder builder;
    builder.Folder("d").File("d\\a.txt", "alpha").File("d\\empty", "").Folder("d\\sub").File("d\\sub\\big", big);
    const std::vector<uint8_t> archive = builder.Build();
    // The full result. A cut archive may yield any part of it, so the loop below looks up what is
    // there and does not ask for what is missing. A path that is not in this map makes at() throw,
    // which fails the test.
    const Tree complete = {{"d", "<folder>"},      {"d/a.txt", "alpha"},    {"d/empty", ""},
                           {"d/sub", "<folder>"}, {"d/sub/big", Text(big)}};
    // Every byte with unnamed files; with named temporary files around each record boundary and
    // inside the packed data.
    std::vector<size_t> nearBoundaries = {0, 3, 4, 21, 22, archive.size() - 100, archive.size() - 1};
    for (const size_t offset : builder.RecordOffsets())
        for (const size_t near : {offset - 1, offset, offset + 1, offset + 2, offset + 40}) nearBoundaries.push_back(near);
    std::vector<size_t> everyByte(archive.size());
    // Gives the lengths 0 to size - 1, from an empty file to an archive that lacks just its last
    // byte.
    std::iota(everyByte.begin(), everyByte.end(), 0);

    Scene scene;
    for (const bool unnamed : {true, false}) {
        platform::NewFile::SetUnnamedFilesAllowed(unnamed);
        for (const size_t length : unnamed ? everyByte : nearBoundaries) {
            // An offset + 40 near the end can reach or pass the archive size. Such a length would
            // cut nothing, so the expectation of damage would be wrong, and beyond the size the
            // iterator below would be invalid.
            if (length >= archive.size()) continue;
            // The scene is shared by all lengths, so the folder is emptied first. Files from the
            // previous cut would otherwise be left untouched and then compared as if this run had
            // written them.
            std::filesystem::remove_all(scene.work);
            std::filesystem::create_directory(scene.work);
            const UnpackResult result =
                scene.Extract(std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<long>(length)));
            EXPECT_FALSE(result.AllExtracted()) << length;
            // Below 4 bytes the signature itself is incomplete, so the file is not recognised as
            // an archive and is reported as not read. From 4 on it is an archive with something
            // missing, even at size - 1, where all the files may already be complete.
            if (length < 4)
                EXPECT_EQ(result.Of(UnpackIssueGroup::NotRead).size(), 1u) << length;
            else
                EXPECT_FALSE(result.Of(UnpackIssueGroup::Damaged).empty()) << length;
            for (const auto& [path, content] : scene.WorkTree())
                EXPECT_EQ(content, complete.at(path)) << "cut at " << length << ": " << path;
        }
    }
    platform::NewFile::SetUnnamedFilesAllowed(true);
}

// Every issue names its kind and subject, in archive order; the counts cover every file.
TEST(Hostile, IssuesNameTheirKindInArchiveOrder)
{
    const std::vector<uint8_t> data = SampleBytes(30000, 4);
    const RawLzmaStream stream = RawLzmaEncode(data, 1u << 16);
    std::vector<uint8_t> damaged = stream.packed;
    for (size_t i = 100; i < 110; ++i) damaged[i] ^= 0xA5;
    Scene scene;
    // Occupies the name of the fourth entry, so that this entry is left untouched with the text
    // "mine" in place.
    scene.temp.MakeFile("work/exists", "mine");
    const UnpackResult result = scene.Extract(ArchiveBuilder()
                                                   .File("..\\out", "evil")
                                                   .RawFile("bad", data.size(), damaged.size(), stream.properties, damaged)
                                                   .File("a:b", "evil")
                                                   .File("exists", "theirs")
                                                   .File("ok", "fine")
                                                   .RawKind("weird", 2)
                                                   .Build());
    using Kind = UnpackIssueKind;
    // The damaged entry is found out by decoding, yet its issue must stand between two that are
    // refused by name alone. The record of unknown kind ends the archive, so its issue carries no
    // entry name although the record has one; the kind is given as the detail "2".
    const std::vector<std::tuple<std::string, Kind, std::string>> expected = {
        {"../out", Kind::NameLeadsOut, ""}, {"bad", Kind::DataDamaged, ""},        {"a:b", Kind::NameHasColon, ""},
        {"exists", Kind::LeftUntouched, ""}, {"", Kind::UnknownRecordKind, "2"},
    };
    std::vector<std::tuple<std::string, Kind, std::string>> issues;
    for (const UnpackIssue& issue : result.issues) issues.emplace_back(issue.entry, issue.kind, issue.detail);
    EXPECT_TRUE(issues == expected) << ::testing::PrintToString(Entries(result.issues));
    // Of the five file entries just ok counts as extracted and exists as left untouched; the
    // refused and the damaged ones enter neither count.
    EXPECT_EQ(result.filesExtracted, 1u);
    EXPECT_EQ(result.filesLeftUntouched, 1u);
    EXPECT_EQ(scene.WorkTree(), (Tree{{"exists", "mine"}, {"ok", "fine"}}));
}

// A damaged archive stops; the job goes on with the next one.
TEST(Hostile, JobGoesOnAfterADamagedArchive)
{
    TempFolder temp;
    const std::string bad = temp.MakeFile("bad.zub", ArchiveBuilder().RawKind("x", 7).Build());
    const std::string good = temp.MakeFile("good.zub", ArchiveBuilder().File("good.txt", "good").Build());
    UnpackJob job;
    RecordingObserver observer;
    const auto run = RunJob(job, kModeManyHere, {bad, good}, observer);
    ASSERT_TRUE(run);
    // Entries puts the entry name before the colon. This issue concerns the archive, so the text
    // begins with the colon, and the archive is identified by its path in the next check.
    EXPECT_EQ(Entries(run->result.issues), std::vector<std::string>{": a record of unknown kind 7"});
    EXPECT_EQ(run->result.issues.front().archive, bad);
    EXPECT_EQ(Text(ReadWholeFile(temp / "good.txt")), "good");
    // One completion for the job, not one per archive, and the damaged archive does not suppress
    // it.
    EXPECT_EQ(observer.Events("complete").size(), 1u);
}

// While an entry is decoded its file has no name yet; a file that appears under that name meanwhile
// is kept and the decoded one dropped. One decoder, so that a progress report comes while it decodes.
TEST(Hostile, FileGetsItsNameOnlyWhenCompleteAndNeverReplacesOne)
{
    for (const bool unnamed : {true, false}) {
        platform::NewFile::SetUnnamedFilesAllowed(unnamed);
        Scene scene;
        RecordingObserver observer;
        bool visibleEarly = false;
        bool made = false;
        observer.onProgress = [&](int32_t) {
            // Acts on the first report alone. On a later one the test's own file would exist and
            // visibleEarly would be set by it.
            if (made) return;
            // Must be read before the next line creates a file under the same name.
            visibleEarly = platform::PathExists(scene.work + "/big");
            scene.temp.MakeFile("work/big", "the user's");
            made = true;
        };
        const UnpackResult result =
            scene.Extract(ArchiveBuilder().File("big", SampleBytes(300000, 1), 1u << 16).Build(), &observer, 1);
        EXPECT_FALSE(visibleEarly);
        // Also guards the check above: had no report come, visibleEarly would still be false, but
        // the tree would hold the decoded bytes instead of the user's text.
        EXPECT_EQ(scene.WorkTree(), (Tree{{"big", "the user's"}})) << unnamed;
        EXPECT_EQ(EntryNames(result.Of(UnpackIssueGroup::LeftUntouched)), std::vector<std::string>{"big"});
    }
    platform::NewFile::SetUnnamedFilesAllowed(true);
}

// Linux only: a file-size limit makes the write fail.
#ifndef _WIN32
// In a child process that may write files of at most 10000 bytes: the big file cannot be written,
// is named, and leaves nothing; the small one after it is extracted.
void ExtractWithAFileSizeLimit(const std::string& archive, const std::string& folder)
{
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit together. An ordinary process cannot raise its hard limit
    // again, so this must not be done in the test process itself.
    rlimit limit{10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    UnpackJob job;
    RecordingObserver observer;
    const auto run = RunJob(job, kModeOneHere, {archive}, observer);
    const bool named = run && run->result.issues.size() == 1 && run->result.issues[0].entry == "big" &&
                       run->result.issues[0].kind == UnpackIssueKind::WriteFailed &&
                       !run->result.issues[0].detail.empty();
    // The archive lies in the same folder and therefore belongs to the expected tree, next to the
    // small file.
    const bool nothingLeft = ReadTree(folder) == Tree{{"a.zub", Text(ReadWholeFile(archive))}, {"small", "s"}};
    // The exit status is the channel by which the child tells its verdict. The function must not
    // return, since EXPECT_EXIT treats a statement that returns as a failure.
    std::exit(named && nothingLeft ? 0 : 1);
}

TEST(Hostile, FileThatCannotBeWrittenIsNamedAndLeavesNothing)
{
    TempFolder temp;
    // Written by the parent before the limit exists; the child just reads it, and reading is not
    // limited.
    const std::string archive =
        temp.MakeFile("a.zub", ArchiveBuilder().File("big", SampleBytes(50000, 3)).File("small", "s").Build());
    EXPECT_EXIT(ExtractWithAFileSizeLimit(archive, temp.Path()), ::testing::ExitedWithCode(0), "");
}
#endif

// Inputs the fuzzer once crashed on: each must now be walked to its end.
TEST(Hostile, FuzzRegressionsAreWalkedCleanly)
{
    const std::filesystem::path folder = std::filesystem::path(ZUBRI_SOURCE_DIR) / "fuzz/regressions";
    // A missing folder shows as a skipped test. A folder that exists but is empty passes without a
    // single extraction.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no regressions recorded";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        Scene scene;
        // The result is dropped on purpose: whatever the input yields is acceptable as long as the
        // walk returns and nothing outside has changed.
        scene.Extract(ReadWholeFile(entry.path().string()));
        EXPECT_TRUE(scene.OutsideUnchanged()) << entry.path();
    }
}


TEST(Hostile, NamesNotValidInTheCodePageAreExtractedUnderEscapedNamesWithAWarning)
{
    struct Case {
        std::string stored;
        std::string extractedAs;
    };
    // \xFF is no valid byte in GBK, and \x81 is a lead byte that needs a second one after it. In
    // the fourth name \xCE\xC4 decodes to one character, which stays, and just the lone \x81
    // becomes %81.
    const Case cases[] = {
        {"\x81", "%81"},
        {"a\xFF.txt", "a%FF.txt"},
        {"50%\xFF.txt", "50%25%FF.txt"},                       // a "%" of such a name is escaped too
        {"\xCE\xC4\x81", "文%81"},                           // what decodes is kept
        {"dir\xFF\\inner.txt", "dir%FF/inner.txt"},          // a folder of the name is made for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extractedAs);
        Scene scene;
        const UnpackResult result = scene.Extract(ThenOk(ArchiveBuilder().File(c.stored, "kept")));
        Tree expected = kOnlyOk;
        expected[c.extractedAs] = "kept";
        // For dir%FF/inner.txt the tree also lists the folder, so the part before the slash,
        // dir%FF, is expected as an entry of its own.
        if (c.extractedAs.find('/') != std::string::npos) expected[c.extractedAs.substr(0, c.extractedAs.find('/'))] = "<folder>";
        EXPECT_EQ(scene.WorkTree(), expected);
        const auto renamed = result.Of(UnpackIssueGroup::Renamed);
        // ASSERT, because the following lines index the first element.
        ASSERT_EQ(renamed.size(), 1u) << ::testing::PrintToString(Entries(result.issues));
        EXPECT_EQ(renamed[0].kind, UnpackIssueKind::NameEscaped);
        EXPECT_EQ(renamed[0].detail, c.extractedAs);
        // One warning per entry, also where the escaped byte is in the folder part and a folder
        // had to be made. ok.txt adds none.
        EXPECT_EQ(result.issues.size(), 1u);
        // The renamed file and ok.txt: being renamed does not keep a file from counting as
        // extracted.
        EXPECT_EQ(result.filesExtracted, 2u);
    }
}

TEST(Hostile, LongNamesInTheProblemListCostTheirBeginningOnly)
{
    // A thousand 65,534-byte names, each with a byte that needs escaping: the list stays small.
    ArchiveBuilder builder;
    // The number in front makes the names differ. The literal is split before "end" because a hex
    // escape takes in every hex digit that follows: written in one piece, \x81e would be read as a
    // single value too large for a char.
    for (int i = 0; i < 1000; ++i) builder.File(std::to_string(i) + std::string(65534 - 8, '\x01') + "\x81" "end", "x");
    Scene scene;
    const UnpackResult result = scene.Extract(builder.Build());
    ASSERT_EQ(result.issues.size(), 1000u);
    size_t listed = 0;
    for (const UnpackIssue& issue : result.issues) listed += issue.entry.size() + issue.detail.size();
    // Allows 1200 bytes per issue for entry and detail together, 1,200,000 in all. Storing the
    // names whole would take more than 65 million.
    EXPECT_LT(listed, 1000u * 1200u);
    // The names are too long to be used, so each is listed as an issue and no file is made.
    EXPECT_EQ(scene.WorkTree(), Tree{});
}


// Linux only: a forked child interrupted by signals; on Windows a file being decoded is delete-pending
// until named, so a killed process leaves nothing (tests/win32/Win32PlatformTest).
#ifndef _WIN32
TEST(Hostile, InterruptedExtractionLeavesNoNamedTemporary)
{
    // As on a file system without unnamed files: the file being decoded has a hidden name.
    const std::vector<uint8_t> bytes = ArchiveBuilder().File("big", std::vector<uint8_t>(12u << 20, 1)).Build();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempFolder temp;
        const std::string archive = temp.MakeFile("a.zub", bytes);
        ParkedChild child([&](const std::function<void()>& park) {
            // Set inside the child, so the switch in the test process keeps its value and needs no
            // reset.
            platform::NewFile::SetUnnamedFilesAllowed(false);
            // Comes before the job starts, so that the handling is in place by the time the first
            // temporary file exists.
            platform::RemoveTemporariesOnInterrupt();
            RecordingObserver observer;
            observer.onProgress = [&](int32_t) { park(); };   // interrupted in the middle of the file
            UnpackJob job;
            job.decoders = 1;   // decoded on the job's thread, which reports progress as it goes
            RunJob(job, kModeOneHere, {archive}, observer);
        });
        ASSERT_TRUE(child.Parked()) << "the job never reported progress";
        auto names = platform::ListFolder(temp.Path()).names;
        // The order of a folder listing is not fixed. After sorting, the hidden name comes first,
        // since "." sorts before the "a" of a.zub.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
        EXPECT_TRUE(names[0].starts_with(".zubri-") && names[0].ends_with(".part")) << names[0];
        const int status = child.Interrupt(signal);
        // The child has to die of the signal itself. Cleaning up and then leaving with an exit
        // code would hide the interruption from whoever started the process, and WIFSIGNALED would
        // be false.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        // Read after the child's status is known, so no process is left that could still remove
        // the file: the archive must be alone by now.
        EXPECT_EQ(platform::ListFolder(temp.Path()).names, std::vector<std::string>{"a.zub"});
    }
}
#endif

} // namespace
} // namespace zubri::testing
