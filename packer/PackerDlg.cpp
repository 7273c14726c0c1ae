#include "packer/PackerDlg.h"

#include "packer/PackEngine.h"
#include "packer/PackResultText.h"
#include "packer/PackerWindowTexts.h"
#include "platform/Platform.h"
#include "platform/qt/DialogUnits.h"
#include "zubri/ProductConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace zubri {
namespace {

using namespace packer_texts;
// Labelled "(*.*)"; on Linux "*.*" would hide names without a dot, so the pattern is "*".
const QString kAllFilesFilter = QStringLiteral("%1 (*)").arg(QString::fromUtf8(kAllFilesLabel));

std::string ToNative(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QString HomePageHost() { return FromUtf8(HostOf(ZUBRI_SERVER_URL)); }

std::vector<std::string> ToNative(const QStringList& paths)
{
    std::vector<std::string> native;
    for (const QString& path : paths) native.push_back(ToNative(path));
    return native;
}

// The local files and folders of a drop, in the order dropped; empty when it holds anything else.
QStringList DroppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) return {};
        paths.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    return paths;
}

} // namespace

PackerDlg::PackerDlg(const PackerServices& services, QWidget* parent)
    : QDialog(parent), services_(services)
{
    job_.userId = kPackerUserId;
    job_.adPageId = kPackerAdPageId;
    job_.baseFolder.clear();
    job_.observer = this;
    CreateControls();
    detailTimer_ = new QTimer(this);
    detailTimer_->setSingleShot(true);
    connect(detailTimer_, &QTimer::timeout, this, [this] { ShowDetail(true); });
}

PackerDlg::~PackerDlg()
{
    WaitForWorker();
}

void PackerDlg::CreateControls()
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    setFont(CjkDialogFont(QString::fromUtf8(kFontFamily), kFontPointSize));
    const DialogUnits units(font());
    setFixedSize(units.X(kWidthUnits), units.Y(kHeightUnits));

    // The group box is drawn beneath the controls it frames.
    auto* group = new QGroupBox(QString::fromUtf8(kShareGroup), this);
    group->setObjectName(QStringLiteral("shareGroup"));
    group->setGeometry(units.Rect(24, 10, 375, 53));

    auto button = [&](const char* name, const QString& text, QRect rect) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QLatin1String(name));
        pushButton->setGeometry(rect);
        return pushButton;
    };
    auto label = [&](const char* name, const QString& text, QRect rect) {
        auto* staticText = new QLabel(text, this);
        staticText->setObjectName(QLatin1String(name));
        staticText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        staticText->setGeometry(WithRoomForOneLine(rect, font()));
        return staticText;
    };
    auto idEdit = [&](const char* name, int32_t id, QRect rect) {
        auto* edit = new QLineEdit(QString::number(id), this);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
        edit->setGeometry(rect);
        return edit;
    };

    packFilesButton_ = button("packFilesButton", QString::fromUtf8(kPackFilesButton), units.Rect(19, 107, 60, 23));
    packFolderButton_ = button("packFolderButton", QString::fromUtf8(kPackFolderButton), units.Rect(86, 107, 73, 23));
    packEachButton_ = button("packEachButton", QString::fromUtf8(kPackEachButton),
                             units.Rect(166, 107, 167, 23));
    cancelButton_ = button("cancelButton", QString::fromUtf8(kCancelButton), units.Rect(340, 107, 60, 23));
    defaultButton_ = button("defaultButton", QString::fromUtf8(kDefaultButton), units.Rect(7, 129, 60, 23));
    defaultButton_->setDefault(true);
    defaultButton_->hide();
    hiddenCancelButton_ = button("hiddenCancelButton", QString::fromUtf8(kHiddenCancelButton), units.Rect(7, 136, 50, 16));
    hiddenCancelButton_->hide();
    QPushButton* startPackButton = button("startPackButton", QString::fromUtf8(kStartPackButton), units.Rect(243, 129, 60, 23));
    startPackButton->hide();   // no action

    label("adPageIdLabel", QString::fromUtf8(kAdPageIdLabel), units.Rect(207, 34, 37, 8));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(units.Rect(21, 88, 350, 14));
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    percentLabel_ = label("percentLabel", QStringLiteral("0%"), units.Rect(380, 90, 33, 8));
    label("progressLabel", QString::fromUtf8(kProgressLabel), units.Rect(24, 75, 29, 8));
    // Beside "完成度:", above the bar: what the job is doing, and at its end what it did.
    detailLabel_ = label("detailLabel", QString(), units.Rect(57, 75, 342, 8));
    label("userIdLabel", QString::fromUtf8(kUserIdLabel), units.Rect(82, 34, 29, 8));
    userIdEdit_ = idEdit("userIdEdit", job_.userId, units.Rect(112, 31, 59, 14));
    adPageIdEdit_ = idEdit("adPageIdEdit", job_.adPageId, units.Rect(248, 31, 59, 14));
    homePageLabel_ = label("homePageLabel", QStringLiteral("%1 %2").arg(QString::fromUtf8(kHomePageNote), HomePageHost()),
                           units.Rect(77, 51, 309, 8));
    // A link: the hand cursor, the link colour and an underline, as a browser shows one.
    homePageLabel_->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = homePageLabel_->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    homePageLabel_->setPalette(linkPalette);
    QFont linkFont = homePageLabel_->font();
    linkFont.setUnderline(true);
    homePageLabel_->setFont(linkFont);
    homePageLabel_->installEventFilter(this);
    setAcceptDrops(true);

    setTabOrder(packFilesButton_, packFolderButton_);
    setTabOrder(packFolderButton_, packEachButton_);
    setTabOrder(packEachButton_, cancelButton_);
    setTabOrder(cancelButton_, userIdEdit_);
    setTabOrder(userIdEdit_, adPageIdEdit_);
    packFilesButton_->setFocus();

    connect(packFilesButton_, &QPushButton::clicked, this, &PackerDlg::OnPackFiles);
    connect(packFolderButton_, &QPushButton::clicked, this, &PackerDlg::OnPackFolder);
    connect(packEachButton_, &QPushButton::clicked, this, &PackerDlg::OnPackEachItem);
    connect(cancelButton_, &QPushButton::clicked, this, &PackerDlg::OnCancelButton);
    connect(defaultButton_, &QPushButton::clicked, this, &PackerDlg::accept);
    connect(hiddenCancelButton_, &QPushButton::clicked, this, &PackerDlg::reject);
}

bool PackerDlg::IsJobRunning() const
{
    return runner_.Running();
}

// "压缩文件": the chosen files of one folder into one archive.
void PackerDlg::OnPackFiles()
{
    const auto chosen = services_.choosers->ChooseFiles(this, QString::fromUtf8(kChooseFilesTitle), kAllFilesFilter);
    if (!chosen || chosen->isEmpty()) return;
    FillJobWithItems(job_, ToNative(*chosen));
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(packFilesButton_);
}

// "压缩文件夹": one chosen folder and everything below it into one archive beside it.
void PackerDlg::OnPackFolder()
{
    const auto chosen = services_.choosers->ChooseFolder(this, QString::fromUtf8(kChooseFolderTitle));
    if (!chosen) return;
    FillJobWithFolder(job_, ToNative(chosen->path), ToNative(chosen->displayName));
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(packFolderButton_);
}

// Files and folders dropped onto the window: packed into one archive as "压缩文件" packs chosen files,
// named after the first of them, with the save chooser to confirm the name.
void PackerDlg::PackDropped(const QStringList& paths)
{
    if (jobActive_ || closing_ || paths.isEmpty()) return;
    FillJobWithItems(job_, ToNative(paths));
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(packFilesButton_);
}

// The save chooser, opened on the proposed archive; the confirmed name replaces it.
bool PackerDlg::RunSaveChooser()
{
    const auto confirmed = services_.choosers->ChooseSavePath(
        this, QString::fromUtf8(kSaveTitle), QString::fromUtf8(kArchiveFilter), QString::fromUtf8(kArchiveSuffix),
        FromNative(job_.outputPath));
    if (!confirmed) return false;
    job_.outputPath = ToNative(*confirmed);
    return true;
}

// "批量压缩每个文件或文件夹为单独的文件": every item of a chosen folder into an archive of its own.
void PackerDlg::OnPackEachItem()
{
    const auto chosen = services_.choosers->ChooseFolder(this, QString::fromUtf8(kChooseFolderTitle));
    if (!chosen) return;
    FillJobWithEachItemOf(job_, ToNative(chosen->path));
    job_.mode = kModeEachItem;
    StartJob(packEachButton_);
}

void PackerDlg::OnHomePage()
{
    services_.shell->OpenUrl(QStringLiteral(ZUBRI_SERVER_URL));
}

void PackerDlg::StartJob(QPushButton* starter)
{
    jobActive_ = true;
    jobStarter_ = starter;
    SetStartButtonsEnabled(false);
    // With the buttons disabled the focus would fall to a read-only ID box, where Enter closes the
    // window, also when the window is activated again after the overwrite question: it stays with the
    // window itself until the job has ended.
    setFocus();
    // The bar and the percentage start from nothing: the last job's end would read as this one's.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    percentLabel_->setText(QStringLiteral("0%"));
    PrepareJobStart(job_);

    status_.Start(job_.baseFolder, std::chrono::steady_clock::now());
    runningOutputPath_ = FromNative(job_.outputPath);
    ShowDetail(true);

    runner_.Start(job_);   // the previous job has been handled; its worker is ending
}

// "取  消": while a job runs it stops the job and the window stays; otherwise it closes the window.
void PackerDlg::OnCancelButton()
{
    if (jobActive_)
        CancelJob();
    else
        accept();
}

void PackerDlg::CancelJob()
{
    if (!IsJobRunning()) return;
    runner_.RequestCancel();
    SetDetail(QString::fromUtf8(kCancellingText));
}

// "取  消" stays enabled: during a job it stops the job.
void PackerDlg::SetStartButtonsEnabled(bool enabled)
{
    for (QPushButton* button : {packFilesButton_, packFolderButton_, packEachButton_}) button->setEnabled(enabled);
}

void PackerDlg::ShowProgress(int percent, const QString& text)
{
    percent = status_.ShownPercent(percent);
    progressBar_->setValue(percent);
    percentLabel_->setText(text);
    emit progressShown(percent, text);
}

void PackerDlg::OnProgress(int32_t percent)
{
    QMetaObject::invokeMethod(
        this, [this, percent] { ShowProgress(percent, QString::asprintf("%d%%", percent)); }, Qt::QueuedConnection);
}

void PackerDlg::OnJobComplete(int32_t percent)
{
    QMetaObject::invokeMethod(
        this, [this, percent] { ShowProgress(percent, QString::fromUtf8(kPackCompleteText)); }, Qt::QueuedConnection);
}

bool PackerDlg::ConfirmOverwrite(const std::string& /*text*/, const std::string& caption)
{
    // The question names the archive; the engine's text does not.
    bool replace = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            const QString question = FromUtf8(OverwriteQuestion(ToNative(runningOutputPath_)));
            SetDetail(QString::fromUtf8(kAwaitingOverwriteText));
            replace = services_.messages->AskYesNo(this, question, FromUtf8(caption));
            if (replace) ShowDetail(true);
        },
        Qt::BlockingQueuedConnection);
    return replace;
}

// The batch's one question before it writes anything: replace every archive that exists, or keep them
// and skip their items.
bool PackerDlg::ConfirmReplaceArchives(const std::vector<std::string>& existing)
{
    bool replace = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            SetDetail(QString::fromUtf8(kAwaitingOverwriteText));
            replace = services_.messages->AskChoice(this, FromUtf8(BatchOverwriteQuestion(existing)),
                                                    QString::fromUtf8(kOverwriteCaption),
                                                    QString::fromUtf8(kReplaceAllButton), QString::fromUtf8(kSkipThemButton));
            ShowDetail(true);
        },
        Qt::BlockingQueuedConnection);
    return replace;
}

void PackerDlg::OnEntryStarted(const std::string& path)
{
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            // The first file is named at once; later ones wait for the line's next turn.
            ShowDetail(status_.EntryStarted(path));
        },
        Qt::QueuedConnection);
}

void PackerDlg::OnBytesDone(uint64_t done, uint64_t total)
{
    QMetaObject::invokeMethod(
        this,
        [this, done, total, at = std::chrono::steady_clock::now()] {
            status_.BytesDone(done, total, at);
            ShowDetail(false);
        },
        Qt::QueuedConnection);
}

// "正在压缩 photos/a.jpg   速度 3.2 MB/s   剩余 0:42": the speed and the time left once they can be told.
void PackerDlg::ShowDetail(bool force)
{
    if (!jobActive_ || IsCancelling()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && !status_.Due(now)) {
        if (!detailTimer_->isActive()) detailTimer_->start(PackingStatus::kInterval);
        return;
    }
    detailTimer_->stop();
    status_.Shown(now);
    const QString lead = FromUtf8(status_.Lead());
    const QString numbers = FromUtf8(status_.Numbers());
    const QFontMetrics metrics(detailLabel_->font());
    const int room = detailLabel_->width() - metrics.horizontalAdvance(lead + numbers);
    const QString entry = metrics.elidedText(QDir::toNativeSeparators(FromNative(status_.Entry())), Qt::ElideMiddle,
                                             std::max(room, 0));
    SetDetail(FromUtf8(status_.Line(entry.toStdString())));
}

// A text too long for the line (a deep archive path) is cut in the middle; the tooltip has it whole.
void PackerDlg::SetDetail(const QString& text)
{
    const QFontMetrics metrics(detailLabel_->font());
    detailLabel_->setText(metrics.elidedText(text, Qt::ElideMiddle, detailLabel_->width()));
    detailLabel_->setToolTip(detailLabel_->text() == text ? QString() : text);
    emit detailShown(text);
}

void PackerDlg::OnJobFinished(const PackResult& result)
{
    // Everything the window needs is copied here, on the worker, so the window never reads the record
    // while the worker may still be using it.
    QMetaObject::invokeMethod(
        this,
        [this, result, mode = job_.mode, outputPath = FromNative(job_.outputPath),
         baseFolder = FromNative(job_.baseFolder)] { HandleJobFinished(result, mode, outputPath, baseFolder); },
        Qt::QueuedConnection);
}

void PackerDlg::HandleJobFinished(const PackResult& result, int32_t mode, const QString& outputPath,
                                   const QString& baseFolder)
{
    jobActive_ = false;
    lastResult_ = result;
    detailTimer_->stop();
    // The status line says what the end message says.
    const JobEndStatus status = EndStatusOf(result);
    // A job that wrote no archive does not leave a full bar beside its word.
    if (result.archivesWritten.empty()) progressBar_->setValue(0);
    percentLabel_->setText(FromUtf8(status.word));
    SetDetail(FromUtf8(status.sentence));
    // A window closing on the user's request shows nothing more, opens no file manager and starts no
    // other job.
    if (!closing_) {
        const JobEndMessage message = EndMessageOf(result);
        if (message.show)
            services_.messages->ShowMessage(this, FromUtf8(message.text), FromUtf8(message.caption),
                                            message.warning ? MessageKind::Warning : MessageKind::Information);
        switch (FileManagerAfter(result, mode)) {
        case FileManagerAfterJob::OpenBaseFolder: services_.shell->OpenFolder(baseFolder); break;
        case FileManagerAfterJob::ShowArchive: services_.shell->ShowInFileManager(outputPath); break;
        case FileManagerAfterJob::Nothing: break;
        }
        SetStartButtonsEnabled(true);
        if (jobStarter_) jobStarter_->setFocus();
    }
    emit jobFinishedHandled();
}

void PackerDlg::accept()
{
    CloseWindow(Accepted);
}

void PackerDlg::reject()
{
    CloseWindow(Rejected);
}

void PackerDlg::CloseWindow(DialogCode code)
{
    if (closing_) return;   // a second Esc or click while waiting for the job
    closing_ = true;
    CancelJob();
    WaitForWorker();
    closing_ = false;
    QDialog::done(code);
}

// Waits for the running job while the window goes on handling events, so that its reports, the
// overwrite question and the end of the job are still delivered.
void PackerDlg::WaitForWorker()
{
    if (!runner_.Running()) {
        runner_.Wait();
        return;
    }
    const auto deliverReports = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    runner_.Wait(deliverReports);
    deliverReports();   // the end of the job, posted just before the worker ended
}

void PackerDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter goes to the hidden default button when no other push button has taken it.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // While a job runs Enter does nothing: it would stop the job. Esc and the close box still do.
        if (!jobActive_) defaultButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PackerDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // While a job runs, drops are refused: the cursor says so.
    if (!jobActive_ && !closing_ && !DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PackerDlg::dragMoveEvent(QDragMoveEvent* event)
{
    if (!jobActive_ && !closing_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PackerDlg::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedPaths(event->mimeData());
    if (jobActive_ || closing_ || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The save chooser opens after the drop has ended, so the program the files came from is not held.
    QTimer::singleShot(0, this, [this, paths] { PackDropped(paths); });
}

bool PackerDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == homePageLabel_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        homePageLabel_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        OnHomePage();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zubri
