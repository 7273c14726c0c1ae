// The services Packer.exe uses: the common item dialogs, message boxes with Chinese buttons, Explorer.
#pragma once

#include "packer/win32/PackerWindowServices.h"

namespace zubri::win32packer {

// Each call blocks until its dialog is closed, and nullopt means that there is nothing to act on.
class DesktopChoosers final : public IChoosers {
public:
    // Never returns an empty list.
    std::optional<std::vector<std::string>> ChooseFiles(HWND owner, const std::string& title,
                                                        const std::string& filterLabel) override;
    // The proposed path supplies both the starting folder and the file name; the returned path may
    // already exist.
    std::optional<std::string> ChooseSavePath(HWND owner, const std::string& title, const std::string& filterLabel,
                                              const std::string& pattern, const std::string& suffix,
                                              const std::string& proposedPath) override;
    // The returned path has no trailing slash unless it is a drive's root.
    std::optional<ChosenFolder> ChooseFolder(HWND owner, const std::string& title) override;
};

class DesktopMessages final : public IMessages {
public:
    void ShowMessage(HWND owner, const std::string& text, const std::string& caption, MessageKind kind) override;
    bool AskYesNo(HWND owner, const std::string& text, const std::string& caption) override;
    // PackerWindow takes true as the first button, and passes the replacing choice there.
    bool AskChoice(HWND owner, const std::string& text, const std::string& caption, const std::string& first,
                   const std::string& second) override;
};

// Failures are not reported: the calls return nothing, and a job's result does not depend on them.
class DesktopShell final : public IShell {
public:
    void ShowInFileManager(const std::string& filePath) override;
    void OpenFolder(const std::string& folderPath) override;
    void OpenUrl(const std::string& url) override;
};

} // namespace zubri::win32packer
