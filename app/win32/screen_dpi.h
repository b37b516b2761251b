// The dots per inch the window is drawn at, from the newest call that Windows offers: per
// window (Windows 10 1607 and later, where the manifest's PerMonitorV2 holds), else the
// system's, else the screen's device context (96 on a system that knows no scaling).
#pragma once

#include <windows.h>

namespace talvora::win32 {

inline constexpr int kDesignDpi = 96;

// The window's DPI; nullptr for the system's.
int dpiOf(HWND window);

// AdjustWindowRectEx at this DPI (AdjustWindowRectExForDpi where there is one).
void adjustFrame(RECT& rect, DWORD style, DWORD exStyle, int dpi);

// The system's message font at this DPI.
HFONT messageFontFor(int dpi);

// A length of the design (pixels at 96 DPI) at this DPI.
inline int scaledTo(int dpi, int length) { return ::MulDiv(length, dpi, kDesignDpi); }

}  // namespace talvora::win32
