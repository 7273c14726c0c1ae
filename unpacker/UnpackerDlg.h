// The Unpacker's one window: the ad page browser above, the progress bar, the four extraction
// commands and the home page link below. It fills the extraction job from the user's choice, starts
// it through the engine and shows the engine's reports.
#pragma once

#include "unpacker/JobReport.h"
#include "unpacker/ReportRelay.h"
#include "unpacker/UnpackJob.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zubri {

class AdPagePanel;
class AdPageView;
class IUnpackEngineAccess;
class IUnpackerDesktop;

struct UnpackerSettings {
    QString serverBase;     // scheme and host of the product web server: home page and ad pages
    QString fallbackPage;   // full path of the local page shown when the server cannot be reached

    // The build's server address and gg.htm in the folder of the running program.
    static UnpackerSettings Default();
};

// The four extraction commands below the browser.
enum class ExtractCommand {
    Files,                // "解压文件": chosen archives, each into the folder that holds it
    FilesToNewFolders,    // "解压文件到新目录": chosen archives, each into a new folder named after it
    Folder,               // "解压文件夹内每个文件": every archive of a chosen folder, in place
    FolderToNewFolders,   // "解压文件夹内每个文件到新目录": every archive of a chosen folder, into new folders
};
inline constexpr ExtractCommand kExtractCommands[] = {ExtractCommand::Files, ExtractCommand::FilesToNewFolders,
                                                      ExtractCommand::Folder, ExtractCommand::FolderToNewFolders};

inline constexpr const char* kCaption = "Zubri压缩打包软件(V1.6),打包分享有收益,期待您的支持...";
inline constexpr const char* kChooseFilesText = "请选择文件!";
inline constexpr const char* kOnlyArchivesDroppedText = "只能拖放Zubri压缩包(*.zub)到这里。以下各项不是, 没有解压任何文件:";
// The template's font and size in dialog units.
inline constexpr const char* kTemplateFontFamily = "MS Shell Dlg";
inline constexpr int kTemplateFontPointSize = 8;
inline constexpr int kTemplateWidth = 664;
inline constexpr int kTemplateHeight = 432;

class UnpackerDlg : public QDialog, public IUnpackObserver {
    Q_OBJECT
public:
    // startArchives: the archives given on the command line (see ArchivesFromArguments), extracted
    // a second after the window opens; none, one (mode 5) or several (mode 7).
    UnpackerDlg(const std::vector<std::string>& startArchives, const UnpackerSettings& settings,
                 IUnpackerDesktop& desktop, IUnpackEngineAccess& engine, QWidget* parent = nullptr);
    ~UnpackerDlg() override;

    // IUnpackObserver: called on the worker thread (OnStartRefused and OnJobStarted on the window's
    // own), applied on the window's thread; each returns once applied, or at once after closing.
    void OnStartRefused(const std::string& message) override;
    void OnJobStarted() override;
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) override;
    void OnJobEnded(const UnpackResult& result) override;

    // Closing, by Esc or the close box (command 2), even while a job runs: the job is cancelled,
    // its unfinished file removed, and the window closes once its worker has ended.
    void accept() override;
    void reject() override;

    const UnpackJob& Job() const { return job_; }
    UnpackJob& Job() { return job_; }
    AdPagePanel& AdPanel() { return *panel_; }
    AdPageView& Browser() { return *browser_; }
    QPushButton* CommandButton(ExtractCommand command) const;
    QProgressBar* ProgressBar() const { return progress_; }
    QLabel* PercentText() const { return percentText_; }
    QLabel* HomeLink() const { return homeLink_; }
    bool IsJobRunning() const { return jobRunning_; }
    // The window's size as the template gives it.
    QSize TemplateSize() const { return templateSize_; }

signals:
    // The window has applied the end of a job (buttons enabled again, report shown and closed).
    void JobEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How a control follows the window's size: the browser takes every pixel the window gains or
    // loses; the controls below it keep their distance from the bottom edge.
    enum class Anchor { Fill, BottomLeft, BottomRight, BottomWide, BottomCentre };
    struct Placed {
        QWidget* widget;
        QRect templateRect;
        Anchor anchor;
    };

    void CreateControls();
    void Place(QWidget* widget, const char* name, QRect rect, Anchor anchor);
    void LayOut();
    void OnInitDialog();
    void OnAutoStart();
    void RunCommand(QPushButton* source, bool fromFolder, int32_t modeForOne, int32_t modeForMany);
    void StartArchives(const std::vector<std::string>& archives);
    void SelectChosenArchives();
    void SelectFolderArchives();
    bool CommandsEnabled() const;
    void EnableCommands(bool enable);
    void ShowPercent(int32_t percent);
    QStringList TargetFolders() const;
    void ApplyJobEnded(const UnpackResult& result);
    void ShutDown();

    UnpackerSettings settings_;
    IUnpackerDesktop& desktop_;
    IUnpackEngineAccess& engine_;
    UnpackJob job_;
    ReportRelay relay_;
    AdPageView* browser_ = nullptr;
    AdPagePanel* panel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percentText_ = nullptr;
    QLabel* homeLink_ = nullptr;
    QPushButton* extractFiles_ = nullptr;
    QPushButton* extractFilesToNewFolders_ = nullptr;
    QPushButton* extractFolder_ = nullptr;
    QPushButton* extractFolderToNewFolders_ = nullptr;
    QPointer<QPushButton> startedBy_;   // the command of the running job; focus goes back to it
    QList<Placed> placed_;
    QList<ArchiveTarget> jobTargets_;   // the running job's archives and where each goes
    QSize templateSize_;
    int narrowestWidth_ = 0;   // pixels; see LayOut
    QTimer autoStartTimer_;
    bool initialised_ = false;
    bool shutDown_ = false;
    bool jobRunning_ = false;      // from OnJobStarted until the end of the job has been applied
    bool completionSeen_ = false;  // the job's first completion report has been applied
    bool openFolderAtEnd_ = false;
    int32_t lastProgress_ = 0;     // the job's last percentage below its total
    std::string completedFolder_;
};

} // namespace zubri
