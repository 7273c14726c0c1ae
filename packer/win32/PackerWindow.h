// The Packer's Win32 window (template 102 of Packer.rc): the same commands, reports, messages and
// mended faults as the Qt window (packer/PackerDlg), over the same packing engine and the same shared
// rules (packer/PackerCommands.h, packer/PackResultText.h).
#pragma once

#include "packer/PackEngine.h"
#include "packer/PackJob.h"
#include "packer/PackerCommands.h"
#include "packer/win32/PackerWindowServices.h"

#include <shellapi.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zubri::win32packer {

class PackerWindow final : public IPackObserver {
public:
    explicit PackerWindow(const Services& services);
    ~PackerWindow() override;

    // The program: the window runs modally until it is closed.
    void RunModal(HINSTANCE module, const std::vector<std::string>& items = {});
    // The tests: the window is shown and the caller handles its messages; Closed() tells its end.
    HWND Show(HINSTANCE module);
    bool Closed() const { return closed_; }
    HWND Handle() const { return window_; }

    const PackJob& Job() const { return job_; }
    bool IsJobRunning() const { return runner_.Running(); }
    bool IsJobActive() const { return jobActive_; }   // until the job's end has been handled
    // Jobs whose end the window has handled, and the last one's result.
    int JobsHandled() const { return jobsHandled_; }
    const PackResult& LastResult() const { return lastResult_; }
    // Packs items named outside the window (the command line, a drop) as "压缩文件" packs chosen files.
    void PackItems(const std::vector<std::string>& paths);
    // Stops the running job; the window stays and says "已取消".
    void CancelJob();

    // Packing engine reports, made on the worker's threads and applied on the window's thread.
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent) override;
    bool ConfirmOverwrite(const std::string& text, const std::string& caption) override;
    bool ConfirmReplaceArchives(const std::vector<std::string>& existing) override;
    void OnJobFinished(const PackResult& result) override;
    void OnEntryStarted(const std::string& path) override;
    void OnBytesDone(uint64_t done, uint64_t total) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int notification);
    void OnDropFiles(HDROP drop);

    void OnPackFiles();
    void OnPackFolder();
    void OnPackEachItem();
    bool RunSaveChooser();
    void StartJob(int starterId);
    void ShowProgress(int percent, const std::string& text);
    void ShowDetail(bool force);
    void SetDetail(const std::string& text);
    void HandleJobFinished(const PackResult& result, int32_t mode, const std::string& outputPath,
                           const std::string& baseFolder);
    void SetStartButtonsEnabled(bool enabled);
    void CloseWindow(INT_PTR code);
    void WaitForWorker();

    // Runs work on the window's thread: later (Post) or while the caller waits (Send).
    void Post(std::function<void()> work, UINT message);
    void Send(const std::function<void()>& work);

    Services services_;
    PackJob job_;
    PackRunner runner_;
    PackResult lastResult_;
    HWND window_ = nullptr;
    bool modal_ = false;
    bool closed_ = false;
    bool closing_ = false;
    bool jobActive_ = false;
    int jobsHandled_ = 0;
    int jobStarter_ = 0;
    std::vector<std::string> startItems_;

    PackingStatus status_;
    std::string runningOutputPath_;
    HFONT linkFont_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

} // namespace zubri::win32packer
