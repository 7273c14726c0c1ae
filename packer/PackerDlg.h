// The Packer's window: shows the two revenue IDs, fills the packing job from the user's choice, runs it
// on a worker thread and shows what the packing engine reports.
#pragma once

#include "packer/PackEngine.h"
#include "packer/PackJob.h"
#include "packer/PackerCommands.h"
#include "packer/PackerServices.h"

#include <QDialog>

#include <chrono>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zubri {

class PackerDlg final : public QDialog, public IPackObserver {
    Q_OBJECT

public:
    explicit PackerDlg(const PackerServices& services, QWidget* parent = nullptr);
    ~PackerDlg() override;

    // The job record the window fills; a running job works from its own copy.
    const PackJob& Job() const { return job_; }
    bool IsJobRunning() const;
    // A cancel has been asked for the running job (CancelJob, closing the window).
    bool IsCancelling() const { return runner_.CancelRequested(); }
    // The result of the last job whose end the window has handled.
    const PackResult& LastResult() const { return lastResult_; }

    // Packing engine reports, made on the worker thread and applied on the window's thread.
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent) override;
    bool ConfirmOverwrite(const std::string& text, const std::string& caption) override;
    bool ConfirmReplaceArchives(const std::vector<std::string>& existing) override;
    void OnJobFinished(const PackResult& result) override;
    void OnEntryStarted(const std::string& path) override;
    void OnBytesDone(uint64_t done, uint64_t total) override;

    // Enter (the hidden default button) and the visible cancel button when no job runs confirm, Esc and
    // the close box cancel. Closing while a job runs stops the job (its unfinished archive is removed) and
    // closes the window once the worker has ended. During a job the visible cancel button only stops the job.
    void accept() override;
    void reject() override;
    // Stops the running job; the window stays. The status then reads "已取消".
    void CancelJob();
    // Packs items named outside the window (the command line) exactly as a drop of them does.
    void PackItems(const QStringList& paths) { PackDropped(paths); }

signals:
    // A progress report has been applied to the bar and the percentage text.
    void progressShown(int percent, const QString& text);
    // The end of a job has been handled and the start buttons are enabled again.
    void jobFinishedHandled();
    // The line below the bar has changed: the file being packed, speed and time left, or the end.
    void detailShown(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();

    void OnPackFiles();
    void OnPackFolder();
    void OnPackEachItem();
    void OnHomePage();
    void OnCancelButton();
    void PackDropped(const QStringList& paths);
    bool RunSaveChooser();
    void StartJob(QPushButton* starter);
    void ShowProgress(int percent, const QString& text);
    void ShowDetail(bool force);
    void SetDetail(const QString& text);
    void HandleJobFinished(const PackResult& result, int32_t mode, const QString& outputPath,
                           const QString& baseFolder);
    void SetStartButtonsEnabled(bool enabled);
    void CloseWindow(DialogCode code);
    void WaitForWorker();

    PackerServices services_;
    PackJob job_;
    PackRunner runner_;                   // runs a copy of job_ on a worker thread
    PackResult lastResult_;
    bool closing_ = false;
    bool jobActive_ = false;              // from the start of a job until its end has been handled
    QPushButton* jobStarter_ = nullptr;   // gets the focus back when the job has ended

    // What the status line shows while a job runs; kept on the window's thread.
    PackingStatus status_;
    QString runningOutputPath_;
    QTimer* detailTimer_ = nullptr;       // shows what a throttled update held back

    QPushButton* packFilesButton_ = nullptr;    // "压缩文件"
    QPushButton* packFolderButton_ = nullptr;   // "压缩文件夹"
    QPushButton* packEachButton_ = nullptr;     // one archive per item of a folder
    QPushButton* cancelButton_ = nullptr;       // "取  消"
    QPushButton* defaultButton_ = nullptr;      // hidden, reached by Enter
    QPushButton* hiddenCancelButton_ = nullptr; // hidden, reached by Esc
    QProgressBar* progressBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;       // the file being packed, speed and time left; then the end
    QLineEdit* userIdEdit_ = nullptr;
    QLineEdit* adPageIdEdit_ = nullptr;
    QLabel* homePageLabel_ = nullptr;
};

} // namespace zubri
