/*
 * Hosts the system's web browser control inside a window and reports what happens in it to an
 * IBrowserEvents object. CreateWebBrowser builds a reference-counted COM site, which activates the
 * control in the given area and subscribes to its events. The control then calls the site's
 * Invoke, and DispatchBrowserEvent unpacks the arguments, asks the IBrowserEvents object and
 * writes its answer into the event's cancel flag. Thread hooks report the user's clicks and keys
 * by a second path. Process features and the emulation mode must be set before the control is
 * created, and the IBrowserEvents object must outlive the returned pointer.
 */
#include "unpacker/win32/WebBrowserHost.h"

#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <ole2.h>
#include <urlmon.h>

#include <algorithm>

namespace zubri::win32 {
namespace {

// ---- Reading the event's arguments ----------------------------------------------------------------

VARIANT* Argument(DISPPARAMS* parameters, UINT indexFromLast)
{
    // COM stores event arguments last to first, so index 0 is the final parameter: of the seven in
    // BeforeNavigate2, the browser is at 6, the URL at 5 and the cancel flag at 0.
    if (parameters == nullptr || indexFromLast >= parameters->cArgs) return nullptr;
    return &parameters->rgvarg[indexFromLast];
}

// Follows variants that only point to another variant until one holds the value itself. A null
// anywhere in the chain comes back as null, so callers test the result. The value still belongs to
// the event's sender.
VARIANT* Dereferenced(VARIANT* value)
{
    while (value != nullptr && value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
    return value;
}

// Accepts a string held directly or by reference; any other type, or a null string, gives an empty
// text.
std::string TextOf(VARIANT* value)
{
    value = Dereferenced(value);
    if (value == nullptr) return {};
    const BSTR text = value->vt == VT_BSTR ? value->bstrVal
                      : value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal != nullptr ? *value->pbstrVal
                                                                                         : nullptr;
    // The length comes from the BSTR's own prefix rather than from a terminator, so characters
    // after an embedded null are kept.
    return text == nullptr ? std::string() : platform::Utf8(std::wstring_view(text, SysStringLen(text)));
}

// Gives 0 for a missing argument or an unexpected type. For NewWindow3 this means that unreadable
// flags count as a window the user did not ask for.
long NumberOf(VARIANT* value)
{
    value = Dereferenced(value);
    if (value == nullptr) return 0;
    // Both types fill the same 32 bits of the union, so an unsigned value may be read through the
    // signed member; flag bits survive unchanged.
    if (value->vt == VT_I4 || value->vt == VT_UI4) return value->lVal;
    if (value->vt == (VT_BYREF | VT_I4) && value->plVal != nullptr) return *value->plVal;
    return 0;
}

bool BooleanOf(VARIANT* value)
{
    value = Dereferenced(value);
    if (value == nullptr) return false;
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    if (value->vt == VT_BOOL) return value->boolVal != VARIANT_FALSE;
    if (value->vt == (VT_BYREF | VT_BOOL) && value->pboolVal != nullptr) return *value->pboolVal != VARIANT_FALSE;
    return false;
}

// IDocHostShowUI's interface ID, which the import libraries here do not carry.
constexpr IID kDocHostShowUI = {0xc4d244b0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};

// NewWindow3's flag for a window that the user's click asked for (NWMF_USERINITIATED).
constexpr long kNewWindowUserInitiated = 0x2;

// Writes the answer where the control will read it after the event returns. An argument that is
// not a Boolean by reference is left alone, and the control then keeps its own default.
void AnswerCancel(VARIANT* flag, bool cancel)
{
    flag = Dereferenced(flag);
    if (flag != nullptr && flag->vt == (VT_BYREF | VT_BOOL) && flag->pboolVal != nullptr)
        *flag->pboolVal = cancel ? VARIANT_TRUE : VARIANT_FALSE;
}

// Whether the event's browser is the control itself (and not a frame inside its page).
bool IsTopBrowser(VARIANT* browser, IUnknown* topBrowser)
{
    browser = Dereferenced(browser);
    if (browser == nullptr || browser->vt != VT_DISPATCH || browser->pdispVal == nullptr) return false;
    // Without a known top browser there is nothing to compare with, and every browser object
    // counts as the top one.
    if (topBrowser == nullptr) return true;
    // COM promises one fixed pointer per object only for IUnknown; pointers to other interfaces of
    // the same object may differ, so both sides are compared by that one.
    IUnknown* identity = nullptr;
    if (FAILED(browser->pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return false;
    const bool same = identity == topBrowser;
    identity->Release();
    return same;
}

// ---- The control's site ---------------------------------------------------------------------------

class WebBrowserHost;
// The control of this thread, for the input hooks; a window thread hosts one.
thread_local WebBrowserHost* hostOfThisThread = nullptr;

// Lives by its reference count: the creator holds one reference and the control takes more while
// it uses the site. Ending it therefore goes through Destroy, which breaks the ties to the control
// before giving up the creator's reference.
class WebBrowserHost final : public IOleClientSite,
                             public IOleInPlaceSite,
                             public IOleInPlaceFrame,
                             public IDocHostShowUI,
                             public IDispatch,
                             public IBrowserControl {
public:
    WebBrowserHost(HWND parent, const RECT& area, IBrowserEvents& events)
        : parent_(parent), area_(area), events_(events)
    {
    }

    bool Create();
    void Destroy();
    void Move(const RECT& area);
    void Navigate(const std::string& address) override;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Each branch casts to one particular base, because every COM base has its own address
        // within the object. Interfaces inherited more than once, such as IUnknown and IOleWindow,
        // need one fixed choice, or the cast would be ambiguous.
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
            *out = static_cast<IDispatch*>(this);
        else if (iid == kDocHostShowUI)
            *out = static_cast<IDocHostShowUI*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The caller receives its own reference and must release it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (for the site and the frame alike)
    STDMETHODIMP GetWindow(HWND* window) override
    {
        *window = parent_;
        // The parent is both the site's window and the frame's; this one method overrides
        // GetWindow for both bases.
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Called during in-place activation to learn where the control goes. Position and clip are
    // both the stored area, so nothing is cut off; there is no separate document window and no
    // accelerator table.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame pointer handed out is a new reference to this same object, released by the
        // control.
        AddRef();
        *document = nullptr;
        *position = area_;
        *clip = area_;
        info->fMDIApp = FALSE;
        info->hwndFrame = parent_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    // A size the control asks for is accepted but not acted on; the area changes only through
    // Move.
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow, IOleInPlaceFrame: no menus, toolbars or status bar of its own.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that the frame did not use the key.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostShowUI: a page's message boxes (alert, confirm, the question before leaving a page)
    // are answered here without a box, as if the user had said yes, so a page never holds the window
    // behind a box of its own and a question before leaving always leaves.
    STDMETHODIMP ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD type, LPOLESTR, DWORD, LRESULT* result) override
    {
        // The type also carries icon and default-button bits, which the mask removes: MB_YESNO |
        // MB_ICONQUESTION is 0x24, masked to 0x4, and is answered with IDYES. An OK/Cancel box
        // gets IDOK.
        const DWORD buttons = type & MB_TYPEMASK;
        if (result != nullptr) *result = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
        // S_OK marks the message as dealt with, which keeps the control from showing its own box.
        return S_OK;
    }
    STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }

    // The user's clicks and keys in the control, seen by hooks on the window's thread: a page may
    // send an address to the user's browser only after one.
    void OnInput(HWND target)
    {
        // The hooks see input for the whole thread, including the dialog's own buttons, so only
        // the control's window and its descendants count. While the control's window is unknown,
        // nothing counts.
        if (controlWindow_ != nullptr && (target == controlWindow_ || IsChild(controlWindow_, target)))
            events_.OnUserClick();
    }
    static LRESULT CALLBACK MouseHook(int code, WPARAM message, LPARAM details)
    {
        // HC_ACTION leaves out messages that are merely peeked at and stay in the queue; they
        // would otherwise be counted again on removal. A click counts when the button is released.
        if (code == HC_ACTION && hostOfThisThread != nullptr && (message == WM_LBUTTONUP || message == WM_MBUTTONUP))
            hostOfThisThread->OnInput(reinterpret_cast<MOUSEHOOKSTRUCT*>(details)->hwnd);
        // Input is observed, not consumed: it is passed on in every case.
        return CallNextHookEx(nullptr, code, message, details);
    }
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM key, LPARAM details)
    {
        // Bit 31 of the details is 0 while a key goes down, auto-repeat included, and 1 when it is
        // released.
        const bool pressed = (details & (LPARAM{1} << 31)) == 0;
        // Return and space can activate a link or button from the keyboard. The hook names no
        // window, so the one with the focus is taken as the target.
        if (code == HC_ACTION && pressed && hostOfThisThread != nullptr && (key == VK_RETURN || key == VK_SPACE))
            hostOfThisThread->OnInput(GetFocus());
        return CallNextHookEx(nullptr, code, key, details);
    }

    // IDispatch: the DWebBrowserEvents2 sink.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The event's own result is S_OK even for events that are not handled; answers travel back
    // only through the by-reference arguments.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) override
    {
        DispatchBrowserEvent(id, parameters, identity_, events_);
        return S_OK;
    }

private:
    // Private, so that no code outside the class can delete the host while the control still holds
    // references; Release does it at zero.
    ~WebBrowserHost() = default;

    // Starts at the creator's reference, which the last line of Destroy gives up.
    LONG references_ = 1;
    HWND parent_;
    RECT area_;
    // Not owned: it must stay valid until Destroy has removed the hooks and the event
    // subscription.
    IBrowserEvents& events_;
    IOleObject* object_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    // The control's IUnknown, kept to tell its own events from those of frames in the page.
    IUnknown* identity_ = nullptr;
    IConnectionPoint* eventPoint_ = nullptr;
    // 0 while there is no subscription; Destroy then skips Unadvise.
    DWORD eventCookie_ = 0;
    HWND controlWindow_ = nullptr;
    HHOOK mouseHook_ = nullptr;
    HHOOK keyboardHook_ = nullptr;
};

// Returns false at the first step that fails and leaves what was already acquired in the fields.
// The caller must then call Destroy, which copes with any of them being null.
bool WebBrowserHost::Create()
{
    LockDownBrowserFeatures();
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object_))))
        return false;
    // The site must be set before activation, because activating the control asks the site for its
    // window and area.
    if (FAILED(object_->SetClientSite(this))) return false;
    OleSetContainedObject(object_, TRUE);
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, parent_, &area_))) return false;
    if (FAILED(object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) return false;
    if (FAILED(browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity_)))) return false;
    // Script errors of a page never raise a dialog of their own.
    browser_->put_Silent(VARIANT_TRUE);
    IOleWindow* window = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
        window->GetWindow(&controlWindow_);
        window->Release();
    }
    // Only the first host on a thread installs hooks, since they reach their host through one
    // thread-local pointer.
    if (hostOfThisThread == nullptr) {
        hostOfThisThread = this;
        mouseHook_ = SetWindowsHookExW(WH_MOUSE, MouseHook, nullptr, GetCurrentThreadId());
        keyboardHook_ = SetWindowsHookExW(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId());
    }
    IConnectionPointContainer* points = nullptr;
    if (FAILED(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))))
        return false;
    const HRESULT found = points->FindConnectionPoint(DIID_DWebBrowserEvents2, &eventPoint_);
    points->Release();
    if (FAILED(found)) return false;
    // Subscribing comes last, so no event arrives before the browser and its identity are known.
    return SUCCEEDED(eventPoint_->Advise(static_cast<IDispatch*>(this), &eventCookie_));
}

// Input and events are cut off first, so that stopping and closing the control cannot call back
// into the IBrowserEvents object. Every step tolerates a host whose Create stopped halfway.
void WebBrowserHost::Destroy()
{
    if (mouseHook_ != nullptr) UnhookWindowsHookEx(mouseHook_);
    if (keyboardHook_ != nullptr) UnhookWindowsHookEx(keyboardHook_);
    mouseHook_ = keyboardHook_ = nullptr;
    if (hostOfThisThread == this) hostOfThisThread = nullptr;
    if (eventPoint_ != nullptr) {
        if (eventCookie_ != 0) eventPoint_->Unadvise(eventCookie_);
        eventPoint_->Release();
        eventPoint_ = nullptr;
    }
    if (identity_ != nullptr) identity_->Release();
    identity_ = nullptr;
    if (browser_ != nullptr) {
        browser_->Stop();
        browser_->Release();
        browser_ = nullptr;
    }
    if (object_ != nullptr) {
        object_->Close(OLECLOSE_NOSAVE);
        // The control holds a reference to its site; clearing it breaks the cycle that would keep
        // both alive.
        object_->SetClientSite(nullptr);
        object_->Release();
        object_ = nullptr;
    }
    // May delete this object, so nothing may follow it.
    Release();
}

void WebBrowserHost::Move(const RECT& area)
{
    // Stored even without a control, because activation and GetWindowContext read the same field.
    area_ = area;
    IOleInPlaceObject* inPlace = nullptr;
    if (object_ != nullptr &&
        SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->SetObjectRects(&area_, &area_);
        inPlace->Release();
    }
}

// Takes UTF-8 text and does nothing without a browser. The call only starts the loading; how it
// goes is reported through the events.
void WebBrowserHost::Navigate(const std::string& address)
{
    if (browser_ == nullptr) return;
    const std::wstring wide = platform::Wide(address);
    BSTR url = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // An empty variant stands for each optional argument: flags, target frame, post data and
    // headers.
    VARIANT none;
    VariantInit(&none);
    browser_->Navigate(url, &none, &none, &none, &none);
    // The BSTR stays the caller's property after the call, so it is freed here.
    SysFreeString(url);
}

} // namespace

// Returns true if the event was recognised and passed on. An unknown event or one with too few
// arguments gives false and leaves its cancel flag untouched.
bool DispatchBrowserEvent(DISPID id, DISPPARAMS* parameters, IUnknown* topBrowser, IBrowserEvents& events)
{
    switch (id) {
    case DISPID_BEFORENAVIGATE2: {   // (browser, URL, flags, frame name, post data, headers, cancel)
        if (parameters == nullptr || parameters->cArgs < 7) return false;
        const bool cancel = events.OnBeforeNavigate(TextOf(Argument(parameters, 5)),
                                                    IsTopBrowser(Argument(parameters, 6), topBrowser));
        AnswerCancel(Argument(parameters, 0), cancel);
        return true;
    }
    case DISPID_NAVIGATECOMPLETE2: {   // (browser, URL)
        if (parameters == nullptr || parameters->cArgs < 2) return false;
        events.OnNavigateComplete(TextOf(Argument(parameters, 0)), IsTopBrowser(Argument(parameters, 1), topBrowser));
        return true;
    }
    case DISPID_NAVIGATEERROR: {   // (browser, URL, frame name, status code, cancel)
        if (parameters == nullptr || parameters->cArgs < 5) return false;
        const bool cancel = events.OnNavigateError(TextOf(Argument(parameters, 3)),
                                                   IsTopBrowser(Argument(parameters, 4), topBrowser),
                                                   NumberOf(Argument(parameters, 1)));
        AnswerCancel(Argument(parameters, 0), cancel);
        return true;
    }
    case DISPID_NEWWINDOW3: {   // (new browser out, cancel, flags, URL of the page, URL to open)
        if (parameters == nullptr || parameters->cArgs < 5) return false;
        // The flags are a bit set: 0x6 contains 0x2 and counts as the user's click, 0x4 does not.
        const bool userInitiated = (NumberOf(Argument(parameters, 2)) & kNewWindowUserInitiated) != 0;
        const bool cancel = events.OnNewWindow(TextOf(Argument(parameters, 0)), userInitiated);
        // Here the cancel flag is the second of five parameters, hence index 3 and not 0 as in the
        // other events.
        AnswerCancel(Argument(parameters, 3), cancel);
        return true;
    }
    case DISPID_FILEDOWNLOAD: {   // (active document, cancel)
        if (parameters == nullptr || parameters->cArgs < 2) return false;
        AnswerCancel(Argument(parameters, 0), events.OnFileDownload(BooleanOf(Argument(parameters, 1))));
        return true;
    }
    default: return false;
    }
}

// Applies to the whole process, not to one control.
void LockDownBrowserFeatures()
{
    for (const INTERNETFEATURELIST feature : kLockedDownBrowserFeatures)
        CoInternetSetFeatureEnabled(feature, SET_FEATURE_ON_PROCESS, TRUE);
}

// The returned pointer carries a deleter that calls Destroy. COM must already be initialised on
// the calling thread.
std::unique_ptr<IBrowserControl, void (*)(IBrowserControl*)> CreateWebBrowser(HWND parent, const RECT& area,
                                                                              IBrowserEvents& events)
{
    auto* host = new WebBrowserHost(parent, area, events);
    auto destroy = [](IBrowserControl* browser) { static_cast<WebBrowserHost*>(browser)->Destroy(); };
    if (!host->Create()) {
        // A unique_ptr does not run its deleter on null, so a half-built host has to be taken down
        // here.
        host->Destroy();
        return {nullptr, destroy};
    }
    return {host, destroy};
}

void MoveWebBrowser(IBrowserControl& browser, const RECT& area)
{
    // The cast is unchecked: the browser must come from CreateWebBrowser.
    static_cast<WebBrowserHost&>(browser).Move(area);
}

// Stores the mode for the current user under the program's file name, without its folder. It has
// to run before the control is created, as UnpackerWindow::CreateBrowser does.
void SetBrowserEmulation(const std::wstring& programFileName)
{
    const DWORD mode = kBrowserEmulationMode;
    RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, programFileName.c_str(), REG_DWORD, &mode, sizeof mode);
}

// Turns "C:/games/gg.htm" into "C:\games\gg.htm". Replacing single bytes is sound in UTF-8, where
// "/" never occurs inside a longer character.
std::string NativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

} // namespace zubri::win32
