// The platform services the Packer window uses: choosers, message boxes and the desktop shell.
// Each is a small interface so the window's logic can be driven without a user (see the tests);
// DesktopServices.h has the implementations the program uses.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace zubri {

// A folder picked in the folder chooser: its full path and the name the chooser shows for it.
struct ChosenFolder {
    QString path;
    QString displayName;
};

class IPackerChoosers {
public:
    virtual ~IPackerChoosers() = default;
    // Several existing files of one folder; their full paths in the chooser's order, or nothing when
    // cancelled.
    virtual std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title, const QString& filter) = 0;
    // A file name to save under, opened on proposedPath; the default suffix is added to a name typed
    // without one. The chooser does not ask about replacing an existing file.
    virtual std::optional<QString> ChooseSavePath(QWidget* owner, const QString& title, const QString& filter,
                                                  const QString& defaultSuffix, const QString& proposedPath) = 0;
    // One existing folder, or nothing when cancelled.
    virtual std::optional<ChosenFolder> ChooseFolder(QWidget* owner, const QString& title) = 0;
};

enum class MessageKind { Information, Warning };

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // A modal box with an OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageKind kind) = 0;
    // A modal box with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
    // A modal question with two buttons of these texts; true for the first. Closing the box answers
    // with the second.
    virtual bool AskChoice(QWidget* owner, const QString& text, const QString& caption, const QString& first,
                           const QString& second) = 0;
};

class IShellServices {
public:
    virtual ~IShellServices() = default;
    // Shows the file in the desktop's file manager, selected in its folder.
    virtual void ShowInFileManager(const QString& filePath) = 0;
    // Opens a folder in the file manager.
    virtual void OpenFolder(const QString& folderPath) = 0;
    // Opens a web address in the user's browser.
    virtual void OpenUrl(const QString& url) = 0;
};

// What the window is given; none of them is owned by it, all outlive it.
struct PackerServices {
    IPackerChoosers* choosers = nullptr;
    IMessageBoxes* messages = nullptr;
    IShellServices* shell = nullptr;
};

} // namespace zubri
