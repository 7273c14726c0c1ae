/*
 * Turns a live window into a PNG file in two steps: GDI copies its pixels into a bitmap, then WIC
 * encodes that bitmap. SaveWindowPng starts and ends COM around both and owns the bitmap between
 * them. Each WIC step goes through Failed, so the first one that fails ends the work and leaves
 * its name and code in the caller's error.
 */
#include "platform/win32window/Window.h"
#include "platform/win32window/ComRef.h"

#include <objbase.h>
#include <wincodec.h>

namespace zubri::win32window {
namespace {

bool Failed(HRESULT result, const char* step, std::string* error)
{
    if (SUCCEEDED(result)) return false;
    if (error != nullptr) {
        char code[16];
        wsprintfA(code, "%08lX", static_cast<unsigned long>(result));
        *error = std::string(step) + " failed (0x" + code + ")";
    }
    return true;
}

// The window's pixels, frame included, as a 32-bit bitmap.
HBITMAP CopyWindowPixels(HWND window, LONG* width, LONG* height)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    if (*width <= 0 || *height <= 0) return nullptr;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // A window DC has its origin at the frame's corner, as the rectangle from GetWindowRect does,
    // so the copy starts at 0, 0.
    const HDC windowDc = ::GetWindowDC(window);
    const HDC memoryDc = ::CreateCompatibleDC(windowDc);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with that would lose the colours.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(windowDc, *width, *height);
    // The old object goes back in after the copy, because a bitmap still selected into a DC cannot
    // be deleted.
    const HGDIOBJ previous = ::SelectObject(memoryDc, bitmap);
    ::BitBlt(memoryDc, 0, 0, *width, *height, windowDc, 0, 0, SRCCOPY);
    ::SelectObject(memoryDc, previous);
    ::DeleteDC(memoryDc);
    ::ReleaseDC(window, windowDc);
    return bitmap;
}

bool EncodePng(HBITMAP bitmap, const std::wstring& path, std::string* error)
{
    ComRef<IWICImagingFactory> factory;
    if (Failed(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
               "creating the imaging factory", error))
        return false;
    ComRef<IWICBitmap> source;
    if (Failed(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &source), "reading the pixels",
               error))
        return false;
    ComRef<IWICStream> stream;
    if (Failed(factory->CreateStream(&stream), "creating the stream", error) ||
        Failed(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "opening the file", error))
        return false;
    ComRef<IWICBitmapEncoder> encoder;
    if (Failed(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), "creating the PNG encoder", error) ||
        Failed(encoder->Initialize(stream.p, WICBitmapEncoderNoCache), "starting the PNG", error))
        return false;
    ComRef<IWICBitmapFrameEncode> frame;
    // The chain runs left to right and stops at the first failure. The frame has to be committed
    // before the encoder, whose own commit completes the file.
    if (Failed(encoder->CreateNewFrame(&frame, nullptr), "adding the frame", error) ||
        Failed(frame->Initialize(nullptr), "starting the frame", error) ||
        Failed(frame->WriteSource(source.p, nullptr), "writing the pixels", error) ||
        Failed(frame->Commit(), "ending the frame", error) || Failed(encoder->Commit(), "ending the PNG", error))
        return false;
    return true;
}

} // namespace

bool SaveWindowPng(HWND window, const std::wstring& path, std::string* error)
{
    // COM for WIC; a thread that has it already keeps its own apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LONG width = 0;
    LONG height = 0;
    const HBITMAP bitmap = CopyWindowPixels(window, &width, &height);
    bool saved = false;
    if (bitmap == nullptr) {
        if (error != nullptr) *error = "the window has no size";
    } else {
        saved = EncodePng(bitmap, path, error);
        ::DeleteObject(bitmap);
    }
    // S_FALSE (COM was already up in this mode) counts as success and needs its own
    // CoUninitialize, while a refused call must not be balanced. EncodePng has released its
    // interfaces by now, as they must not outlive COM.
    if (SUCCEEDED(com)) ::CoUninitialize();
    return saved;
}

} // namespace zubri::win32window
