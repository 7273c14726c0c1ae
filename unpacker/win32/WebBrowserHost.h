// The Windows web-browser control (IWebBrowser2) hosted in a window without ATL: a small client site
// with in-place activation, and its DWebBrowserEvents2 events through IConnectionPoint, handed to
// IBrowserEvents. Window code only (it brings <windows.h>).
#pragma once

#include "platform/win32/Native.h"
#include "unpacker/BrowserAdPagePanel.h"

#include <exdisp.h>
#include <oaidl.h>
#include <urlmon.h>

#include <memory>
#include <string>

namespace zubri::win32 {


// The control inside parent, over area (client pixels), its events going to events; null when the
// control cannot be created (no browser engine: the panel then stays blank). COM must be initialised
// on the calling thread, which is the window's.
std::unique_ptr<IBrowserControl, void (*)(IBrowserControl*)> CreateWebBrowser(HWND parent, const RECT& area,
                                                                              IBrowserEvents& events);
void MoveWebBrowser(IBrowserControl& browser, const RECT& area);

// The events the panel uses, read from the control's Invoke arguments (in the order DISPPARAMS
// holds them: last argument first). topBrowser: the control's own IUnknown, to tell its page from a
// frame's. Answers the cancel flag as events says. Returns false for other events.
bool DispatchBrowserEvent(DISPID id, DISPPARAMS* parameters, IUnknown* topBrowser, IBrowserEvents& events);

// The browser features this process runs with, whatever the system's settings say: the local page
// (in the local machine's zone) runs no script and no control, downloads a page starts are refused,
// and pop-ups are blocked as in the system's browser. Set before the control is made.
inline constexpr INTERNETFEATURELIST kLockedDownBrowserFeatures[] = {
    FEATURE_LOCALMACHINE_LOCKDOWN, FEATURE_RESTRICT_FILEDOWNLOAD, FEATURE_WEBOC_POPUPMANAGEMENT};
void LockDownBrowserFeatures();

// Pages render with the current engine, not the old default one: the browser emulation value for the
// program's file name under HKCU (11001, the current engine's standards mode). Set before the control
// is made; a failure leaves the default mode.
void SetBrowserEmulation(const std::wstring& programFileName);
inline constexpr const wchar_t* kBrowserEmulationKey =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr DWORD kBrowserEmulationMode = 11001;

// A path with "/" as the platform layer writes it, with "\\" as Windows programs read it (the browser
// control loads a plain file path as it stands; Explorer shows a folder so).
std::string NativePath(std::string path);

} // namespace zubri::win32
