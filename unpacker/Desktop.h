// What the Unpacker window asks of the desktop: choosers, message boxes and opening folders and web
// addresses. The window reaches them only through IUnpackerDesktop, so tests can answer for the user.
#pragma once

#include "unpacker/UnpackerRules.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace zubri {

struct JobReport;

class IUnpackerDesktop {
public:
    virtual ~IUnpackerDesktop() = default;
    // The file-open chooser for archives, several files allowed; empty when cancelled.
    virtual QStringList ChooseArchives(QWidget* owner) = 0;
    // The folder chooser; empty when cancelled.
    virtual QString ChooseFolder(QWidget* owner) = 0;
    // A modal message box with an OK button, an exclamation icon and the program's name as caption.
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
    // The modal end-of-job message, with a button that shows the report's folders in the file manager;
    // true when that button closed it (the folders are being shown).
    virtual bool ShowJobReport(QWidget* owner, const JobReport& report) = 0;
    // Shows a folder in the file manager.
    virtual void OpenFolder(const QString& folder) = 0;
    // Whether there is a file manager to show folders in.
    virtual bool CanShowFolders() = 0;
    // Opens a web address in the user's default browser.
    virtual void OpenUrl(const QUrl& url) = 0;
};

// The real desktop: Qt's file and folder dialogs (with Chinese lists), QMessageBox, the file manager's D-Bus interface
// and QDesktopServices.
class UnpackerDesktop : public IUnpackerDesktop {
public:
    QStringList ChooseArchives(QWidget* owner) override;
    QString ChooseFolder(QWidget* owner) override;
    void ShowMessage(QWidget* owner, const QString& text) override;
    bool ShowJobReport(QWidget* owner, const JobReport& report) override;
    void OpenFolder(const QString& folder) override;
    bool CanShowFolders() override;
    void OpenUrl(const QUrl& url) override;
};

} // namespace zubri
