// The Remover's plain logic: window placement, where the installation is, what is removed in which order,
// the mimeapps.list edits, and the removal itself on a folder tree.
#include "remover/Centring.h"
#include "remover/InstallPaths.h"
#include "remover/MimeAppsList.h"
#include "remover/PackageRemoval.h"
#include "remover/Removal.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zubri::remover;

namespace {

constexpr const char* kOurs = "Zubri压缩打包-解压.desktop";

// Creates missing parent folders and replaces the file. The unnamed stream closes it before the
// function returns, so the code under test finds the whole text.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as "", so comparing with a text that is not empty also shows that the file
// still exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own for each test, deleted with everything in it when the object goes out of
// scope, also after a failed ASSERT. Deleting does not follow links.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zubri-remover-XXXXXX").string();
        // mkdtemp replaces the six X in the string itself, so it needs a string it may change.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

// W and H are the area, w and h the window. The expected values are x = (W - w) / 2 and y = (H -
// h) / 2 - 20, neither below 0. For 1920x1080 and 660x160 that is 1260 / 2 = 630 and 920 / 2 - 20
// = 440. With a height of 202 it is 42 / 2 - 20 = 1, one pixel below the top edge.
TEST(Centring, TwentyPixelsAboveTheCentreNeverAboveTheTopAndZeroWhenTooLarge) {
    struct Case {
        int W, H, w, h;
        Position expected;
    };
    const Case cases[] = {
        {1920, 1080, 660, 160, {630, 440}},
        {1921, 1081, 660, 160, {630, 440}},   // integer division rounds down
        {660, 160, 660, 160, {0, 0}},         // exact fit: -20 becomes 0
        {700, 190, 660, 160, {20, 0}},        // 15 - 20 < 0
        {700, 200, 660, 160, {20, 0}},        // exactly 20 above the centre is the top edge
        {700, 202, 660, 160, {20, 1}},
        {640, 480, 660, 160, {0, 140}},       // narrower than the window
        {1024, 150, 660, 160, {182, 0}},      // lower than the window
        {0, 0, 660, 160, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredPosition(c.W, c.H, c.w, c.h), c.expected) << c.W << "x" << c.H;
    }
}

TEST(InstallPaths, XdgFoldersFromTheEnvironmentWithDefaultsBelowHome) {
    using Env = std::map<std::string, std::string>;
    // getpwuid gives null when the user has no entry, as can happen in a container. The expected
    // folders are then "", just as for a home that is not an absolute path, so the test runs on
    // such machines too.
    const passwd* entry = getpwuid(getuid());
    const std::string userHome = entry != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
    // A variable missing from env is unset, while one with the value "" is set but empty; the
    // cases cover both, and both lead to the default.
    struct Case {
        Env env;
        std::string dataHome, configHome;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.config"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d", "/c"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.local/share", "/home/u/.config"},
        // A relative XDG variable is not valid and is ignored.
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "../c"}},
         "/home/u/.local/share", "/home/u/.config"},
        // Without a usable HOME the user database names the home folder.
        {{{"HOME", "relative"}},
         userHome.empty() ? "" : userHome + "/.local/share", userHome.empty() ? "" : userHome + "/.config"},
        {{{"XDG_DATA_HOME", "/d"}}, "/d", userHome.empty() ? "" : userHome + "/.config"},
    };
    for (const Case& c : cases) {
        // The lookup behaves like getenv, with a null pointer for an unset variable, so the test
        // can leave its own environment alone. The returned pointer refers to c.env, which
        // outlives the call. The program folder is the folder of the path given first.
        const InstallPaths paths = LocateInstallation("/opt/z/lib/zubri/Remover", [&](const char* name) {
            const auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(paths.programFolder, "/opt/z/lib/zubri");
        EXPECT_EQ(paths.dataHome, c.dataHome);
        EXPECT_EQ(paths.configHome, c.configHome);
    }
}

TEST(InstallPaths, TheRunningProgramIsThisTest) {
    const std::string path = RunningProgramPath();
    ASSERT_FALSE(path.empty());
    // The name of this test's executable; it has to change here if the build gives the program
    // another name.
    EXPECT_EQ(fs::path(path).filename(), "remover_logic_test");
}

// The order is part of the contract. A folder comes after the files in it, because it is removed
// only when empty. The caches are refreshed after the files they are built from are gone. The
// recorded folders come last, the inner before the outer.
TEST(RemovalSteps, FixedNamesInTheirOrder) {
    // The members in order: program folder, data home, config home and the recorded folders. The
    // prefix /p is not given; the steps for bin and share below it follow from the ending
    // /lib/zubri.
    const InstallPaths paths{"/p/lib/zubri", "/d", "/c", {"/d/nemo/actions", "/d/nemo"}};
    using A = RemovalAction;
    // The third member names the tool to run and is empty for steps that run none. made-folders,
    // the record itself, can be deleted in the middle of the list because its content is already
    // in paths.
    const std::vector<RemovalStep> expected = {
        {A::DeleteFile, "/d/applications/Zubri压缩打包/卸载.desktop", {}},
        {A::DeleteFile, "/d/applications/Zubri压缩打包/压缩.desktop", {}},
        {A::DeleteFile, "/d/applications/Zubri压缩打包/解压.desktop", {}},
        {A::RemoveEmptyFolder, "/d/applications/Zubri压缩打包", {}},
        {A::DeleteFile, "/p/lib/zubri/zub.svg", {}},
        {A::DeleteFile, "/p/lib/zubri/gg.htm", {}},
        {A::DeleteFile, "/p/lib/zubri/Packer", {}},
        {A::DeleteFile, "/p/lib/zubri/Unpacker", {}},
        {A::DeleteFile, "/p/lib/zubri/zub", {}},
        {A::DeleteFile, "/p/lib/zubri/made-folders", {}},
        {A::DeleteFile, "/p/lib/zubri/Remover", {}},
        {A::RemoveEmptyFolder, "/p/lib/zubri", {}},
        {A::DeleteFile, "/p/bin/zub", {}},
        {A::DeleteFile, "/p/share/man/man1/zub.1.gz", {}},
        {A::DeleteFile, "/p/share/man/man1/Packer.1.gz", {}},
        {A::DeleteFile, "/p/share/man/man1/Unpacker.1.gz", {}},
        {A::DeleteFile, "/p/share/man/man1/Remover.1.gz", {}},
        {A::DeleteFile, "/p/share/bash-completion/completions/zub", {}},
        {A::DeleteFile, "/d/mime/packages/zubri-zub.xml", {}},
        {A::DeleteFile, "/d/icons/hicolor/scalable/apps/zubri.svg", {}},
        {A::DeleteFile, "/d/icons/hicolor/scalable/mimetypes/application-x-zub.svg", {}},
        {A::DeleteFile, "/d/kio/servicemenus/zubri-extract.desktop", {}},
        {A::DeleteFile, "/d/kio/servicemenus/zubri-compress.desktop", {}},
        {A::DeleteFile, "/d/nemo/actions/zubri-extract-here.nemo_action", {}},
        {A::DeleteFile, "/d/nemo/actions/zubri-extract-to-new-folder.nemo_action", {}},
        {A::DeleteFile, "/d/nemo/actions/zubri-compress.nemo_action", {}},
        {A::DeleteFile, "/d/file-manager/actions/zubri-extract-here.desktop", {}},
        {A::DeleteFile, "/d/file-manager/actions/zubri-extract-to-new-folder.desktop", {}},
        {A::DeleteFile, "/d/file-manager/actions/zubri-compress.desktop", {}},
        {A::DeleteFile, "/d/nautilus-python/extensions/zubri.py", {}},
        {A::DropMimeAppsEntries, "/c/mimeapps.list", {}},
        {A::RefreshCache, "/d/mime", "update-mime-database"},
        {A::RefreshCache, "/d/applications", "update-desktop-database"},
        {A::RemoveEmptyFolder, "/d/nemo/actions", {}},
        {A::RemoveEmptyFolder, "/d/nemo", {}},
    };
    // Compares the whole list, so a missing, extra or swapped step fails; a newly installed file
    // needs its line here as well. The loops below use rfind(text, 0), which gives 0 just when the
    // path starts with that text.
    EXPECT_EQ(ListRemovalSteps(paths), expected);

    // An unknown folder gives no steps below it, never paths below "/".
    for (const RemovalStep& step : ListRemovalSteps({"/p/lib/zubri", "", "", {}}))
        EXPECT_EQ(step.path.rfind("/p", 0), 0u) << step.path;
    // A program folder of another name has no prefix of ours: nothing beside it is touched.
    for (const RemovalStep& step : ListRemovalSteps({"/opt/zubri", "", "", {}}))
        EXPECT_EQ(step.path.rfind("/opt/zubri", 0), 0u) << step.path;
}

// The prefix is known only if the program folder ends in the two whole names lib/zubri.
// "/home/u/.local/lib/zubri" gives "/home/u/.local", while "/x/mylib/zubri2" gives "", although it
// contains the letters "lib/zubri".
TEST(InstallPaths, PrefixAndTheRecordOfMadeFolders) {
    EXPECT_EQ(InstallPrefix("/home/u/.local/lib/zubri"), "/home/u/.local");
    EXPECT_EQ(InstallPrefix("/opt/zubri"), "");
    EXPECT_EQ(InstallPrefix("/x/mylib/zubri2"), "");

    TempFolder temp;
    // A program folder without a record is no error; there are then just no folders to remove.
    EXPECT_TRUE(ReadMadeFolders(temp.path().string()).empty());
    // Only absolute paths count; a line of anything else is passed over.
    WriteFile(temp.path() / kMadeFoldersRecord, "/d/kio/servicemenus\nrelative/x\n\n/d/kio\n");
    // Of the four lines the relative one and the empty one drop out. The other two keep their
    // order, on which the removal depends: the outer folder can be empty only once the inner one
    // has gone.
    EXPECT_EQ(ReadMadeFolders(temp.path().string()), (std::vector<std::string>{"/d/kio/servicemenus", "/d/kio"}));
}

// dpkg answers with the owners, separated by commas, then a colon and the path. To count as ours,
// one owner must be exactly zubri and the path exactly that of the Remover.
TEST(PackageRemoval, DpkgNamesThePackageAsAnOwner) {
    const std::string remover = "/usr/lib/zubri/Remover";
    EXPECT_TRUE(OwnedByPackage("zubri: /usr/lib/zubri/Remover\n", remover));
    // A file can belong to several packages; ours need not be the first one named.
    EXPECT_TRUE(OwnedByPackage("other, zubri: /usr/lib/zubri/Remover\n", remover));
    EXPECT_FALSE(OwnedByPackage("", remover));   // dpkg knows no owner
    // A longer package name that begins with ours is another package.
    EXPECT_FALSE(OwnedByPackage("zubri-extra: /usr/lib/zubri/Remover\n", remover));
    EXPECT_FALSE(OwnedByPackage("zubri: /usr/lib/zubri\n", remover));
    // The answer must be about the Remover that was asked for: this path also ends in
    // /lib/zubri/Remover but belongs to a copy in a home folder.
    EXPECT_FALSE(OwnedByPackage("zubri: /home/u/.local/lib/zubri/Remover\n", remover));
    // This test program belongs to no package: dpkg-query answers nothing, or is not there at all.
    EXPECT_FALSE(OwnedByPackage(QueryPackageOwners(RunningProgramPath()), RunningProgramPath()));
    EXPECT_EQ(QueryPackageOwners(RunningProgramPath()), "");
}

// The first flag stands for root and is enough by itself, whatever the other two say. Otherwise
// both others are needed, the last being the system bus, and pkexec goes in front of the same
// command. An empty command means that this process has no way to remove the package.
TEST(PackageRemoval, CommandByWhatTheProcessCanDo) {
    // --yes is part of the command because apt-get would otherwise stop and ask for confirmation.
    const std::vector<std::string> asRoot = {"/usr/bin/apt-get", "remove", "--yes", "zubri"};
    const std::vector<std::string> throughPkexec = {"pkexec", "/usr/bin/apt-get", "remove", "--yes", "zubri"};
    struct Case {
        RemovalAbilities abilities;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {{true, false, false}, asRoot},
        {{true, true, true}, asRoot},
        {{false, true, true}, throughPkexec},
        {{false, true, false}, {}},   // no system bus: polkit cannot be asked
        {{false, false, true}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PackageRemovalCommand(c.abilities), c.command);
}

// Each case goes through two steps: our id is put first, then taken out again. The result can
// differ from the start in small ways: an added section header or line break stays, and the spaces
// around "=" are gone.
TEST(MimeAppsList, SettingTheDefaultKeepsEveryOtherLineAndRemovalGivesTheFileBack) {
    const std::string o = kOurs;
    struct Case {
        std::string before, installed, removed;   // removed: the text after taking ours out again
    };
    // In the case with ours already in the middle, "a.desktop;ours;b.desktop;" becomes
    // "ours;a.desktop;b.desktop;": the id moves to the front and is not added a second time.
    // Taking it out leaves "a.desktop;b.desktop;" with the user's order kept.
    const Case cases[] = {
        {"", "[Default Applications]\napplication/x-zub=" + o + ";\n", "[Default Applications]\n"},
        // The section is added at the end; an unterminated last line gets its line break.
        {"[Added Associations]\ntext/plain=a.desktop;",
         "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\napplication/x-zub=" + o + ";\n",
         "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\n"},
        // A key of the section goes right below its header.
        {"# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\nx/y=z.desktop;\n",
         "# mine\n[Default Applications]\napplication/x-zub=" + o + ";\ntext/plain=gedit.desktop\n\n"
         "[Added Associations]\nx/y=z.desktop;\n",
         "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\nx/y=z.desktop;\n"},
        // The user's own choice stays behind ours and comes back unchanged.
        {"[Default Applications]\napplication/x-zub = other.desktop\r\nimage/png=eog.desktop\n",
         "[Default Applications]\napplication/x-zub=" + o + ";other.desktop\r\nimage/png=eog.desktop\n",
         "[Default Applications]\napplication/x-zub=other.desktop\r\nimage/png=eog.desktop\n"},
        // Installing again does not add ours twice.
        {"[Default Applications]\napplication/x-zub=a.desktop;" + o + ";b.desktop;\n",
         "[Default Applications]\napplication/x-zub=" + o + ";a.desktop;b.desktop;\n",
         "[Default Applications]\napplication/x-zub=a.desktop;b.desktop;\n"},
        // Only the first [Default Applications] is used; other sections and look-alike keys stay.
        {"[Default Applications]\napplication/x-zubx=q.desktop\n[Default Applications]\napplication/x-zub=r\n",
         "[Default Applications]\napplication/x-zub=" + o + ";\napplication/x-zubx=q.desktop\n"
         "[Default Applications]\napplication/x-zub=r\n",
         "[Default Applications]\napplication/x-zubx=q.desktop\n[Default Applications]\napplication/x-zub=r\n"},
    };
    for (const Case& c : cases) {
        const std::string installed = WithDefaultApplication(c.before, kZubMimeType, kOurs);
        EXPECT_EQ(installed, c.installed) << c.before;
        // Works on the text the first call really returned, not on c.installed, so the two
        // functions are tested as a pair.
        EXPECT_EQ(WithoutApplication(installed, kZubMimeType, kOurs), c.removed) << c.before;
    }
}

// A line that named nothing but ours goes entirely, while its section header stays. A line with
// other programs loses just our id. The text/plain line stays although it names ours, because its
// type is not .zub, and our id followed by "x" is another program.
TEST(MimeAppsList, RemovalTakesOnlyOursOutOfEverySection) {
    const std::string o = kOurs;
    const std::string text = "[Default Applications]\napplication/x-zub=" + o +
                             "\n[Added Associations]\napplication/x-zub=a.desktop;" + o +
                             ";\ntext/plain=" + o + ";\n[Removed Associations]\napplication/x-zub=" + o +
                             "x;\n";
    EXPECT_EQ(WithoutApplication(text, kZubMimeType, kOurs),
              "[Default Applications]\n[Added Associations]\napplication/x-zub=a.desktop;\ntext/plain=" + o +
                  ";\n[Removed Associations]\napplication/x-zub=" + o + "x;\n");
    // A text without our id must come back unchanged, down to the last byte.
    const std::string foreign = "[Default Applications]\napplication/x-zub=other.desktop;\n";
    EXPECT_EQ(WithoutApplication(foreign, kZubMimeType, kOurs), foreign);
}

TEST(MimeAppsList, EditTextFileFollowsLinksKeepsModeAndSkipsUnchangedOrMissingFiles) {
    TempFolder temp;
    // The setup of a user who keeps settings in a folder of their own and links to them from where
    // programs look.
    const fs::path real = temp.path() / "dotfiles" / "mimeapps.list";
    const fs::path link = temp.path() / "mimeapps.list";
    WriteFile(real, "[Default Applications]\n");
    // A mode a newly created file would not normally get, so the check further down notices an
    // edit that replaces the file without taking over its mode.
    chmod(real.c_str(), 0600);
    fs::create_symlink(real, link);

    const auto addOurs = [](std::string_view text) { return WithDefaultApplication(text, kZubMimeType, kOurs); };
    ASSERT_TRUE(EditTextFile(link.string(), WhenMissing::LeaveAlone, addOurs));
    // An edit that renamed a new file over the link would leave a plain file here and the real one
    // unchanged; this check and the next tell the two apart.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[Default Applications]\napplication/x-zub=" + std::string(kOurs) + ";\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path missing = temp.path() / "absent" / "mimeapps.list";
    // A missing file counts as success under LeaveAlone: there is nothing to edit, and neither the
    // caller nor the user has to hear of an error.
    EXPECT_TRUE(EditTextFile(missing.string(), WhenMissing::LeaveAlone, addOurs));
    EXPECT_FALSE(fs::exists(missing));
    // The same edit on a missing file, but with Create: the function starts from an empty text and
    // writes the result.
    const fs::path created = temp.path() / "mimeapps-new.list";
    EXPECT_TRUE(EditTextFile(created.string(), WhenMissing::Create, addOurs));
    EXPECT_TRUE(fs::exists(created));

    // Nothing but the two files and the link: no temporary file is left behind.
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) entries += entry.is_directory() ? 0 : 1;
    // The real file, the link to it and the created file make 3; folders count 0.
    EXPECT_EQ(entries, 3u);
}

TEST(RunRemoval, DeletesTheListedFilesOnlyAndLeavesFoldersThatStillHoldSomething) {
    TempFolder temp;
    // The fourth member, madeFolders, is left out and therefore empty, so no recorded folder is
    // removed in this test.
    const InstallPaths paths{(temp.path() / "prefix/lib/zubri").string(), (temp.path() / "data").string(),
                             (temp.path() / "config").string()};
    const fs::path program = paths.programFolder;
    const fs::path menu = fs::path(paths.dataHome) / "applications" / kMenuFolderName;
    for (const char* name : {"zub.svg", "Packer", "Unpacker", "zub", "Remover"}) WriteFile(program / name, name);
    fs::create_directories(program / "gg.htm");              // a folder where a file is expected stays
    // Keeps the folder gg.htm from being empty, so its content shows whether the removal went into
    // it.
    WriteFile(program / "gg.htm" / "page.htm", "x");
    WriteFile(program / "notes.txt", "mine");                 // the user's file
    WriteFile(temp.path() / "elsewhere.zub", "XIAR");
    // The name resembles a listed one but is not on the list, so the link has to stay.
    fs::create_symlink(temp.path() / "elsewhere.zub", program / "Packer.link");
    // The plain file has to go first, since create_symlink fails when the name is taken. Packer is
    // then a link to a file outside the program folder, and the removal must not reach through it.
    fs::remove(program / "Packer");
    fs::create_symlink(temp.path() / "elsewhere.zub", program / "Packer");   // only the link goes
    for (const char* name : {"卸载.desktop", "压缩.desktop", "解压.desktop"}) WriteFile(menu / name, name);
    // One file of ours and one of another program in the same folder: the first has to go and the
    // second has to stay.
    WriteFile(fs::path(paths.dataHome) / "mime/packages/zubri-zub.xml", "<mime-info/>");
    WriteFile(fs::path(paths.dataHome) / "mime/packages/other.xml", "<mime-info/>");

    RunRemoval(ListRemovalSteps(paths));

    // The menu folder held our three entries and nothing else, so it is empty after them and goes
    // too. The program folder still holds notes.txt.
    EXPECT_FALSE(fs::exists(menu));
    // symlink_status looks at the link itself, so a remaining Packer link would be found whatever
    // has become of its target.
    for (const char* name : {"zub.svg", "Packer", "Unpacker", "zub", "Remover"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(program / name))) << name;
    EXPECT_EQ(ReadFile(program / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(program / "gg.htm" / "page.htm"));
    EXPECT_TRUE(fs::is_symlink(program / "Packer.link"));
    // The target of the deleted Packer link still has its content: the link was removed, not the
    // file behind it.
    EXPECT_EQ(ReadFile(temp.path() / "elsewhere.zub"), "XIAR");
    EXPECT_FALSE(fs::exists(fs::path(paths.dataHome) / "mime/packages/zubri-zub.xml"));
    EXPECT_TRUE(fs::exists(fs::path(paths.dataHome) / "mime/packages/other.xml"));
    EXPECT_FALSE(fs::exists(paths.configHome));               // no mimeapps.list is made up

    // The same removal once more finds nothing and changes nothing.
    RunRemoval(ListRemovalSteps(paths));
    EXPECT_EQ(ReadFile(program / "notes.txt"), "mine");
}

// The folders the installation made go once empty; one holding the user's file stays, and so does every
// folder the record does not name.
TEST(RunRemoval, MadeFoldersGoOnlyWhenEmpty) {
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    // madeFolders is filled in below, once the folders have their files; the installation would
    // have written these paths to its record.
    InstallPaths paths{(temp.path() / "prefix/lib/zubri").string(), data.string(), (temp.path() / "config").string(),
                       {}};
    WriteFile(data / "kio/servicemenus/zubri-extract.desktop", "x");
    WriteFile(data / "nemo/actions/zubri-compress.nemo_action", "x");
    // The one file that is not ours; it alone decides that nemo/actions stays.
    WriteFile(data / "nemo/actions/mine.nemo_action", "mine");
    WriteFile(data / "file-manager/actions/zubri-compress.desktop", "x");
    // Inner folders stand before outer ones: kio can go only after kio/servicemenus has gone from
    // it. file-manager/actions is left out on purpose, as a folder that was there before.
    paths.madeFolders = {(data / "kio/servicemenus").string(), (data / "kio").string(),
                         (data / "nemo/actions").string(), (data / "nemo").string()};

    RunRemoval(ListRemovalSteps(paths));

    EXPECT_FALSE(fs::exists(data / "kio"));
    // nemo/actions still holds this file and stays, and so nemo is not empty either and stays with
    // it, although both are recorded.
    EXPECT_EQ(ReadFile(data / "nemo/actions/mine.nemo_action"), "mine");
    EXPECT_TRUE(fs::is_directory(data / "file-manager/actions"));   // there before the installation
}
