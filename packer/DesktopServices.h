// The Packer window's platform services on a Linux desktop: Qt's choosers and message boxes, the
// freedesktop file manager interface and the desktop's URL handlers.
#pragma once

#include "packer/PackerServices.h"

namespace zubri {

class QtChoosers final : public IPackerChoosers {
public:
    std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title, const QString& filter) override;
    std::optional<QString> ChooseSavePath(QWidget* owner, const QString& title, const QString& filter,
                                          const QString& defaultSuffix, const QString& proposedPath) override;
    std::optional<ChosenFolder> ChooseFolder(QWidget* owner, const QString& title) override;
};

class QtMessageBoxes final : public IMessageBoxes {
public:
    void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageKind kind) override;
    bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
    bool AskChoice(QWidget* owner, const QString& text, const QString& caption, const QString& first,
                   const QString& second) override;
};

class DesktopShell final : public IShellServices {
public:
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show the file
    // selected; when no file manager answers, opens the file's folder instead. Does not wait.
    void ShowInFileManager(const QString& filePath) override;
    void OpenFolder(const QString& folderPath) override;
    void OpenUrl(const QString& url) override;
};

} // namespace zubri
