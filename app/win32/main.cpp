// Talvora.exe: the window Form1 in plain Win32, over the same core and handlers as every
// other backend.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "app/win32/main_window.h"
#include "app/win32/start_files.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The Imaging Component that decodes the pictures is a COM library; the common dialog
    // wants a single-threaded apartment.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    talvora::win32::MainWindow window(instance);
    if (!window.create(showCommand)) return 1;
    // Files named on the command line: picked as a drop of them would pick them.
    const std::vector<std::string> paths = talvora::win32::startPaths(::GetCommandLineW());
    if (!paths.empty()) window.form().filesDropped(paths);
    return window.run();
}
