// The platform services the Win32 Packer window uses: choosers, message boxes and the shell. Each is a
// small interface so the window's logic can be driven without a user (tests/win32/packer_window);
// DesktopServices.h has the implementations Packer.exe uses. Paths are UTF-8 with "/" between names, as
// the packing engine takes them.
#pragma once

#include "platform/win32window/Window.h"

#include <optional>
#include <string>
#include <vector>

namespace zubri::win32packer {

struct ChosenFolder {
    std::string path;
    std::string displayName;
};

class IChoosers {
public:
    virtual ~IChoosers() = default;
    // Several existing files of one folder, in the chooser's order; nothing when cancelled.
    virtual std::optional<std::vector<std::string>> ChooseFiles(HWND owner, const std::string& title,
                                                                const std::string& filterLabel) = 0;
    // A file name to save under, opened on proposedPath; the suffix is added to a name typed without
    // one. The chooser does not ask about replacing an existing file.
    virtual std::optional<std::string> ChooseSavePath(HWND owner, const std::string& title,
                                                      const std::string& filterLabel, const std::string& pattern,
                                                      const std::string& suffix, const std::string& proposedPath) = 0;
    // One existing folder; nothing when cancelled.
    virtual std::optional<ChosenFolder> ChooseFolder(HWND owner, const std::string& title) = 0;
};

enum class MessageKind { Information, Warning };

class IMessages {
public:
    virtual ~IMessages() = default;
    virtual void ShowMessage(HWND owner, const std::string& text, const std::string& caption, MessageKind kind) = 0;
    // Yes and No; true for Yes.
    virtual bool AskYesNo(HWND owner, const std::string& text, const std::string& caption) = 0;
    // Two buttons of these texts; true for the first; Esc answers with the second.
    virtual bool AskChoice(HWND owner, const std::string& text, const std::string& caption, const std::string& first,
                           const std::string& second) = 0;
};

class IShell {
public:
    virtual ~IShell() = default;
    // Opens the file's folder in Explorer with the file selected.
    virtual void ShowInFileManager(const std::string& filePath) = 0;
    virtual void OpenFolder(const std::string& folderPath) = 0;
    virtual void OpenUrl(const std::string& url) = 0;
};

struct Services {
    IChoosers* choosers = nullptr;
    IMessages* messages = nullptr;
    IShell* shell = nullptr;
};

// A path as the engine takes it ("C:/a/b") from Windows' form ("C:\a\b"), and back.
std::string FromWindowsPath(const std::wstring& path);
std::wstring ToWindowsPath(const std::string& path);

} // namespace zubri::win32packer
