// What both Unpacker windows (Qt on Linux, Win32 on Windows) share: their texts, the rules of the four
// extraction commands, which dropped files and folder entries are archives, and the job's state from
// its start to what the window shows at its end. Plain C++: the windows only translate.
#pragma once

#include "packer/ProgressEstimate.h"
#include "unpacker/JobReport.h"
#include "unpacker/UnpackJob.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubri {

inline constexpr const char* kCaption = "Zubri压缩打包软件(V1.6),打包分享有收益,期待您的支持...";
inline constexpr const char* kChooseFilesText = "请选择文件!";
inline constexpr const char* kOnlyArchivesDroppedText = "只能拖放Zubri压缩包(*.zub)到这里。以下各项不是, 没有解压任何文件:";
inline constexpr const char* kChooseArchivesTitle = "选择要解压的文件";
inline constexpr const char* kArchiveFilterLabel = "Zubri压缩打包软件(*.zub)";
inline constexpr const char* kChooseFolderTitle = "选择要压缩的文件夹";
inline constexpr const char* kProgressLabelText = "解包进度:";
inline constexpr const char* kAboutMenuText = "关于 Unpacker(&A)...";
// The program's name for the system, and for the user: the caption of its message boxes.
inline constexpr const char* kProgramName = "Unpacker";
inline constexpr const char* kMessageCaption = "Zubri解压";
inline constexpr const char* kOpenFolderText = "打开文件夹";
// The template's font and size in dialog units.
inline constexpr const char* kTemplateFontFamily = "MS Shell Dlg";
inline constexpr int kTemplateFontPointSize = 8;
inline constexpr int kTemplateWidth = 664;
inline constexpr int kTemplateHeight = 432;

// The four extraction commands below the browser.
enum class ExtractCommand {
    Files,                // "解压文件": chosen archives, each into the folder that holds it
    FilesToNewFolders,    // "解压文件到新目录": chosen archives, each into a new folder named after it
    Folder,               // "解压文件夹内每个文件": every archive of a chosen folder, in place
    FolderToNewFolders,   // "解压文件夹内每个文件到新目录": every archive of a chosen folder, into new folders
};
inline constexpr ExtractCommand kExtractCommands[] = {ExtractCommand::Files, ExtractCommand::FilesToNewFolders,
                                                      ExtractCommand::Folder, ExtractCommand::FolderToNewFolders};

struct ExtractCommandRule {
    const char* text;        // the button's text
    bool fromFolder;         // the archives of a chosen folder, else the chosen archives
    int32_t modeForOne;
    int32_t modeForMany;
};
ExtractCommandRule RuleOf(ExtractCommand command);
// The job's mode for this many archives; kModeNone for none (the window then says kChooseFilesText).
int32_t ModeFor(ExtractCommand command, size_t archiveCount);

// Names the folder commands take: ".zub" anywhere in the name, exactly so, and no leading dot.
bool IsListedArchiveName(const std::string& name);
// The archives of a folder as the folder commands take them, in listing order; none when the folder
// cannot be listed. folder: a path with "/" between components.
std::vector<std::string> ArchivesInFolder(const std::string& folder);

// What a drop may bring: a regular file named *.zub (in any case), as a file manager shows them.
bool IsDroppableArchiveName(const std::string& name);
// The message for a drop that held other items than archives; nothing of the drop is extracted.
std::string DropRefusedMessage(const std::vector<std::string>& refused);

// Where each archive of a job is extracted: the folder that holds it, or in the new-folder modes the
// folder named after it beside it.
std::vector<ArchiveTarget> TargetsOf(const UnpackJob& job);

// The percentage text beside the bar: "42%".
std::string PercentText(int32_t percent);

// One job as the window sees it, from OnJobStarted to its end. The window feeds it the engine's
// reports (on the window's thread) and shows what it answers.
class UnpackJobState {
public:
    using Clock = std::chrono::steady_clock;

    // What the window does when the job has ended.
    struct End {
        JobReport report;
        int32_t barPercent = 0;       // how far the job got, never full when it is not complete
        std::string folderToOpen;     // shown in the file manager; empty: none
    };

    void Started(const UnpackJob& job, Clock::time_point now);
    void Progress(int32_t percent) { lastProgress_ = percent; }
    // Only the job's first completion report counts: later ones (entries after the last decoded
    // bytes) must not open the folder again, nor open it for a job from the command line.
    void Completed(bool openFolder, const std::string& folder);
    // The job's first completion report asked for its folder to be opened.
    bool WantsFolderOpened() const { return completionSeen_ && openFolderAtEnd_; }
    // folderCanBeShown: there is a file manager to show it in; where there is none, the message
    // says where the files are instead.
    End Ended(const UnpackResult& result, bool folderCanBeShown);

    // The detail line: "正在解压 photos/a.jpg   速度 3.2 MB/s   剩余 0:42", speed and time left
    // once they can be told.
    void EntryStarted(const std::string& name) { currentEntry_ = name; }
    void BytesDone(uint64_t done, uint64_t total, Clock::time_point now);
    std::string DetailText() const;

    bool Running() const { return running_; }
    const std::vector<ArchiveTarget>& Targets() const { return targets_; }

private:
    bool running_ = false;
    bool completionSeen_ = false;
    bool openFolderAtEnd_ = false;
    int32_t lastProgress_ = 0;     // the job's last percentage below its total
    std::string completedFolder_;
    std::vector<ArchiveTarget> targets_;
    std::string currentEntry_;
    ProgressEstimate estimate_;
};

} // namespace zubri
