// What the Unpacker window asks of the desktop: choosers, message boxes and opening folders and web
// addresses. The window reaches them only through IUnpackerDesktop, so tests can answer for the user.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace zubri {

class IUnpackerDesktop {
public:
    virtual ~IUnpackerDesktop() = default;
    // The file-open chooser for archives, several files allowed; empty when cancelled.
    virtual QStringList ChooseArchives(QWidget* owner) = 0;
    // The folder chooser; empty when cancelled.
    virtual QString ChooseFolder(QWidget* owner) = 0;
    // A modal message box with an OK button, an exclamation icon and the program's name as caption.
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
    // Shows a folder in the file manager.
    virtual void OpenFolder(const QString& folder) = 0;
    // Opens a web address in the user's default browser.
    virtual void OpenUrl(const QUrl& url) = 0;
};

// The real desktop: Qt's file and folder dialogs, QMessageBox and QDesktopServices.
class CUnpackerDesktop : public IUnpackerDesktop {
public:
    QStringList ChooseArchives(QWidget* owner) override;
    QString ChooseFolder(QWidget* owner) override;
    void ShowMessage(QWidget* owner, const QString& text) override;
    void OpenFolder(const QString& folder) override;
    void OpenUrl(const QUrl& url) override;
};

inline constexpr const char* kProgramName = "Unpacker";

} // namespace zubri
