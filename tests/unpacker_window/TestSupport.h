// What the Unpacker window tests share: a web server on 127.0.0.1, a desktop that answers for the
// user, an engine stand-in that records the jobs it is given, and the test program's set-up.
#pragma once

#include "unpacker/Desktop.h"
#include "unpacker/JobReport.h"
#include "unpacker/UnpackEngineAccess.h"
#include "unpacker/UnpackerDlg.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>

#include <atomic>
#include <functional>
#include <thread>

class QWidget;

namespace zubri::test {

// How long a test waits for something that is bound to happen before it calls it missing. Every wait
// ends as soon as its condition holds, so this only matters on a machine that is very busy.
constexpr int kPatienceMs = 30000;

// The body of the test server's error answers: a page in a colour no other page of the tests has.
inline constexpr const char* kServerErrorPage =
    "<html><body style=\"background:#ff0000\"><h1>Server error</h1></body></html>";

// Answers every GET with a small HTML page naming the path, and records the request targets. Pages,
// redirects and silence can be set for single targets.
class TestWebServer : public QObject {
    Q_OBJECT
public:
    TestWebServer();
    QString Base() const;                       // "http://127.0.0.1:<port>"
    QStringList Requests() const;               // targets under /gg/, in arrival order
    bool WaitForRequest(const QString& target, int timeoutMs = kPatienceMs) const;
    // Targets answered with an HTTP error status instead of their page, and the body of those answers.
    QMap<QString, int> errorStatus;
    QByteArray errorBody = kServerErrorPage;
    QMap<QString, QByteArray> pages;       // targets answered with this HTML instead
    QMap<QString, QString> redirects;      // targets answered with a redirect to this address
    QStringList unanswered;                // targets whose requests are taken and never answered

private:
    void Answer(class QTcpSocket* socket);
    QTcpServer server_;
    QStringList requests_;
};

// A port on 127.0.0.1 on which nothing listens.
quint16 UnusedPort();

// An end-of-job message as the window showed it, in Qt's types.
struct ShownReport {
    bool complete = false;
    bool warning = false;
    QString statusText;
    QString message;
    QStringList folders;
};
ShownReport Shown(const JobReport& report);

class ScriptedDesktop : public IUnpackerDesktop {
public:
    QList<QStringList> archiveChoices;   // answers of the file chooser, in turn; empty = cancel
    QStringList folderChoices;           // answers of the folder chooser, in turn; empty = cancel
    QStringList messages;
    QList<ShownReport> reports;   // end-of-job messages
    bool pressOpenFolder = false;  // how an end-of-job message is answered: "打开文件夹", else OK
    QStringList openedFolders;     // by the window itself, or by a message's "打开文件夹"
    QStringList shown;             // "report" and "folder" in the order the user saw them
    QList<QUrl> openedUrls;
    bool fileManager = true;   // whether the desktop has a file manager that can show folders

    QStringList ChooseArchives(QWidget*) override;
    QString ChooseFolder(QWidget*) override;
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    bool ShowJobReport(QWidget*, const JobReport& report) override;
    void OpenFolder(const QString& folder) override
    {
        openedFolders << folder;
        shown << "folder";
    }
    bool CanShowFolders() override { return fileManager; }
    void OpenUrl(const QUrl& url) override { openedUrls << url; }
};

// Records every job it is asked to start; a script may play the engine's part on a worker thread.
class RecordingEngine : public IUnpackEngineAccess {
public:
    struct Started {
        int32_t mode;
        QStringList archives;
        bool openFolderWhenDone;
        qint64 atMs;   // QDateTime::currentMSecsSinceEpoch()
    };
    ~RecordingEngine() override;

    // Runs on the worker thread over a copy of the job; should stop soon after cancelled becomes true.
    std::function<void(const UnpackJob&, std::atomic<bool>& cancelled)> workerScript;
    QList<Started> starts;

    void Start(const UnpackJob& job) override;
    void CancelAndWait(const std::function<void()>& afterCancel = {}) override;

private:
    UnpackJob running_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
};

// Waits, running the event loop all the while, until condition holds; false on timeout. QTest's own
// waits sleep between rounds of events, which starves the web engine (its browser side runs on this
// thread) and makes every page load take seconds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kPatienceMs);
// Runs the event loop for a while.
void Pause(int ms);

// The settings of the installed program, with the test's server address; the local page is the copy
// the build puts beside the Unpacker program.
UnpackerSettings SettingsFor(const QString& serverBase);
QString UnusedServerBase();   // an address on 127.0.0.1 where nothing answers

// Where the tests put their screenshots.
QString ArtifactPath(const QString& name);

// Makes the test program headless, before QApplication is made.
void PrepareHeadless();

} // namespace zubri::test
