#include "packer/PackerDlg.h"

#include "packer/PackEngine.h"
#include "packer/PackResultText.h"
#include "platform/Platform.h"
#include "platform/qt/DialogUnits.h"
#include "zubri/ProductConfig.h"

#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>

namespace zubri {
namespace {

const char* const kCaption = "Zubri 压缩打包软件 (V1.6),打包分享有收益,期待您的参与...    ";
const char* const kFontFamily = "宋体";
constexpr int kFontPointSize = 9;
// Client size of the window in dialog units.
constexpr int kWidthUnits = 423;
constexpr int kHeightUnits = 159;

const char* const kChooseFilesTitle = "选择要压缩的文件";
const char* const kChooseFolderTitle = "选择要压缩的文件夹";
const char* const kSaveTitle = "选择压缩后要保存的文件名和位置";
// Labelled "(*.*)"; on Linux "*.*" would hide names without a dot, so the pattern is "*".
const char* const kAllFilesFilter = "(*.*) (*)";
const char* const kArchiveFilter = "zub(*.zub)";
const char* const kArchiveSuffix = "zub";
const char* const kPackCompleteText = "打包完成";
const char* const kHomePageNote = "注:不得发布带病毒文件. 如何申请用户ID和广告页ID请联系官网";

std::string ToNative(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QString HomePageHost() { return QUrl(QStringLiteral(ZUBRI_SERVER_URL)).host(); }

} // namespace

CPackerDlg::CPackerDlg(const CPackerServices& services, QWidget* parent)
    : QDialog(parent), services_(services)
{
    job_.userId = kPackerUserId;
    job_.adPageId = kPackerAdPageId;
    job_.baseFolder.clear();
    job_.baseLength = 0;
    job_.observer = this;
    CreateControls();
}

CPackerDlg::~CPackerDlg()
{
    WaitForWorker();
}

void CPackerDlg::CreateControls()
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    setFont(CjkDialogFont(QString::fromUtf8(kFontFamily), kFontPointSize));
    const CDialogUnits units(font());
    setFixedSize(units.X(kWidthUnits), units.Y(kHeightUnits));

    // The group box is drawn beneath the controls it frames.
    auto* group = new QGroupBox(QStringLiteral("填写以下内容将令您能参与广告分享计划,为您的分享贡献回报一点物质收益"), this);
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

    packFilesButton_ = button("packFilesButton", QStringLiteral("压缩文件"), units.Rect(19, 107, 60, 23));
    packFolderButton_ = button("packFolderButton", QStringLiteral("压缩文件夹"), units.Rect(86, 107, 73, 23));
    packEachButton_ = button("packEachButton", QStringLiteral("批量压缩每个文件或文件夹为单独的文件"),
                             units.Rect(166, 107, 167, 23));
    cancelButton_ = button("cancelButton", QStringLiteral("取  消"), units.Rect(340, 107, 60, 23));
    defaultButton_ = button("defaultButton", QStringLiteral("开始压缩"), units.Rect(7, 129, 60, 23));
    defaultButton_->setDefault(true);
    defaultButton_->hide();
    hiddenCancelButton_ = button("hiddenCancelButton", QStringLiteral("取消"), units.Rect(7, 136, 50, 16));
    hiddenCancelButton_->hide();
    QPushButton* startPackButton = button("startPackButton", QStringLiteral("开始打包"), units.Rect(243, 129, 60, 23));
    startPackButton->hide();   // no action

    label("adPageIdLabel", QStringLiteral("广告页ID:"), units.Rect(207, 34, 37, 8));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(units.Rect(21, 88, 350, 14));
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    percentLabel_ = label("percentLabel", QStringLiteral("0%"), units.Rect(380, 90, 33, 8));
    label("progressLabel", QStringLiteral("完成度:"), units.Rect(24, 75, 29, 8));
    label("userIdLabel", QStringLiteral("用户ID:"), units.Rect(82, 34, 29, 8));
    userIdEdit_ = idEdit("userIdEdit", job_.userId, units.Rect(112, 31, 59, 14));
    adPageIdEdit_ = idEdit("adPageIdEdit", job_.adPageId, units.Rect(248, 31, 59, 14));
    homePageLabel_ = label("homePageLabel", QStringLiteral("%1 %2").arg(QString::fromUtf8(kHomePageNote), HomePageHost()),
                           units.Rect(77, 51, 309, 8));
    homePageLabel_->setCursor(Qt::PointingHandCursor);
    homePageLabel_->installEventFilter(this);

    setTabOrder(packFilesButton_, packFolderButton_);
    setTabOrder(packFolderButton_, packEachButton_);
    setTabOrder(packEachButton_, cancelButton_);
    setTabOrder(cancelButton_, userIdEdit_);
    setTabOrder(userIdEdit_, adPageIdEdit_);
    packFilesButton_->setFocus();

    connect(packFilesButton_, &QPushButton::clicked, this, &CPackerDlg::OnPackFiles);
    connect(packFolderButton_, &QPushButton::clicked, this, &CPackerDlg::OnPackFolder);
    connect(packEachButton_, &QPushButton::clicked, this, &CPackerDlg::OnPackEachItem);
    connect(cancelButton_, &QPushButton::clicked, this, &CPackerDlg::accept);
    connect(defaultButton_, &QPushButton::clicked, this, &CPackerDlg::accept);
    connect(hiddenCancelButton_, &QPushButton::clicked, this, &CPackerDlg::reject);
}

bool CPackerDlg::IsJobRunning() const
{
    return worker_ && !worker_->isFinished();
}

// "压缩文件": the chosen files of one folder into one archive.
void CPackerDlg::OnPackFiles()
{
    const auto chosen = services_.choosers->ChooseFiles(this, QString::fromUtf8(kChooseFilesTitle),
                                                        QString::fromUtf8(kAllFilesFilter));
    if (!chosen || chosen->isEmpty()) return;
    job_.inputs.clear();
    for (const QString& path : *chosen) job_.inputs.push_back(ToNative(path));
    job_.baseFolder = platform::FolderOf(job_.inputs.front());
    job_.outputPath = job_.baseFolder + ItemArchiveName(job_.inputs.front(), false) + ".zub";
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob();
}

// "压缩文件夹": one chosen folder and everything below it into one archive beside it.
void CPackerDlg::OnPackFolder()
{
    const auto chosen = services_.choosers->ChooseFolder(this, QString::fromUtf8(kChooseFolderTitle));
    if (!chosen) return;
    const std::string folder = ToNative(chosen->path);
    job_.baseFolder = platform::FolderOf(folder);
    job_.outputPath = job_.baseFolder + ToNative(chosen->displayName) + ".zub";
    job_.inputs.assign(1, folder);
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob();
}

// The save chooser, opened on the proposed archive; the confirmed name replaces it.
bool CPackerDlg::RunSaveChooser()
{
    const auto confirmed = services_.choosers->ChooseSavePath(
        this, QString::fromUtf8(kSaveTitle), QString::fromUtf8(kArchiveFilter), QString::fromUtf8(kArchiveSuffix),
        FromNative(job_.outputPath));
    if (!confirmed) return false;
    job_.outputPath = ToNative(*confirmed);
    return true;
}

// "批量压缩每个文件或文件夹为单独的文件": every item of a chosen folder into an archive of its own.
void CPackerDlg::OnPackEachItem()
{
    const auto chosen = services_.choosers->ChooseFolder(this, QString::fromUtf8(kChooseFolderTitle));
    if (!chosen) return;
    job_.baseFolder = ToNative(chosen->path);
    if (job_.baseFolder.empty() || job_.baseFolder.back() != '/') job_.baseFolder += '/';
    platform::DebugOutput(job_.baseFolder + "*.*");
    job_.inputs.clear();
    for (const std::string& name : platform::ListFolder(job_.baseFolder).names) {
        platform::DebugOutput(name);
        if (name[0] != '.') job_.inputs.push_back(job_.baseFolder + name);
    }
    platform::DebugOutput("查找结束..");
    job_.mode = kModeEachItem;
    StartJob();
}

void CPackerDlg::OnHomePage()
{
    services_.shell->OpenUrl(QStringLiteral(ZUBRI_SERVER_URL));
}

void CPackerDlg::StartJob()
{
    SetStartButtonsEnabled(false);
    // The bar and the percentage keep the last job's values until the first report.
    progressBar_->setRange(0, 100);
    if (job_.mode == kModeSingleArchive) job_.baseFolder = platform::FolderOf(job_.inputs.front());
    job_.baseLength = static_cast<int64_t>(job_.baseFolder.size());

    if (worker_) worker_->wait();   // the previous job has been handled; its thread is ending
    worker_.reset(QThread::create([this] { RunPackJob(job_); }));
    worker_->start();
}

void CPackerDlg::SetStartButtonsEnabled(bool enabled)
{
    for (QPushButton* button : {cancelButton_, packFilesButton_, packFolderButton_, packEachButton_})
        button->setEnabled(enabled);
}

void CPackerDlg::ShowProgress(int percent, const QString& text)
{
    progressBar_->setValue(percent);
    percentLabel_->setText(text);
    emit progressShown(percent, text);
}

void CPackerDlg::OnProgress(int32_t percent)
{
    QMetaObject::invokeMethod(
        this, [this, percent] { ShowProgress(percent, QString::asprintf("%d%%", percent)); }, Qt::QueuedConnection);
}

void CPackerDlg::OnJobComplete(int32_t percent)
{
    QMetaObject::invokeMethod(
        this, [this, percent] { ShowProgress(percent, QString::fromUtf8(kPackCompleteText)); }, Qt::QueuedConnection);
}

bool CPackerDlg::ConfirmOverwrite(const std::string& text, const std::string& caption)
{
    bool replace = false;
    QMetaObject::invokeMethod(
        this, [&] { replace = services_.messages->AskYesNo(this, FromUtf8(text), FromUtf8(caption)); },
        Qt::BlockingQueuedConnection);
    return replace;
}

void CPackerDlg::OnJobFinished(const CPackResult& result)
{
    // Everything the window needs is copied here, on the worker, so the window never reads the record
    // while the worker may still be using it.
    QMetaObject::invokeMethod(
        this,
        [this, result, mode = job_.mode, outputPath = FromNative(job_.outputPath),
         baseFolder = FromNative(job_.baseFolder)] { HandleJobFinished(result, mode, outputPath, baseFolder); },
        Qt::QueuedConnection);
}

void CPackerDlg::HandleJobFinished(const CPackResult& result, int32_t mode, const QString& outputPath,
                                   const QString& baseFolder)
{
    const CJobEndMessage message = JobEndMessage(result);
    if (message.show)
        services_.messages->ShowMessage(this, FromUtf8(message.text), FromUtf8(message.caption),
                                        message.warning ? MessageKind::Warning : MessageKind::Information);
    if (!result.archivesWritten.empty()) {
        if (mode == kModeEachItem)
            services_.shell->OpenFolder(baseFolder);
        else
            services_.shell->ShowInFileManager(outputPath);
    }
    // A window that is closing starts no other job.
    if (!closing_) SetStartButtonsEnabled(true);
    emit jobFinishedHandled();
}

void CPackerDlg::accept()
{
    CloseWindow(Accepted);
}

void CPackerDlg::reject()
{
    CloseWindow(Rejected);
}

void CPackerDlg::CloseWindow(DialogCode code)
{
    if (closing_) return;   // a second Esc or click while waiting for the job
    closing_ = true;
    WaitForWorker();
    closing_ = false;
    QDialog::done(code);
}

// Waits for the running job while the window goes on handling events, so that its reports, the
// overwrite question and the end of the job are still delivered.
void CPackerDlg::WaitForWorker()
{
    if (!worker_) return;
    QEventLoop loop;
    connect(worker_.get(), &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker_->isFinished()) loop.exec();
    worker_->wait();
}

void CPackerDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter goes to the hidden default button when no other push button has taken it.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        defaultButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CPackerDlg::eventFilter(QObject* watched, QEvent* event)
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
