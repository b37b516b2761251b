// A picture control's image: a GIF held in the program's resources, decoded by the Windows
// Imaging Component into a premultiplied 32-bit bitmap, so that its transparent colour lets the
// window's background show through when it is drawn.
#pragma once

#include <windows.h>

namespace talvora::win32 {

class Picture {
public:
    Picture() = default;
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Decodes the RCDATA resource with this id. COM must be initialised on this thread. False
    // (and nothing to draw) when the resource is missing or cannot be decoded.
    bool load(HINSTANCE instance, int resourceId);
    // Draws the picture into the rectangle, stretched to its size.
    void draw(HDC dc, const RECT& place) const;

    int width() const { return width_; }
    int height() const { return height_; }

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace talvora::win32
