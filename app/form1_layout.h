// The window's fixed design, shared by every backend: the controls' places, the texts of the
// window and its controls, and its colour. Places are given in the design's twips, as the
// table of controls has them; at 96 dots per inch 15 twips make one pixel.
#pragma once

namespace talvora::layout {

// A control's place in pixels at 96 dots per inch.
struct Place {
    int left, top, width, height;
};

constexpr Place fromTwips(int left, int top, int width, int height) {
    return {left / 15, top / 15, width / 15, height / 15};
}

inline constexpr int kClientWidth = 8625 / 15;   // 575
inline constexpr int kClientHeight = 6660 / 15;  // 444

inline constexpr Place kImage1 = fromTwips(120, 120, 8370, 2175);
inline constexpr Place kLabel1 = fromTwips(120, 2400, 5055, 255);
inline constexpr Place kList1 = fromTwips(120, 2700, 5775, 1530);
inline constexpr Place kCmdOpen = fromTwips(6360, 2760, 1755, 375);
inline constexpr Place kCmdExecute = fromTwips(6360, 3240, 1755, 375);
inline constexpr Place kCmdExit = fromTwips(6360, 3720, 1755, 375);
inline constexpr Place kList2 = fromTwips(120, 4440, 5775, 1530);
inline constexpr Place kImage2 = fromTwips(6240, 4320, 1935, 1935);
inline constexpr Place kProgressBar1 = fromTwips(120, 6120, 5775, 375);
// The credit line has no place in the table: under the logo, right of the progress bar.
inline constexpr Place kLabel2 = {416, 421, 151, 17};

// The background, light cyan: red 192, green 255, blue 255.
inline constexpr int kBackgroundRed = 0xC0, kBackgroundGreen = 0xFF, kBackgroundBlue = 0xFF;

// Texts, in UTF-8.
inline constexpr const char* kTitle = "Talvora (for HTML files using Zorta.ttf only!)";
inline constexpr const char* kCmdOpenCaption = "&Open...";
inline constexpr const char* kCmdExecuteCaption = "&Execute";
inline constexpr const char* kCmdExitCaption = "E&xit";
inline constexpr const char* kList2Initial = "Ready";
inline constexpr const char* kCredit = "\u00A9 Zorta Corporation";

// Every place of the table is a whole number of pixels.
static_assert(8625 % 15 == 0 && 6660 % 15 == 0);
static_assert(kImage1.width == 558 && kImage1.height == 145, "the banner is shown at its size");

}  // namespace talvora::layout
