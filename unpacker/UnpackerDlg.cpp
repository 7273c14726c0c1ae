#include "unpacker/UnpackerDlg.h"

#include "platform/Platform.h"
#include "unpacker/AdPagePanel.h"
#include "unpacker/CommandLine.h"
#include "unpacker/Desktop.h"
#include "unpacker/Explorer1.h"
#include "unpacker/UnpackEngineAccess.h"
#include "zubri/ProductConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace zubri {
namespace {

// Positions in dialog units, as a dialog template gives them, turned into pixels of the dialog's
// font: four units are the average character width, eight the character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        baseY_ = metrics.height();
    }
    QRect Rect(int x, int y, int width, int height) const
    {
        return {X(x), Y(y), X(x + width) - X(x), Y(y + height) - Y(y)};
    }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

private:
    int X(int units) const { return units * baseX_ / 4; }
    int Y(int units) const { return units * baseY_ / 8; }
    int baseX_;
    int baseY_;
};

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// A folder path with exactly one "/" at its end.
std::string FolderPrefix(const QString& folder)
{
    std::string prefix = QDir::cleanPath(folder).toStdString();
    if (!prefix.ends_with('/')) prefix += '/';
    return prefix;
}

// Names the folder commands take: ".zub" anywhere in the name, exactly so, and no leading dot.
bool IsListedArchiveName(const std::string& name)
{
    return !name.starts_with('.') && name.find(".zub") != std::string::npos;
}

QString IssueLine(const CUnpackIssue& issue)
{
    QString line = Utf8(platform::NameOf(issue.archive));
    if (!issue.entry.empty()) line += QStringLiteral(" → ") + Utf8(issue.entry);
    // The engine's English wording until the kinds have their Chinese texts.
    line += QStringLiteral(" (") + Utf8(DescribeUnpackIssue(issue)) + QStringLiteral(")");
    return line;
}

constexpr qsizetype kLinesPerGroup = 10;

void AppendGroup(QStringList& lines, const QString& title, const QStringList& items)
{
    if (items.isEmpty()) return;
    lines << title;
    for (qsizetype i = 0; i < std::min(items.size(), kLinesPerGroup); ++i) lines << QStringLiteral("    ") + items[i];
    if (items.size() > kLinesPerGroup)
        lines << QStringLiteral("    ……共 %1 项").arg(items.size());
}

QStringList IssueLines(const std::vector<CUnpackIssue>& issues)
{
    QStringList lines;
    for (const CUnpackIssue& issue : issues) lines << IssueLine(issue);
    return lines;
}

} // namespace

bool JobExtractedEverything(const CUnpackResult& result)
{
    // Files that existed already are left as they were by design: extracting over an earlier
    // extraction is a complete job. Issues beyond the engine's list limit overflow only a full list,
    // so with the other lists empty they too are files left as they were.
    const auto leftUntouched = [](const CUnpackIssue& issue) {
        return GroupOf(issue.kind) == CUnpackIssueGroup::LeftUntouched;
    };
    return std::all_of(result.issues.begin(), result.issues.end(), leftUntouched) && !result.cancelled;
}

QString IncompleteJobMessage(const CUnpackResult& result)
{
    QStringList lines{QStringLiteral("部分内容未能解出:")};
    AppendGroup(lines, QStringLiteral("已损坏, 未能解出:"), IssueLines(result.Of(CUnpackIssueGroup::Damaged)));
    AppendGroup(lines, QStringLiteral("已跳过 (名称不能在目标文件夹内创建):"),
                IssueLines(result.Of(CUnpackIssueGroup::PassedOver)));
    AppendGroup(lines, QStringLiteral("名称不是有效的GBK文本, 已以转义后的名称解出:"),
                IssueLines(result.Of(CUnpackIssueGroup::Renamed)));
    QStringList notArchives;
    for (const CUnpackIssue& issue : result.Of(CUnpackIssueGroup::NotRead)) notArchives << Utf8(issue.archive);
    AppendGroup(lines, QStringLiteral("不是可读的Zubri压缩包:"), notArchives);
    if (result.filesLeftUntouched > 0)
        lines << QStringLiteral("另有 %1 个文件已存在, 保持原样未覆盖。").arg(result.filesLeftUntouched);
    if (result.issuesNotListed > 0)
        lines << QStringLiteral("另有 %1 项未列出。").arg(result.issuesNotListed);
    return lines.join(QLatin1Char('\n'));
}

CUnpackerSettings CUnpackerSettings::Default()
{
    return {QStringLiteral(ZUBRI_SERVER_URL), QCoreApplication::applicationDirPath() + QStringLiteral("/gg.htm")};
}

QString ControlName(int control)
{
    return QStringLiteral("control%1").arg(control);
}

CUnpackerDlg::CUnpackerDlg(const std::string& commandLine, const CUnpackerSettings& settings,
                           IUnpackerDesktop& desktop, IUnpackEngineAccess& engine, QWidget* parent)
    : QDialog(parent), settings_(settings), desktop_(desktop), engine_(engine), relay_(*this)
{
    job_.observer = this;
    if (const std::optional<std::string> archive = ArchiveFromCommandLine(commandLine)) {
        job_.archives = {*archive};
        job_.mode = kModeOneHere;
    } else {
        job_.mode = kModeNone;
    }

    CreateControls();
    job_.adPagePanel = panel_;
    autoStartTimer_.setSingleShot(true);
    autoStartTimer_.setInterval(1000);
    connect(&autoStartTimer_, &QTimer::timeout, this, &CUnpackerDlg::OnAutoStart);
}

CUnpackerDlg::~CUnpackerDlg()
{
    ShutDown();
}

void CUnpackerDlg::CreateControls()
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const DialogUnits units(font());
    setFixedSize(units.Size(664, 432));

    auto place = [&](QWidget* widget, int control, QRect rect) {
        if (control != 0) widget->setObjectName(ControlName(control));
        widget->setGeometry(rect);
    };
    auto button = [&](int control, const char* text, QRect rect) {
        auto* pushButton = new QPushButton(QString::fromUtf8(text), this);
        place(pushButton, control, rect);
        return pushButton;
    };

    // Command 1, the Enter key, and command 2, Esc and the close box: hidden, both close the window.
    button(kControlOk, "确定", units.Rect(14, 332, 50, 14))->hide();
    button(kControlCancel, "取消", units.Rect(7, 420, 19, 10))->hide();

    auto* progressCaption = new QLabel(QStringLiteral("解包进度:"), this);
    place(progressCaption, 0, units.Rect(24, 386, 36, 8));
    percentText_ = new QLabel(QStringLiteral("0%"), this);
    place(percentText_, kControlPercent, units.Rect(593, 386, 62, 8));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    place(progress_, kControlProgress, units.Rect(62, 383, 525, 14));

    QPushButton* extractFiles = button(kControlExtractFiles, "解压文件", units.Rect(103, 404, 91, 20));
    browser_ = new CExplorer1(this);
    place(browser_, kControlBrowser, units.Rect(7, 7, 652, 372));
    panel_ = new CAdPagePanel(*browser_, settings_.serverBase, settings_.fallbackPage, desktop_, this);

    const QUrl home(settings_.serverBase);
    auto* homeLink = new QLabel(this);
    homeLink->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toString().toHtmlEscaped(),
                                                                   home.host().toHtmlEscaped()));
    homeLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    homeLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    homeLink->setFocusPolicy(Qt::NoFocus);
    place(homeLink, kControlHomePage, units.Rect(581, 414, 75, 8));
    connect(homeLink, &QLabel::linkActivated, this, [this, home] { desktop_.OpenUrl(home); });

    QPushButton* extractFolder = button(kControlExtractFolder, "解压文件夹内每个文件", units.Rect(317, 404, 91, 20));
    QPushButton* extractFilesToNew = button(kControlExtractFilesToNewFolders, "解压文件到新目录",
                                            units.Rect(210, 404, 91, 20));
    QPushButton* extractFolderToNew = button(kControlExtractFolderToNewFolders, "解压文件夹内每个文件到新目录",
                                             units.Rect(424, 404, 128, 20));

    connect(extractFiles, &QPushButton::clicked, this, [this] { RunCommand(false, kModeOneHere, kModeManyHere); });
    connect(extractFilesToNew, &QPushButton::clicked, this,
            [this] { RunCommand(false, kModeOneNewFolder, kModeManyNewFolder); });
    connect(extractFolder, &QPushButton::clicked, this, [this] { RunCommand(true, kModeOneHere, kModeManyHere); });
    connect(extractFolderToNew, &QPushButton::clicked, this,
            [this] { RunCommand(true, kModeOneNewFolder, kModeManyNewFolder); });

    // Tab order of the template: the four commands with the browser after the first one.
    setTabOrder(extractFiles, browser_);
    setTabOrder(browser_, extractFolder);
    setTabOrder(extractFolder, extractFilesToNew);
    setTabOrder(extractFilesToNew, extractFolderToNew);
    extractFiles->setFocus();
}

void CUnpackerDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

// The start page first; an archive from the command line is extracted a second after the window
// opened. Until then the commands stay disabled, so none can replace the job the auto-start runs.
void CUnpackerDlg::OnInitDialog()
{
    panel_->ShowStartPage();
    job_.openFolderWhenDone = true;
    if (job_.mode != kModeNone) {
        job_.openFolderWhenDone = false;
        EnableCommands(false);
        autoStartTimer_.start();
    }
}

void CUnpackerDlg::OnAutoStart()
{
    autoStartTimer_.stop();
    if (shutDown_) return;
    engine_.Start(job_);
    if (!jobRunning_) EnableCommands(true);
}

void CUnpackerDlg::RunCommand(bool fromFolder, int32_t modeForOne, int32_t modeForMany)
{
    if (fromFolder)
        SelectFolderArchives();
    else
        SelectChosenArchives();
    if (job_.archives.empty()) {
        desktop_.ShowMessage(this, QString::fromUtf8(kChooseFilesText));
        return;
    }
    job_.mode = job_.archives.size() == 1 ? modeForOne : modeForMany;
    engine_.Start(job_);
}

void CUnpackerDlg::SelectChosenArchives()
{
    job_.archives.clear();
    for (const QString& path : desktop_.ChooseArchives(this)) job_.archives.push_back(path.toStdString());
}

void CUnpackerDlg::SelectFolderArchives()
{
    job_.archives.clear();
    const QString folder = desktop_.ChooseFolder(this);
    if (folder.isEmpty()) return;
    const std::string prefix = FolderPrefix(folder);
    for (const std::string& name : platform::ListFolder(prefix).names)
        if (IsListedArchiveName(name)) job_.archives.push_back(prefix + name);
}

void CUnpackerDlg::EnableCommands(bool enable)
{
    for (int control : {kControlExtractFiles, kControlExtractFilesToNewFolders, kControlExtractFolder,
                        kControlExtractFolderToNewFolders})
        findChild<QPushButton*>(ControlName(control))->setEnabled(enable);
}

void CUnpackerDlg::ShowPercent(int32_t percent)
{
    progress_->setValue(std::clamp(percent, 0, 100));
}

void CUnpackerDlg::OnStartRefused(const std::string& message)
{
    relay_.Apply([this, text = Utf8(message)] { desktop_.ShowMessage(this, text); });
}

void CUnpackerDlg::OnJobStarted()
{
    relay_.Apply([this] {
        jobRunning_ = true;
        completionSeen_ = false;
        openFolderAtEnd_ = false;
        EnableCommands(false);
        progress_->setRange(0, 100);
        progress_->setValue(0);
        percentText_->setText(QStringLiteral("0%"));
    });
}

void CUnpackerDlg::OnProgress(int32_t percent)
{
    relay_.Apply([this, percent] {
        ShowPercent(percent);
        percentText_->setText(QStringLiteral("%1%").arg(percent));
    });
}

// Only the job's first completion report counts: later ones (entries after the last decoded bytes)
// must not open the folder again, nor open it for a job from the command line.
void CUnpackerDlg::OnJobComplete(int32_t percent, bool openFolder, const std::string& folder)
{
    relay_.Apply([this, percent, openFolder, folder] {
        ShowPercent(percent);
        if (completionSeen_) return;
        completionSeen_ = true;
        openFolderAtEnd_ = openFolder;
        completedFolder_ = folder;
    });
}

void CUnpackerDlg::OnJobEnded(const CUnpackResult& result)
{
    relay_.Apply([this, result] { ApplyJobEnded(result); });
}

// The end of the job: the buttons come back, the folder opens, and the text says whether everything
// was extracted; when not, a message box names what was not.
void CUnpackerDlg::ApplyJobEnded(const CUnpackResult& result)
{
    jobRunning_ = false;
    if (JobExtractedEverything(result)) {
        progress_->setValue(100);
        percentText_->setText(QString::fromUtf8(kCompleteText));
    } else {
        percentText_->setText(QString::fromUtf8(kIncompleteText));
    }
    EnableCommands(true);
    if (completionSeen_ && openFolderAtEnd_) desktop_.OpenFolder(Utf8(completedFolder_));
    if (!JobExtractedEverything(result)) desktop_.ShowMessage(this, IncompleteJobMessage(result));
    emit JobEnded();
}

void CUnpackerDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !qobject_cast<QPushButton*>(focusWidget())) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CUnpackerDlg::accept()
{
    ShutDown();
    QDialog::accept();
}

void CUnpackerDlg::reject()
{
    ShutDown();
    QDialog::reject();
}

// Stops the auto-start, releases a worker waiting for a report, and cancels the running job; its
// worker removes the file it was writing. Only then may the job record go.
void CUnpackerDlg::ShutDown()
{
    if (shutDown_) return;
    shutDown_ = true;
    autoStartTimer_.stop();
    relay_.Close();
    engine_.CancelAndWait(job_);
}

} // namespace zubri
