// The Unpacker's window on Windows: dialog template 102 run modally, a thin translation of the
// controls' messages into the shared rules (UnpackerRules, JobReport, BrowserAdPagePanel) and of the
// extraction engine's reports into the controls. Window code only (it brings <windows.h>).
#pragma once

#include "platform/win32/Native.h"
#include "unpacker/BrowserAdPagePanel.h"
#include "unpacker/UnpackEngine.h"
#include "unpacker/UnpackJob.h"
#include "unpacker/UnpackerRules.h"
#include "unpacker/WindowQueue.h"

#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zubri::win32 {

// What the window is told from outside: the build's settings and, for tests, answers in place of a
// person (as the Qt window's tests script its desktop).
struct UnpackerWindowSettings {
    std::string serverBase;     // scheme and host of the product web server
    std::string fallbackPage;   // the local page gg.htm beside the program, a path with "/"

    // When set, message boxes are not shown: their texts (the end-of-job message included) go here.
    std::function<void(const std::string&)> answerMessage;
    // When set, the file and folder choosers are not shown: they answer with these paths (with "/";
    // none: cancelled; the folder chooser takes the first).
    std::optional<std::vector<std::string>> chooserAnswer;
    // When set, folders and web addresses are handed here instead of to the shell.
    std::function<void(const std::string&)> openInShell;
    // When set, the window closes (cancelling its job) once a progress report at or above this
    // percentage has been applied, while the worker still waits for it.
    std::optional<int32_t> closeAtPercent;
    // Files of an archive decoded at once (the job's decoders); 0: one per processor. With 1 every
    // entry is decoded on the job's worker, so a report the window holds up holds the whole job.
    unsigned decoders = 0;

    // The build's server address and gg.htm beside the program.
    static UnpackerWindowSettings Default();
};

class UnpackerWindow final : public IUnpackObserver {
public:
    // startArchives: extracted a second after the window opens (one: mode 5, several: mode 7, or the
    // new-folder modes with newFolder).
    UnpackerWindow(HINSTANCE instance, std::vector<std::string> startArchives, bool newFolder,
                   UnpackerWindowSettings settings);
    ~UnpackerWindow() override;

    // Runs the window until it closes.
    void Run();

    BrowserAdPagePanel& AdPanel() { return *panel_; }
    bool HasBrowserControl() const { return browser_ != nullptr; }
    bool IsJobRunning() const { return state_.Running(); }

    // IUnpackObserver: OnStartRefused and OnJobStarted on the window's thread, the others on the
    // worker's; each returns once applied, or at once after closing.
    void OnStartRefused(const std::string& message) override;
    void OnJobStarted() override;
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) override;
    void OnJobEnded(const UnpackResult& result) override;
    void OnEntryStarted(const std::string& name) override;
    void OnBytesDone(uint64_t done, uint64_t total) override;

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnInitDialog();
    void FitOnScreen();
    void CreateBrowser();
    void OnCommand(int id, int code);
    void OnAutoStart();
    void RunCommand(ExtractCommand command);
    std::vector<std::string> ChooseArchives();
    std::string ChooseFolder();
    void OnDropFiles(HDROP drop);
    void StartJob();
    void EnableCommands(bool enable);
    bool CommandsEnabled() const;
    void ShowPercent(int32_t percent);
    void ShowMessage(const std::string& text, UINT icon = MB_ICONEXCLAMATION);
    void ShowJobReport(const JobReport& report);
    void OpenFolder(const std::string& folder);
    void OpenAddress(const std::string& address);
    void ApplyJobEnded(const UnpackResult& result);
    void Close();
    void ShutDown();

    HINSTANCE instance_;
    UnpackerWindowSettings settings_;
    HWND window_ = nullptr;
    UnpackJob job_;
    UnpackRunner runner_;
    UnpackJobState state_;
    std::unique_ptr<WindowQueue> queue_;
    std::unique_ptr<BrowserAdPagePanel> panel_;
    std::unique_ptr<IBrowserControl, void (*)(IBrowserControl*)> browser_{nullptr, nullptr};
    HFONT linkFont_ = nullptr;
    int startedBy_ = 0;          // the command of the running job; the focus goes back to it
    bool shutDown_ = false;
    bool comReady_ = false;
    uint64_t lastDetail_ = 0;    // GetTickCount64 of the last detail line shown
};

} // namespace zubri::win32
