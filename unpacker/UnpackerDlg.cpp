#include "unpacker/UnpackerDlg.h"

#include "platform/Platform.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/ScreenFit.h"
#include "unpacker/AdPagePanel.h"
#include "unpacker/AdPageView.h"
#include "unpacker/Desktop.h"
#include "unpacker/JobReport.h"
#include "unpacker/UnpackEngine.h"
#include "unpacker/UnpackEngineAccess.h"
#include "zubri/ProductConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace zubri {
namespace {

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// What a drop may bring: regular files named *.zub (in any case), as a file manager shows them.
bool IsDroppableArchive(const QUrl& url)
{
    if (!url.isLocalFile()) return false;
    const QFileInfo file(url.toLocalFile());
    return file.isFile() && IsDroppableArchiveName(file.fileName().toStdString());
}

QString DroppedItemName(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
}

// The smallest window that still shows every control below the browser side by side, with a
// browser of this many pixels.
constexpr int kMinimumBrowserHeight = 120;
// The buttons move by half of what the window gains or loses in width and the link by all of it:
// they would meet when the window has lost twice the gap between them (29 units); a little before.
constexpr int kNarrowestWidthUnits = kTemplateWidth - 2 * 27;

} // namespace

UnpackerSettings UnpackerSettings::Default()
{
    return {QStringLiteral(ZUBRI_SERVER_URL), QCoreApplication::applicationDirPath() + QStringLiteral("/gg.htm"),
            AdPageLimits::ForThisProcess()};
}

UnpackerDlg::UnpackerDlg(const std::vector<std::string>& startArchives, const UnpackerSettings& settings,
                           IUnpackerDesktop& desktop, IUnpackEngineAccess& engine, QWidget* parent)
    : QDialog(parent), settings_(settings), desktop_(desktop), engine_(engine), relay_(*this)
{
    job_.observer = this;
    job_.archives = startArchives;
    if (startArchives.empty())
        job_.mode = kModeNone;
    else
        job_.mode = startArchives.size() == 1 ? kModeOneHere : kModeManyHere;

    CreateControls();
    job_.adPagePanel = panel_;
    autoStartTimer_.setSingleShot(true);
    autoStartTimer_.setInterval(1000);
    connect(&autoStartTimer_, &QTimer::timeout, this, &UnpackerDlg::OnAutoStart);
    // Esc is seen before whatever has the focus in the window gets it; see eventFilter.
    QCoreApplication::instance()->installEventFilter(this);
}

UnpackerDlg::~UnpackerDlg()
{
    ShutDown();
}

void UnpackerDlg::Place(QWidget* widget, const char* name, QRect rect, Anchor anchor)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(rect);
    placed_.append({widget, rect, anchor});
}

void UnpackerDlg::CreateControls()
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(CjkDialogFont(QString::fromUtf8(kTemplateFontFamily), kTemplateFontPointSize));
    const DialogUnits units(font());
    templateSize_ = units.Size(kTemplateWidth, kTemplateHeight);
    const int bottomBand = templateSize_.height() - units.Y(7 + 372);
    narrowestWidth_ = units.X(kNarrowestWidthUnits);
    setMinimumSize(narrowestWidth_, units.Y(7) + kMinimumBrowserHeight + bottomBand);
    resize(templateSize_);
    setAcceptDrops(true);

    auto button = [&](const char* name, const char* text, QRect rect, Anchor anchor) {
        auto* pushButton = new QPushButton(QString::fromUtf8(text), this);
        Place(pushButton, name, rect, anchor);
        return pushButton;
    };
    auto text = [&](QLabel* label, const char* name, QRect rect, Anchor anchor) {
        Place(label, name, WithRoomForOneLine(rect, font()), anchor);
    };

    // Command 1 and command 2 (Esc and the close box) of the template; hidden. Enter never closes
    // the window: it belongs to the page in the browser, and on a button it presses that button.
    button("okButton", "确定", units.Rect(14, 332, 50, 14), Anchor::BottomLeft)->hide();
    button("cancelButton", "取消", units.Rect(7, 420, 19, 10), Anchor::BottomLeft)->hide();

    text(new QLabel(QString::fromUtf8(kProgressLabelText), this), "progressLabel", units.Rect(24, 386, 36, 8), Anchor::BottomLeft);
    percentText_ = new QLabel(QStringLiteral("0%"), this);
    text(percentText_, "percentText", units.Rect(593, 386, 62, 8), Anchor::BottomRight);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    Place(progress_, "progressBar", units.Rect(62, 383, 525, 14), Anchor::BottomWide);

    const auto commandText = [](ExtractCommand command) { return RuleOf(command).text; };
    extractFiles_ = button("extractFilesButton", commandText(ExtractCommand::Files), units.Rect(103, 404, 91, 20),
                           Anchor::BottomCentre);
    browser_ = new AdPageView(this);
    Place(browser_, "adPageView", units.Rect(7, 7, 652, 372), Anchor::Fill);
    panel_ = new AdPagePanel(*browser_, settings_.serverBase, settings_.fallbackPage, settings_.adPage, desktop_, this);

    const QUrl home(settings_.serverBase);
    homeLink_ = new QLabel(this);
    homeLink_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toString().toHtmlEscaped(),
                                                                    home.host().toHtmlEscaped()));
    homeLink_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    homeLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    homeLink_->setFocusPolicy(Qt::NoFocus);
    text(homeLink_, "homeLink", units.Rect(581, 414, 75, 8), Anchor::BottomRight);
    connect(homeLink_, &QLabel::linkActivated, this, [this, home] { desktop_.OpenUrl(home); });

    extractFolder_ = button("extractFolderButton", commandText(ExtractCommand::Folder), units.Rect(317, 404, 91, 20),
                            Anchor::BottomCentre);
    extractFilesToNewFolders_ = button("extractFilesToNewFoldersButton", commandText(ExtractCommand::FilesToNewFolders),
                                       units.Rect(210, 404, 91, 20), Anchor::BottomCentre);
    extractFolderToNewFolders_ = button("extractFolderToNewFoldersButton", commandText(ExtractCommand::FolderToNewFolders),
                                        units.Rect(424, 404, 128, 20), Anchor::BottomCentre);

    for (ExtractCommand command : kExtractCommands)
        connect(CommandButton(command), &QPushButton::clicked, this, [this, command] { RunCommand(command); });

    // Tab order of the template: the four commands with the browser after the first one.
    setTabOrder(extractFiles_, browser_);
    setTabOrder(browser_, extractFolder_);
    setTabOrder(extractFolder_, extractFilesToNewFolders_);
    setTabOrder(extractFilesToNewFolders_, extractFolderToNewFolders_);
    extractFiles_->setFocus();

    // Opens centred at the template's size, or as much of it as the screen has room for.
    KeepOnScreenWhenShown(*this, templateSize_);
}

// The controls follow their anchors down to the narrowest width at which the buttons and the link
// still stand side by side; a window narrower than that (a small screen) narrows the row below the
// browser as a whole.
void UnpackerDlg::LayOut()
{
    const int narrowest = narrowestWidth_;
    const int laidOutWidth = std::max(width(), narrowest);
    const int dx = laidOutWidth - templateSize_.width();
    const int dy = height() - templateSize_.height();
    const auto squeeze = [&](int x) { return laidOutWidth == width() ? x : x * width() / laidOutWidth; };
    for (const Placed& item : std::as_const(placed_)) {
        QRect rect = item.templateRect;
        switch (item.anchor) {
        case Anchor::Fill: rect.adjust(0, 0, width() - templateSize_.width(), dy); break;
        case Anchor::BottomLeft: rect.translate(0, dy); break;
        case Anchor::BottomRight: rect.translate(dx, dy); break;
        case Anchor::BottomWide: rect.adjust(0, dy, dx, dy); break;
        case Anchor::BottomCentre: rect.translate(dx / 2, dy); break;
        }
        if (item.anchor != Anchor::Fill) rect.setCoords(squeeze(rect.left()), rect.top(), squeeze(rect.right() + 1) - 1, rect.bottom());
        item.widget->setGeometry(rect);
    }
}

// Esc closes the window (command 2) wherever the focus is in it, stopping a running job. The web view
// takes every key while it has the focus, Esc included, and gives that one back to nobody; and once
// the start buttons are disabled for a job, the focus falls into it.
bool UnpackerDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible() &&
        static_cast<QWidget*>(watched)->window() == this &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void UnpackerDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

void UnpackerDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

// The start page first; archives from the command line are extracted a second after the window
// opened. Until then the commands stay disabled, so none can replace the job the auto-start runs.
void UnpackerDlg::OnInitDialog()
{
    panel_->ShowStartPage();
    job_.openFolderWhenDone = true;
    if (job_.mode != kModeNone) {
        job_.openFolderWhenDone = false;
        EnableCommands(false);
        autoStartTimer_.start();
    }
}

void UnpackerDlg::OnAutoStart()
{
    autoStartTimer_.stop();
    if (shutDown_) return;
    startedBy_ = extractFiles_;
    engine_.Start(job_);
    job_.openFolderWhenDone = true;   // only the command line's job keeps its folder closed
    if (!state_.Running()) EnableCommands(true);
}

void UnpackerDlg::RunCommand(ExtractCommand command)
{
    if (RuleOf(command).fromFolder)
        SelectFolderArchives();
    else
        SelectChosenArchives();
    if (job_.archives.empty()) {
        desktop_.ShowMessage(this, QString::fromUtf8(kChooseFilesText));
        return;
    }
    job_.mode = ModeFor(command, job_.archives.size());
    startedBy_ = CommandButton(command);
    engine_.Start(job_);
}

// Archives dropped onto the window: extracted as a double-click extracts each, into the folder that
// holds it, all in one job.
void UnpackerDlg::StartArchives(const std::vector<std::string>& archives)
{
    job_.archives = archives;
    job_.mode = ModeFor(ExtractCommand::Files, archives.size());
    startedBy_ = extractFiles_;
    engine_.Start(job_);
}

void UnpackerDlg::SelectChosenArchives()
{
    job_.archives.clear();
    for (const QString& path : desktop_.ChooseArchives(this)) job_.archives.push_back(path.toStdString());
}

void UnpackerDlg::SelectFolderArchives()
{
    job_.archives.clear();
    const QString folder = desktop_.ChooseFolder(this);
    if (folder.isEmpty()) return;
    job_.archives = ArchivesInFolder(QDir::cleanPath(folder).toStdString());
}

// While a job runs, and before the auto-start, the window takes no drop: the drag shows it is refused.
void UnpackerDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && CommandsEnabled()) event->acceptProposedAction();
}

void UnpackerDlg::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls() || !CommandsEnabled()) return;
    event->acceptProposedAction();
    std::vector<std::string> archives;
    std::vector<std::string> refused;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (IsDroppableArchive(url))
            archives.push_back(QFileInfo(url.toLocalFile()).absoluteFilePath().toStdString());
        else
            refused.push_back(DroppedItemName(url).toStdString());
    }
    if (!refused.empty() || archives.empty()) {
        desktop_.ShowMessage(this, Utf8(DropRefusedMessage(refused)));
        return;
    }
    StartArchives(archives);
}

bool UnpackerDlg::CommandsEnabled() const
{
    return extractFiles_->isEnabled();
}

QPushButton* UnpackerDlg::CommandButton(ExtractCommand command) const
{
    switch (command) {
    case ExtractCommand::Files: return extractFiles_;
    case ExtractCommand::FilesToNewFolders: return extractFilesToNewFolders_;
    case ExtractCommand::Folder: return extractFolder_;
    case ExtractCommand::FolderToNewFolders: return extractFolderToNewFolders_;
    }
    return nullptr;
}

void UnpackerDlg::EnableCommands(bool enable)
{
    for (ExtractCommand command : kExtractCommands) CommandButton(command)->setEnabled(enable);
}

void UnpackerDlg::ShowPercent(int32_t percent)
{
    progress_->setValue(std::clamp(percent, 0, 100));
}

void UnpackerDlg::OnStartRefused(const std::string& message)
{
    relay_.Apply([this, text = Utf8(message)] { desktop_.ShowMessage(this, text); });
}

void UnpackerDlg::OnJobStarted()
{
    relay_.Apply([this] {
        state_.Started(job_, UnpackJobState::Clock::now());
        EnableCommands(false);
        progress_->setRange(0, 100);
        progress_->setValue(0);
        percentText_->setText(Utf8(zubri::PercentText(0)));
    });
}

void UnpackerDlg::OnProgress(int32_t percent)
{
    relay_.Apply([this, percent] {
        state_.Progress(percent);
        ShowPercent(percent);
        percentText_->setText(Utf8(zubri::PercentText(percent)));
    });
}

// The bar waits for the end of the job: the bytes are all gone through, but whether they were
// extracted only the result says.
void UnpackerDlg::OnJobComplete(int32_t /*percent*/, bool openFolder, const std::string& folder)
{
    relay_.Apply([this, openFolder, folder] { state_.Completed(openFolder, folder); });
}

void UnpackerDlg::OnJobEnded(const UnpackResult& result)
{
    relay_.Apply([this, result] { ApplyJobEnded(result); });
}

// The end of the job: the buttons come back with the focus on the one that started it, the status
// says whether everything was extracted, a message says what else is true, and the folder opens. The
// message comes first: a file manager opened beside it would cover it. Once it is answered the folder
// opens, unless its "打开文件夹" has shown it already.
void UnpackerDlg::ApplyJobEnded(const UnpackResult& result)
{
    const UnpackJobState::End end = state_.Ended(result, state_.WantsFolderOpened() && desktop_.CanShowFolders());
    ShowPercent(end.barPercent);
    percentText_->setText(Utf8(end.report.statusText));
    EnableCommands(true);
    if (startedBy_) startedBy_->setFocus(Qt::OtherFocusReason);
    bool folderShown = false;
    if (!end.report.message.empty()) folderShown = desktop_.ShowJobReport(this, end.report);
    if (!end.folderToOpen.empty() && !folderShown && !shutDown_) desktop_.OpenFolder(Utf8(end.folderToOpen));
    emit JobEnded();
}

void UnpackerDlg::accept()
{
    ShutDown();
    QDialog::accept();
}

void UnpackerDlg::reject()
{
    ShutDown();
    QDialog::reject();
}

// Stops the auto-start, cancels the running job and releases a worker waiting for a report, which then
// finds the job cancelled and starts nothing more; its worker removes the file it was writing. Only
// then may the job record go.
void UnpackerDlg::ShutDown()
{
    if (shutDown_) return;
    shutDown_ = true;
    autoStartTimer_.stop();
    engine_.CancelAndWait([this] { relay_.Close(); });
}

} // namespace zubri
