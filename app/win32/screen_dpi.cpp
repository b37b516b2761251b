#include "app/win32/screen_dpi.h"

namespace talvora::win32 {
namespace {

// A function of user32 that older Windows lack, or nullptr.
template <class Function>
Function user32(const char* name) {
    const HMODULE module = ::GetModuleHandleW(L"user32.dll");
    if (module == nullptr) return nullptr;
    // Through a pointer to a function of no arguments, which any function pointer converts to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

int screenDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

int dpiOf(HWND window) {
    if (window != nullptr) {
        static const auto forWindow = user32<GetDpiForWindowFn>("GetDpiForWindow");
        if (forWindow != nullptr) {
            if (const UINT dpi = forWindow(window); dpi != 0) return static_cast<int>(dpi);
        }
    }
    static const auto forSystem = user32<GetDpiForSystemFn>("GetDpiForSystem");
    if (forSystem != nullptr) {
        if (const UINT dpi = forSystem(); dpi != 0) return static_cast<int>(dpi);
    }
    return screenDpi();
}

void adjustFrame(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
    static const auto forDpi = user32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (forDpi != nullptr && forDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))) return;
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

HFONT messageFontFor(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    static const auto forDpi = user32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi != nullptr &&
        forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi)))
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The system's font is made for the system's DPI.
        metrics.lfMessageFont.lfHeight =
            ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, dpiOf(nullptr));
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace talvora::win32
