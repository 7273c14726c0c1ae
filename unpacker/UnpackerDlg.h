// The Unpacker's one window: the ad page browser above, the progress bar, the four extraction
// commands and the home page link below. It fills the extraction job from the user's choice, starts
// it through the engine and shows the engine's reports.
#pragma once

#include "unpacker/ReportRelay.h"
#include "unpacker/UnpackJob.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zubri {

class CAdPagePanel;
class CExplorer1;
class IUnpackEngineAccess;
class IUnpackerDesktop;

struct CUnpackerSettings {
    QString serverBase;     // scheme and host of the product web server: home page and ad pages
    QString fallbackPage;   // full path of the local page shown when the server cannot be reached

    // The build's server address and gg.htm in the folder of the running program.
    static CUnpackerSettings Default();
};

// Control numbers, also the widgets' object names ("control1002").
enum UnpackerControl : int {
    kControlOk = 1,
    kControlCancel = 2,
    kControlBrowser = 1000,
    kControlExtractFilesToNewFolders = 1001,
    kControlExtractFiles = 1002,
    kControlExtractFolder = 1003,
    kControlExtractFolderToNewFolders = 1004,
    kControlProgress = 1007,
    kControlPercent = 1008,
    kControlHomePage = 1010,
};
QString ControlName(int control);

inline constexpr const char* kCaption = "Zubri压缩打包软件(V1.6),打包分享有收益,期待您的支持...";
inline constexpr const char* kCompleteText = "解包完成";
inline constexpr const char* kIncompleteText = "解包未完成";
inline constexpr const char* kChooseFilesText = "请选择文件!";

// Whether a job extracted everything it was given. Files that existed already and were left as they
// were do not count against it.
bool JobExtractedEverything(const CUnpackResult& result);
// The message that names what a job did not extract.
QString IncompleteJobMessage(const CUnpackResult& result);

class CUnpackerDlg : public QDialog, public IUnpackObserver {
    Q_OBJECT
public:
    // commandLine: the whole command line as the command-line rule reads it (see CommandLine.h).
    CUnpackerDlg(const std::string& commandLine, const CUnpackerSettings& settings, IUnpackerDesktop& desktop,
                 IUnpackEngineAccess& engine, QWidget* parent = nullptr);
    ~CUnpackerDlg() override;

    // IUnpackObserver: called on the worker thread (OnStartRefused and OnJobStarted on the window's
    // own), applied on the window's thread; each returns once applied, or at once after closing.
    void OnStartRefused(const std::string& message) override;
    void OnJobStarted() override;
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) override;
    void OnJobEnded(const CUnpackResult& result) override;

    // Closing, by Enter (command 1), Esc or the close box (command 2), even while a job runs: the job
    // is cancelled, its unfinished file removed, and the window closes once its worker has ended.
    void accept() override;
    void reject() override;

    const CUnpackJob& Job() const { return job_; }
    CUnpackJob& Job() { return job_; }
    CAdPagePanel& AdPagePanel() { return *panel_; }
    CExplorer1& Browser() { return *browser_; }
    bool IsJobRunning() const { return jobRunning_; }

signals:
    // The window has applied the end of a job (buttons enabled again).
    void JobEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnAutoStart();
    void RunCommand(bool fromFolder, int32_t modeForOne, int32_t modeForMany);
    void SelectChosenArchives();
    void SelectFolderArchives();
    void EnableCommands(bool enable);
    void ShowPercent(int32_t percent);
    void ApplyJobEnded(const CUnpackResult& result);
    void ShutDown();

    CUnpackerSettings settings_;
    IUnpackerDesktop& desktop_;
    IUnpackEngineAccess& engine_;
    CUnpackJob job_;
    CReportRelay relay_;
    CExplorer1* browser_ = nullptr;
    CAdPagePanel* panel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percentText_ = nullptr;
    QTimer autoStartTimer_;
    bool initialised_ = false;
    bool shutDown_ = false;
    bool jobRunning_ = false;      // from OnJobStarted until the end of the job has been applied
    bool completionSeen_ = false;  // the job's first completion report has been applied
    bool openFolderAtEnd_ = false;
    std::string completedFolder_;
};

} // namespace zubri
