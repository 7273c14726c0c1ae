// A session bus of the test's own with a stand-in file manager on it, and a sink for the addresses
// QDesktopServices would hand to the desktop: for the code that shows files and folders to the user.
#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace zubri::testing {

// Receives what QDesktopServices::openUrl would hand to the desktop, for the given schemes, while it lives.
class UrlSink : public QObject {
    Q_OBJECT
public:
    explicit UrlSink(const QStringList& schemes);
    ~UrlSink() override;

    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }

private:
    QStringList schemes_;
};

// The file manager's D-Bus interface, recording what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shownFolders;   // by ShowFolders
    QStringList shownItems;     // by ShowItems

public slots:
    void ShowFolders(const QStringList& uris, const QString&) { shownFolders << uris; }
    void ShowItems(const QStringList& uris, const QString&) { shownItems << uris; }
};

// A dbus-daemon of its own, made the process's session bus while it lives. It can start only the
// services of its own service folder (none unless a test puts one there), not those the system has.
class PrivateSessionBus {
public:
    // Empty when dbus-daemon is not installed.
    static QString DaemonPath();

    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The daemon runs and the process's session bus is connected to it.
    bool Started() const;
    // The only folder the bus starts services from on demand.
    QString ServiceFolder() const;
    // Puts fileManager on the bus under the file manager's well-known name; false when that fails.
    bool Publish(FakeFileManager& fileManager);

private:
    QTemporaryDir folder_;   // its socket, configuration and service folder
    QProcess daemon_;
    QString address_;
};

} // namespace zubri::testing
