// A COM interface pointer released at the end of its scope, for the Win32 windows' shell dialogs and
// imaging calls: `ComRef<IShellItem> item; dialog->GetResult(&item);`.
#pragma once

namespace zubri::win32window {

template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (p != nullptr) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

} // namespace zubri::win32window
