/*
 * Replaces the window's surroundings in a test: a local web server for the network, scripted
 * answers for the user, and a recorder for the extraction engine. The server and the desktop work
 * on the test's own thread, and the server answers only while an event loop runs, which is why
 * tests wait with WaitUntil or Pause instead of sleeping. The engine's script runs on a worker
 * thread, which shares the job copy and the cancel flag with the engine object. PrepareHeadless
 * has to come before QApplication, since the platform is chosen when that is constructed.
 */
#include "TestSupport.h"

#include "unpacker/UnpackerApp.h"
#include "unpacker/UnpackerDlg.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTcpSocket>
#include <QTest>

namespace zubri::test {

ShownReport Shown(const JobReport& report)
{
    ShownReport shown{report.complete, report.warning, QString::fromStdString(report.statusText),
                      QString::fromStdString(report.message), {}};
    for (const std::string& folder : report.folders) shown.folders << QString::fromStdString(folder);
    return shown;
}

TestWebServer::TestWebServer()
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Without a port number the system picks a free one, which Base() then reads back, so test
    // programs can run side by side.
    server_.listen(QHostAddress::LocalHost);
}

QString TestWebServer::Base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QStringList TestWebServer::Requests() const
{
    return requests_;
}

bool TestWebServer::WaitForRequest(const QString& target, int timeoutMs) const
{
    // The list grows during the wait, because Answer runs from the event loop that WaitUntil keeps
    // going.
    return WaitUntil([&] { return requests_.contains(target); }, timeoutMs);
}

namespace {

QByteArray PageFor(const QString& target)
{
    const bool start = target.startsWith(QLatin1String("/gg/A.php"));
    const QString colour = start ? QStringLiteral("#dbeafe") : QStringLiteral("#fde68a");
    const QString title = start ? QStringLiteral("Zubri官网 首页 (测试服务器)") : QStringLiteral("广告页 (测试服务器)");
    // This form of arg() fills all places in one pass, so a "%1" inside the requested target is
    // left as it is.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"background:%2;font-family:'WenQuanYi Micro Hei',sans-serif\">"
                          "<h1>%1</h1><p>请求: %3</p></body></html>")
        .arg(title, colour, target.toHtmlEscaped())
        .toUtf8();
}

} // namespace

// Reads one request (its head is enough: only GETs come) and answers it, closing the connection.
void TestWebServer::Answer(QTcpSocket* socket)
{
    // A request can arrive in pieces, each with its own readyRead. The part read so far is kept on
    // the socket until the blank line that ends the head has come.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    if (!received.contains("\r\n\r\n")) return;

    // "GET /gg/8.php?yhid=6 HTTP/1.1" gives the target "/gg/8.php?yhid=6", query included. A line
    // without a space gives an empty target.
    const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    // Noted before any answer is chosen, so silent and redirected targets count as well. Requests
    // outside /gg/, such as one for /favicon.ico, stay out of the lists that tests compare
    // exactly.
    if (target.startsWith(QLatin1String("/gg/"))) requests_ << target;

    if (unanswered.contains(target)) return;
    if (redirects.contains(target)) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(target).toUtf8() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const bool known = target.startsWith(QLatin1String("/gg/")) || pages.contains(target);
    // A status set by the test wins over a known page. Without one, "/gg/8.php" gets 200 and its
    // generated page, while an unknown "/x" gets 404 with errorBody.
    const int status = errorStatus.value(target, known ? 200 : 404);
    const QByteArray body = status != 200 ? errorBody : pages.contains(target) ? pages.value(target) : PageFor(target);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK\r\n" : " Error\r\n");
    response += "Content-Type: text/html; charset=utf-8\r\n";
    // The body is already UTF-8, so size() counts bytes, as Content-Length requires, not
    // characters.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    socket->disconnectFromHost();
}

quint16 UnusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();   // closed again when probe goes
}

QStringList ScriptedDesktop::ChooseArchives(QWidget*)
{
    return archiveChoices.isEmpty() ? QStringList() : archiveChoices.takeFirst();
}

QString ScriptedDesktop::ChooseFolder(QWidget*)
{
    return folderChoices.isEmpty() ? QString() : folderChoices.takeFirst();
}

bool ScriptedDesktop::ShowJobReport(QWidget*, const JobReport& report)
{
    reports << Shown(report);
    shown << "report";
    // Without folders the answer is false even when pressOpenFolder is set. With two folders,
    // openedFolders gets both but "folder" is noted once, after "report".
    if (!pressOpenFolder || report.folders.empty()) return false;
    for (const std::string& folder : report.folders) openedFolders << QString::fromStdString(folder);
    shown << "folder";
    return true;
}

RecordingEngine::~RecordingEngine()
{
    // Destroying a thread that is still joinable ends the program, so the script is told to stop
    // and then waited for.
    cancelled_ = true;
    if (worker_.joinable()) worker_.join();
}

void RecordingEngine::Start(const UnpackJob& job)
{
    // The previous worker holds references to running_ and cancelled_, so it must be finished
    // before either is set anew.
    if (worker_.joinable()) worker_.join();
    QStringList archives;
    for (const std::string& archive : job.archives) archives << QString::fromStdString(archive);
    starts.append({job.mode, archives, job.openFolderWhenDone, QDateTime::currentMSecsSinceEpoch()});
    // With no script the job is only recorded: the observer hears nothing, not even that the job
    // started.
    if (!workerScript) return;
    cancelled_ = false;
    running_ = job;
    // Called on the caller's thread before the worker exists, so the observer hears of the start
    // before anything the script reports.
    job.observer->OnJobStarted();
    worker_ = std::thread([this] { workerScript(running_, cancelled_); });
}

void RecordingEngine::CancelAndWait(const std::function<void()>& afterCancel)
{
    cancelled_ = true;
    // Runs between the flag and the join, so that the caller can release a worker that is waiting
    // for it; after the join it would come too late.
    if (afterCancel) afterCancel();
    if (worker_.joinable()) worker_.join();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() >= timeoutMs) loop.quit();
    });
    poll.start(5);
    if (!condition()) loop.exec();
    // Asked once more, so a condition that came true just as the time ran out still counts. It is
    // evaluated many times and must bear repeating.
    return condition();
}

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

UnpackerSettings SettingsFor(const QString& serverBase)
{
    UnpackerSettings settings = UnpackerSettings::Default();
    settings.serverBase = serverBase;
    settings.fallbackPage = QStringLiteral(UNPACKER_LOCAL_PAGE);
    // The tests run as root too, where the renderer has no sandbox: they show the test server's pages
    // all the same, and give a busy machine all the time it needs to answer.
    settings.adPage.remotePages = true;
    settings.adPage.answerWaitMs = kPatienceMs;
    return settings;
}

QString UnusedServerBase()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(UnusedPort());
}

QString ArtifactPath(const QString& name)
{
    return QDir(QStringLiteral(ZUBRI_TEST_ARTIFACTS)).filePath(name);
}

void PrepareHeadless()
{
    // A platform already set in the environment is kept, so the tests can also be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    UnpackerApp::PrepareWebEngine();
}

} // namespace zubri::test
