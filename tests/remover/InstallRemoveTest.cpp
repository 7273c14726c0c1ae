// The installation for one user and its removal by the installed Remover, run as a process: each test
// installs into a temporary prefix with a temporary HOME and XDG folders, then lets the Remover answer
// unattended (ZUBRI_REMOVER_PRESS) and looks at what is left.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// ExpectFarewell looks for this line directly followed by the text below;
// KeepAndClosingRemoveNothing looks for the caption alone and expects it to be absent.
const std::string kFarewellCaption = "卸载完成";
const std::string kFarewellText = "卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!";
// The id by which mimeapps.list and the desktop caches name the entry 解压.desktop in the menu
// folder. An entry in a subfolder of applications is named by its path with "/" turned into "-",
// so the name of the subfolder comes first.
const std::string kOurDesktopId = "Zubri压缩打包-解压.desktop";

// Creates the parent folders, replaces what the file held, and sets the mode when one is given.
// The default perms::none means "leave the mode to the umask", so mode 0 cannot be asked for.
void WriteFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::none) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the text is written out and
    // the file closed before the mode changes or the caller runs the file.
    std::ofstream(path, std::ios::binary) << text;
    if (perms != fs::perms::none) fs::permissions(path, perms);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at the name itself, not through a link. A link left behind whose target was deleted, such
// as bin/zub after the program has gone, counts as existing; fs::exists alone would report it as
// gone.
bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// Searches the folders of the test's own PATH in order and returns the full path of the first
// match, or "" when there is none. Sandbox::Environment passes the same PATH on, so a tool found
// here is also found by the programs run in the sandbox, and checks that depend on it can be left
// out where it is missing.
std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

struct RunResult {
    // Keeps -1 when the process could not be started. This cannot be mistaken for a real end,
    // which gives 0 to 255 for an exit or 128 plus the signal number.
    int exitCode = -1;
    std::string output;   // stdout and stderr
};

// Starts the command with exactly the given environment, waits for it, and returns its exit code
// and what it wrote. posix_spawn does not search PATH, so command[0] must be a path to the
// program, and command must not be empty.
RunResult Run(const std::vector<std::string>& command, const std::vector<std::string>& environment,
              const fs::path& outputFile) {
    // Both arrays only borrow the characters of the caller's strings, which must stay unchanged
    // until the process is started. The const_cast is there for the char* const[] parameters of
    // posix_spawn, which does not write to the strings.
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of each array by a null pointer, so neither array may go without
    // it.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added. Standard input is empty, so
    // a program that asks a question reads end of file instead of waiting. Standard error is
    // duplicated after standard output is opened; the other way round it would still go to the
    // test's own output. O_TRUNC drops the output of the run before, since the sandbox uses one
    // output file for all its runs.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    RunResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A process ended by a signal has no exit status, so it is reported the way shells do:
        // signal 9 gives 128 + 9 = 137. A crash therefore cannot pass for exit code 0.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = ReadFile(outputFile);
    return result;
}

// Every file (with its content), link and folder below the given roots.
using Snapshot = std::map<std::string, std::string>;

// Two snapshots are equal when the same paths exist with the same kind and content; modes and
// times are not compared. Roots may lie inside each other, as the data folder does below HOME
// without explicit XDG folders, because the map keeps one entry for each path.
Snapshot TakeSnapshot(const std::vector<fs::path>& roots) {
    Snapshot snapshot;
    for (const fs::path& root : roots) {
        // The directory iterator throws on a missing folder, and a root may rightly be missing.
        // The root itself gets no entry, so a missing root and an empty one look the same.
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string key = entry.path().string();
            // Links are asked for first because is_directory follows them: a link to a folder
            // would otherwise be recorded as a folder. The target is stored as text, so a dangling
            // link is recorded too.
            if (entry.is_symlink()) snapshot[key] = "link " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory()) snapshot[key] = "folder";
            else snapshot[key] = ReadFile(entry.path());
        }
    }
    return snapshot;
}

// A temporary prefix, HOME and XDG folders, and the commands run with them.
class Sandbox {
public:
    // With explicitXdgFolders the data and config folders lie beside HOME and are named in the
    // environment. Without it they are the standard defaults below HOME and the variables are left
    // out, so the programs have to find the defaults themselves.
    explicit Sandbox(bool explicitXdgFolders) : explicitXdg_(explicitXdgFolders) {
        // mkdtemp writes the final name over the six X, so it needs a string it may change. Each
        // Sandbox gets a folder of its own, and tests can run side by side.
        std::string pattern = (fs::temp_directory_path() / "zubri-install-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        home_ = root_ / "home";
        data_ = explicitXdg_ ? root_ / "xdg-data" : home_ / ".local/share";
        config_ = explicitXdg_ ? root_ / "xdg-config" : home_ / ".config";
        // The prefix, data and config folders are left uncreated on purpose: the installation has
        // to make them, or a test puts its own files there first. Otherwise the removal tests
        // could not tell which folders the installation made.
        for (const fs::path& folder : {home_, root_ / "cache", root_ / "runtime"}) fs::create_directories(folder);
        // The XDG base directory specification asks for mode 0700 on the runtime folder, and
        // owner_all sets exactly that.
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
    }
    // The object owns the whole tree, and the helpers take it by const reference: a copy's
    // destructor would delete the folders the original still uses.
    ~Sandbox() { fs::remove_all(root_); }

    const fs::path& Root() const { return root_; }
    const fs::path& Home() const { return home_; }
    const fs::path& Data() const { return data_; }
    const fs::path& Config() const { return config_; }
    fs::path Prefix() const { return root_ / "prefix"; }
    fs::path ProgramFolder() const { return Prefix() / "lib/zubri"; }
    fs::path MenuFolder() const { return data_ / "applications/Zubri压缩打包"; }
    fs::path MimeApps() const { return config_ / "mimeapps.list"; }
    // The folders a snapshot covers. The cache and runtime folders, output.txt and the opened-by
    // files lie outside them, so what a run writes there does not count as a change.
    std::vector<fs::path> UserFolders() const { return {Prefix(), home_, data_, config_}; }

    // The complete environment of a child process: apart from PATH nothing is inherited, so
    // neither the tester's HOME and XDG settings nor a running desktop session reach the programs.
    // The offscreen platform lets Qt programs run without a display. Entries in extra have the
    // form NAME=value.
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        const char* path = std::getenv("PATH");
        std::vector<std::string> environment = {
            "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + home_.string(),
            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
            "QT_QPA_PLATFORM=offscreen",
            "LANG=C.UTF-8",
        };
        if (explicitXdg_) {
            environment.push_back("XDG_DATA_HOME=" + data_.string());
            environment.push_back("XDG_CONFIG_HOME=" + config_.string());
        }
        environment.insert(environment.end(), extra.begin(), extra.end());
        return environment;
    }

    RunResult Run(const std::vector<std::string>& command, const std::vector<std::string>& extra = {}) const {
        // The leading :: is needed because the member of the same name hides the free function.
        return ::Run(command, Environment(extra), root_ / "output.txt");
    }

    // cmake --install, then stand-ins for the two windows: a test never starts the real ones, and a build
    // without them still gets the complete installation, menu entries and association included.
    void Install() const {
        const RunResult install = Run({ZUBRI_CMAKE_COMMAND, "--install", ZUBRI_BUILD_DIR, "--prefix", Prefix().string()});
        // A failed ASSERT_EQ returns from the function it stands in, so that function must be
        // void. It ends Install, not the test that called it.
        ASSERT_EQ(install.exitCode, 0) << install.output;
        bool windowsInstalled = true;
        for (const char* program : {"Packer", "Unpacker"}) {
            windowsInstalled = windowsInstalled && Exists(ProgramFolder() / program);
            WriteFile(ProgramFolder() / program,
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root_ / "opened-by-").string() + program + "'\n",
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        }
        if (windowsInstalled) return;
        // The arguments go to cmake without a shell, so the semicolons reach it as the separators
        // of a CMake list. The -D options have to stand before -P, or the script would not see
        // them.
        const RunResult forUser = Run({ZUBRI_CMAKE_COMMAND,
                                       "-DZUBRI_PACKAGING_DIR=" ZUBRI_PACKAGING_DIR,
                                       "-DZUBRI_STAGING_DIR=" + (root_ / "staging").string(),
                                       "-DZUBRI_PROGRAM_FOLDER=" + ProgramFolder().string(),
                                       "-DZUBRI_PROGRAMS=Packer;Unpacker;Remover;zub",
                                       "-DZUBRI_SET_DEFAULT_APPLICATION=" ZUBRI_SET_DEFAULT_APPLICATION,
                                       "-P", ZUBRI_PACKAGING_DIR "/InstallForUser.cmake"});
        ASSERT_EQ(forUser.exitCode, 0) << forUser.output;
    }

    // Runs the installed copy, not the one in the build folder, because the program folder is
    // found from where the Remover lies. The removal tests press "302"; "301" and "close" are the
    // answers that leave everything in place.
    RunResult RunRemover(const std::string& press) const {
        return Run({(ProgramFolder() / "Remover").string()}, {"ZUBRI_REMOVER_PRESS=" + press});
    }

private:
    bool explicitXdg_;
    fs::path root_, home_, data_, config_;
};

const char* const kMenuEntries[] = {"卸载.desktop", "压缩.desktop", "解压.desktop"};
// gg.htm is missing from this list because it is installed only when the packaging folder has it;
// the tests check it separately.
const char* const kProgramFiles[] = {"Packer", "Unpacker", "Remover", "zub", "zub.svg"};

// The files with fixed names that make .zub a known type with its icons. What update-mime-database
// generates from the first one is not among them and is checked on its own.
std::vector<fs::path> AssociationFiles(const Sandbox& sandbox) {
    return {sandbox.Data() / "mime/packages/zubri-zub.xml",
            sandbox.Data() / "icons/hicolor/scalable/apps/zubri.svg",
            sandbox.Data() / "icons/hicolor/scalable/mimetypes/application-x-zub.svg"};
}

bool HasGgPage() { return fs::exists(fs::path(ZUBRI_PACKAGING_DIR) / "gg.htm"); }

// Checks files, not folders: a folder may rightly stay because the user's own files are in it, so
// each test checks the folders itself. EXPECT instead of ASSERT lets one run report all that was
// left behind.
void ExpectUninstalled(const Sandbox& sandbox) {
    for (const char* entry : kMenuEntries) EXPECT_FALSE(Exists(sandbox.MenuFolder() / entry)) << entry;
    for (const char* file : kProgramFiles) EXPECT_FALSE(Exists(sandbox.ProgramFolder() / file)) << file;
    EXPECT_FALSE(Exists(sandbox.ProgramFolder() / "gg.htm"));
    for (const fs::path& file : AssociationFiles(sandbox)) EXPECT_FALSE(Exists(file)) << file;
    // A missing mimeapps.list passes as well, since ReadFile then gives "".
    EXPECT_EQ(ReadFile(sandbox.MimeApps()).find(kOurDesktopId), std::string::npos);
    if (!FindTool("update-mime-database").empty()) {
        EXPECT_FALSE(Exists(sandbox.Data() / "mime/application/x-zub.xml"));   // the generated type is gone too
    }
    // mimeinfo.cache lists the desktop ids for each type. It still names our entry until the tool
    // has run again after the menu entry was deleted, so this checks that the Remover refreshes
    // it.
    if (!FindTool("update-desktop-database").empty()) {
        EXPECT_EQ(ReadFile(sandbox.Data() / "applications/mimeinfo.cache").find(kOurDesktopId), std::string::npos);
    }
    // These lie below the prefix but outside lib/zubri, so they are gone only if the Remover
    // worked out the prefix from its own folder.
    for (const char* file : {"bin/zub", "share/man/man1/zub.1.gz", "share/man/man1/Unpacker.1.gz",
                             "share/bash-completion/completions/zub"})
        EXPECT_FALSE(Exists(sandbox.Prefix() / file)) << file;
    // One file for each file manager folder, as a sample of the entries installed there.
    for (const char* file : {"kio/servicemenus/zubri-extract.desktop", "nemo/actions/zubri-compress.nemo_action",
                             "file-manager/actions/zubri-extract-here.desktop"})
        EXPECT_FALSE(Exists(sandbox.Data() / file)) << file;
}

// The empty folders below root, each as a path relative to it.
std::vector<std::string> EmptyFolders(const fs::path& root) {
    // Reports the innermost empty folders: a folder holding nothing but an empty folder is not
    // empty itself. Root is not reported and has to exist. Links to folders are left out, and
    // sorting makes the result independent of the order in which the file system lists its
    // entries.
    std::vector<std::string> empty;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink() && fs::is_empty(entry.path()))
            empty.push_back(fs::relative(entry.path(), root).string());
    std::sort(empty.begin(), empty.end());
    return empty;
}

// The caption and the text must follow each other on two lines, but anything may stand before or
// after them, because the output also holds standard error.
void ExpectFarewell(const RunResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(kFarewellCaption + "\n" + kFarewellText + "\n"), std::string::npos) << run.output;
}

} // namespace

TEST(Installation, ProgramsMenuEntriesAndTheZubAssociationForTheUser) {
    Sandbox sandbox(true);
    // Written before the installation, so that it has to edit a file in which the user has already
    // chosen another program for .zub.
    WriteFile(sandbox.MimeApps(), "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-zub=other.desktop\n");
    sandbox.Install();

    for (const char* file : kProgramFiles) EXPECT_TRUE(Exists(sandbox.ProgramFolder() / file)) << file;
    // Compares both ways: the page must be installed if the packaging folder has it and must be
    // absent if not.
    EXPECT_EQ(Exists(sandbox.ProgramFolder() / "gg.htm"), HasGgPage());

    const std::string folder = sandbox.ProgramFolder().string();
    // Each expected text ends in a line break, so anything after the program or %F fails too.
    // Packer and Unpacker take files, hence %F; the Remover takes none.
    const std::map<std::string, std::string> execLines = {
        // A path without reserved characters is not quoted: xdg-open would take the quotes as part of it.
        {"卸载.desktop", "Exec=" + folder + "/Remover\n"},
        {"压缩.desktop", "Exec=" + folder + "/Packer %F\n"},
        {"解压.desktop", "Exec=" + folder + "/Unpacker %F\n"},
    };
    const std::string validate = FindTool("desktop-file-validate");
    for (const auto& [entry, exec] : execLines) {
        const std::string text = ReadFile(sandbox.MenuFolder() / entry);
        EXPECT_NE(text.find(exec), std::string::npos) << entry << ":\n" << text;
        if (!validate.empty()) {
            const RunResult check = sandbox.Run({validate, (sandbox.MenuFolder() / entry).string()});
            EXPECT_EQ(check.exitCode, 0) << entry << ": " << check.output;
        }
    }
    EXPECT_NE(ReadFile(sandbox.MenuFolder() / "解压.desktop").find("MimeType=application/x-zub;\n"), std::string::npos);
    for (const fs::path& file : AssociationFiles(sandbox)) EXPECT_TRUE(Exists(file)) << file;
    // Compares the whole file: our id goes in front of the user's other.desktop on the same line,
    // no semicolon is added after it, and the text/plain line stays as it was.
    EXPECT_EQ(ReadFile(sandbox.MimeApps()), "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-zub=" +
                                                kOurDesktopId + ";other.desktop\n");

    // What a file manager does with a .zub file, asked of GIO: the type by name and by content, the
    // default application, and opening it starts the Unpacker with the archive's path.
    const std::string gio = FindTool("gio");
    // GTEST_SKIP leaves the test here, so the checks that need no gio stand above it and have
    // already run.
    if (gio.empty()) GTEST_SKIP() << "gio is not installed: the file manager's view is not checked";
    const fs::path archive = sandbox.Home() / "docs.zub";
    WriteFile(sandbox.Home() / "docs/a.txt", "hello");
    const RunResult pack = sandbox.Run({(sandbox.ProgramFolder() / "zub").string(), "pack", "-o", archive.string(),
                                        (sandbox.Home() / "docs").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.output;
    // The copy has no .zub in its name, so its type can come from the content alone, while
    // docs.zub can also be recognised by its name.
    fs::copy_file(archive, sandbox.Home() / "renamed.bin");
    for (const fs::path& file : {archive, sandbox.Home() / "renamed.bin"}) {
        const RunResult type = sandbox.Run({gio, "info", "-a", "standard::content-type", file.string()});
        EXPECT_NE(type.output.find("standard::content-type: application/x-zub"), std::string::npos) << type.output;
    }
    const RunResult mime = sandbox.Run({gio, "mime", "application/x-zub"});
    // The curly quotes are those gio prints in a UTF-8 locale, which LANG in the sandbox's
    // environment provides.
    EXPECT_NE(mime.output.find("“application/x-zub”: " + kOurDesktopId), std::string::npos) << mime.output;

    const RunResult open = sandbox.Run({gio, "open", archive.string()});
    EXPECT_EQ(open.exitCode, 0) << open.output;
    const fs::path opened = sandbox.Root() / "opened-by-Unpacker";
    // gio starts the stand-in Unpacker without waiting for it: wait until it has written what it was given.
    for (int i = 0; i < 600 && ReadFile(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(opened), archive.string() + "\n");
}

TEST(Removal, TakesEverythingItInstalledAndLeavesTheUsersOwnThings) {
    Sandbox sandbox(true);
    // Has a comment, an empty line, a second section and a closing semicolon, so the comparison
    // byte for byte at the end notices an edit that tidies up the file.
    const std::string userMimeApps = "# my associations\n[Default Applications]\ntext/plain=gedit.desktop\n"
                                     "application/x-zub=other.desktop;\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    WriteFile(sandbox.MimeApps(), userMimeApps);
    // A type of the user's own beside ours. After the removal its generated x-mine.xml shows that
    // the type database was rebuilt and not simply deleted.
    WriteFile(sandbox.Data() / "mime/packages/user.xml",
              "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
              "<mime-type type=\"text/x-mine\"><glob pattern=\"*.mine\"/></mime-type></mime-info>\n");
    WriteFile(sandbox.Data() / "icons/hicolor/scalable/apps/mine.svg", "<svg/>");
    fs::create_directories(sandbox.Data() / "nemo/actions");   // there before, empty: it stays
    sandbox.Install();
    // Checked here because the later check that these files are gone would prove nothing if they
    // had never been installed.
    for (const char* file : {"kio/servicemenus/zubri-extract.desktop", "nemo/actions/zubri-compress.nemo_action",
                             "file-manager/actions/zubri-extract-here.desktop"})
        EXPECT_TRUE(Exists(sandbox.Data() / file)) << file;
    EXPECT_TRUE(fs::is_symlink(sandbox.Prefix() / "bin/zub"));
    EXPECT_TRUE(Exists(sandbox.Prefix() / "share/man/man1/zub.1.gz"));

    // The user's own things in and beside the product's folders, archives made with the product among them.
    WriteFile(sandbox.Home() / "docs/a.txt", "hello");
    const RunResult pack = sandbox.Run({(sandbox.ProgramFolder() / "zub").string(), "pack", "-o",
                                        (sandbox.Home() / "docs.zub").string(), (sandbox.Home() / "docs").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.output;
    // Archives and notes inside the program folder: the removal has to go by its list of names and
    // must not delete the folder as a whole.
    fs::copy_file(sandbox.Home() / "docs.zub", sandbox.ProgramFolder() / "kept.zub");
    WriteFile(sandbox.ProgramFolder() / "notes.txt", "mine");
    WriteFile(sandbox.MenuFolder() / "editor.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n");
    const std::vector<fs::path> usersOwn = {
        sandbox.Home() / "docs.zub", sandbox.Home() / "docs/a.txt", sandbox.ProgramFolder() / "kept.zub",
        sandbox.ProgramFolder() / "notes.txt", sandbox.MenuFolder() / "editor.desktop",
        sandbox.Data() / "mime/packages/user.xml", sandbox.Data() / "icons/hicolor/scalable/apps/mine.svg"};
    // Read after the installation and before the removal, because the bytes of the archives are
    // not known beforehand. A file the Remover deleted would read as "" and differ from what is
    // stored here.
    std::map<fs::path, std::string> before;
    for (const fs::path& file : usersOwn) before[file] = ReadFile(file);

    ExpectFarewell(sandbox.RunRemover("302"));
    ExpectUninstalled(sandbox);
    for (const fs::path& file : usersOwn) EXPECT_EQ(ReadFile(file), before[file]) << file;
    EXPECT_EQ(ReadFile(sandbox.MimeApps()), userMimeApps);   // the user's file, byte for byte
    // The installation put a file here but did not make the folder, so it stays although it is
    // empty again.
    EXPECT_TRUE(fs::is_directory(sandbox.Data() / "nemo/actions"));
    EXPECT_FALSE(Exists(sandbox.Data() / "kio"));             // made by the installation, empty again
    if (!FindTool("update-mime-database").empty()) {
        EXPECT_TRUE(Exists(sandbox.Data() / "mime/text/x-mine.xml"));
    }

    // A second Remover in the folder that stayed finds nothing more to remove and still says farewell.
    const Snapshot afterFirst = TakeSnapshot(sandbox.UserFolders());
    // The first run deleted the Remover itself, so a fresh one is copied in. copy_file fails if
    // the target exists, and the folder is still there because of the user's files in it.
    fs::copy_file(ZUBRI_BUILT_REMOVER, sandbox.ProgramFolder() / "Remover");
    ExpectFarewell(sandbox.RunRemover("302"));
    // The first snapshot was taken before the copy, so equality also means that the second Remover
    // deleted itself.
    EXPECT_EQ(TakeSnapshot(sandbox.UserFolders()), afterFirst);
}

// The counterpart of the test above: no user files lie in the way, so the folders have to go as
// well as the files.
TEST(Removal, OfAPlainInstallationLeavesNoFolderOfItsOwn) {
    Sandbox sandbox(false);   // the XDG folders by their defaults below HOME
    sandbox.Install();
    sandbox.Install();   // installed again over itself: the folders the first one made stay recorded
    ASSERT_TRUE(Exists(sandbox.MenuFolder() / "卸载.desktop"));
    // Spells out the default data folder instead of using Data(), so the test does not depend on
    // the sandbox's own idea of the default.
    ASSERT_TRUE(Exists(sandbox.Home() / ".local/share/mime/packages/zubri-zub.xml"));

    ExpectFarewell(sandbox.RunRemover("302"));
    ExpectUninstalled(sandbox);
    EXPECT_FALSE(Exists(sandbox.MenuFolder()));
    EXPECT_FALSE(Exists(sandbox.ProgramFolder()));
    // Every folder the installation made and left empty is gone, the prefix it made included; the folders
    // that stay hold what the desktop's cache tools wrote.
    EXPECT_FALSE(Exists(sandbox.Prefix()));
    // mime and applications are not in the list, because the cache files of the desktop tools may
    // keep them.
    for (const char* folder : {"icons/hicolor/scalable/apps", "icons/hicolor/scalable/mimetypes", "icons",
                               "mime/application", "mime/packages", "kio", "nemo", "file-manager", "nautilus-python"})
        EXPECT_FALSE(Exists(sandbox.Data() / folder)) << folder;
    // Data and config lie below HOME in this sandbox, so this one search covers them as well.
    EXPECT_EQ(EmptyFolders(sandbox.Home()), std::vector<std::string>{});
}

TEST(Removal, KeepAndClosingRemoveNothing) {
    Sandbox sandbox(true);
    sandbox.Install();
    const Snapshot installed = TakeSnapshot(sandbox.UserFolders());
    // Without this an installation that failed would give two empty snapshots, and their equality
    // would prove nothing.
    ASSERT_TRUE(installed.count((sandbox.MenuFolder() / "卸载.desktop").string()));
    // Both answers are tried on the same installation; the second run starts from what the first
    // left untouched.
    for (const char* press : {"301", "close"}) {
        const RunResult run = sandbox.RunRemover(press);
        EXPECT_EQ(run.exitCode, 0) << press << ": " << run.output;
        EXPECT_EQ(run.output.find(kFarewellCaption), std::string::npos) << press;
        EXPECT_EQ(TakeSnapshot(sandbox.UserFolders()), installed) << press;
    }
}
