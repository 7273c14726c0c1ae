// The Unpacker's one window: the ad page browser above, the progress bar, the four extraction
// commands and the home page link below. It fills the extraction job from the user's choice, starts
// it through the engine and shows the engine's reports.
#pragma once

#include "unpacker/AdPagePanel.h"
#include "unpacker/JobReport.h"
#include "unpacker/ReportRelay.h"
#include "unpacker/UnpackerRules.h"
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

class AdPageView;
class IUnpackEngineAccess;
class IUnpackerDesktop;

struct UnpackerSettings {
    QString serverBase;     // scheme and host of the product web server: home page and ad pages
    QString fallbackPage;   // full path of the local page shown when the server cannot be reached
    AdPageLimits adPage;    // what the ad page panel shows and how long and large a page may be

    // The build's server address and gg.htm in the folder of the running program.
    static UnpackerSettings Default();
};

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
    bool IsJobRunning() const { return state_.Running(); }
    // The window's size as the template gives it.
    QSize TemplateSize() const { return templateSize_; }

signals:
    // The window has applied the end of a job (buttons enabled again, report shown and closed).
    void JobEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    void RunCommand(ExtractCommand command);
    void StartArchives(const std::vector<std::string>& archives);
    void SelectChosenArchives();
    void SelectFolderArchives();
    bool CommandsEnabled() const;
    void EnableCommands(bool enable);
    void ShowPercent(int32_t percent);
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
    UnpackJobState state_;   // the running job, applied on the window's thread
    QSize templateSize_;
    int narrowestWidth_ = 0;   // pixels; see LayOut
    QTimer autoStartTimer_;
    bool initialised_ = false;
    bool shutDown_ = false;
};

} // namespace zubri
