// Resource ids of Talvora.exe, shared by the resource script and the window.
#pragma once

// The program's icon (app/resources/version.rc gives it id 1).
#define IDI_TALVORA 1
// The GIF pictures of Image1 and Image2, as RCDATA.
#define IDR_BANNER 101
#define IDR_LOGO 102
// The same pictures at twice the size, for screens above 96 DPI.
#define IDR_BANNER_2X 103
#define IDR_LOGO_2X 104
