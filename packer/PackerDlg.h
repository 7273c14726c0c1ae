// The Packer's window: shows the two revenue IDs, fills the packing job from the user's choice, runs it
// on a worker thread and shows what the packing engine reports.
#pragma once

#include "packer/PackJob.h"
#include "packer/PackerServices.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace zubri {

// The IDs every archive of this program carries.
inline constexpr int32_t kPackerUserId = 6;
inline constexpr int32_t kPackerAdPageId = 8;

class CPackerDlg final : public QDialog, public IPackObserver {
    Q_OBJECT

public:
    explicit CPackerDlg(const CPackerServices& services, QWidget* parent = nullptr);
    ~CPackerDlg() override;

    // The job record; stable only while no job runs.
    const CPackJob& Job() const { return job_; }
    bool IsJobRunning() const;

    // Packing engine reports, made on the worker thread and applied on the window's thread.
    void OnProgress(int32_t percent) override;
    void OnJobComplete(int32_t percent) override;
    bool ConfirmOverwrite(const std::string& text, const std::string& caption) override;
    void OnJobFinished(const CPackResult& result) override;

    // Enter (the hidden default button) and the visible cancel button confirm, Esc and the close box
    // cancel; both wait for a running job to finish first.
    void accept() override;
    void reject() override;

signals:
    // A progress report has been applied to the bar and the percentage text.
    void progressShown(int percent, const QString& text);
    // The end of a job has been handled and the start buttons are enabled again.
    void jobFinishedHandled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();

    void OnPackFiles();
    void OnPackFolder();
    void OnPackEachItem();
    void OnHomePage();
    bool RunSaveChooser();
    void StartJob();
    void ShowProgress(int percent, const QString& text);
    void HandleJobFinished(const CPackResult& result, int32_t mode, const QString& outputPath,
                           const QString& baseFolder);
    void SetStartButtonsEnabled(bool enabled);
    void CloseWindow(DialogCode code);
    void WaitForWorker();

    CPackerServices services_;
    CPackJob job_;
    std::unique_ptr<QThread> worker_;
    bool closing_ = false;

    QPushButton* packFilesButton_ = nullptr;    // "压缩文件"
    QPushButton* packFolderButton_ = nullptr;   // "压缩文件夹"
    QPushButton* packEachButton_ = nullptr;     // one archive per item of a folder
    QPushButton* cancelButton_ = nullptr;       // "取  消"
    QPushButton* defaultButton_ = nullptr;      // hidden, reached by Enter
    QPushButton* hiddenCancelButton_ = nullptr; // hidden, reached by Esc
    QProgressBar* progressBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QLineEdit* userIdEdit_ = nullptr;
    QLineEdit* adPageIdEdit_ = nullptr;
    QLabel* homePageLabel_ = nullptr;
};

} // namespace zubri
