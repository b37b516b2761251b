// Times the real Win32 window over a folder of pages (run it under Wine on an X server, or on
// Windows): the window is shown, its selection is set to every *.html and *.htm file of the
// folder in name order (as a pick of several files makes it), and Execute's handler runs; the
// time runs from the click to its end, when the summary line is in List2.
//
//   talvora_win32_window_bench.exe FOLDER
//   talvora_win32_window_bench.exe --no-window FOLDER
//
// Prints "window: SECONDS s for N files" and exits 0 when the summary says every file was
// inserted, 1 otherwise. With --no-window the same run goes through a toolkit that shows
// nothing, as the command line's does: the floor of files and transform under this system
// (there is no Windows command line to compare with), printed as "no window: ...".
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/win32/main_window.h"
#include "app/win32/wide_text.h"
#include "runs/run_log.h"

namespace {

std::vector<std::string> pagesOf(const std::wstring& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.htm*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        const std::size_t dot = name.rfind(L'.');
        const std::wstring ext = dot == std::wstring::npos ? L"" : name.substr(dot);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (ext == L".html" || ext == L".htm"))
            names.push_back(talvora::win32::toUtf8(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring lastLineOf(HWND list) {
    const LRESULT n = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (n <= 0) return {};
    std::wstring line(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, n - 1, 0)),
                      L'\0');
    ::SendMessageW(list, LB_GETTEXT, n - 1, reinterpret_cast<LPARAM>(line.data()));
    return line;
}

// Shows nothing and keeps the last line of List2.
class SilentToolkit final : public talvora::Toolkit {
public:
    void clearList(talvora::ListId) override {}
    void appendToList(talvora::ListId list, std::string_view text) override {
        if (list == talvora::ListId::List2) last.assign(text);
    }
    void setListText(talvora::ListId, std::string_view) override {}
    void setCaption(std::string_view) override {}
    void setProgress(float) override {}
    void showMessage(std::string_view) override {}
    void processPendingEvents() override {}
    [[noreturn]] void endProgram() override { std::exit(0); }
    std::string last;
};

class NoDialog final : public talvora::FileDialog {
public:
    std::string GetFiles(const std::string&) override { return {}; }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool noWindow = argc == 3 && std::wstring(argv[1]) == L"--no-window";
    if (argc != 2 && !noWindow) {
        std::fprintf(stderr, "usage: talvora_win32_window_bench [--no-window] FOLDER\n");
        return 2;
    }
    const std::wstring folder = argv[argc - 1];
    if (noWindow) {
        SilentToolkit toolkit;
        NoDialog dialog;
        talvora::Form1 form(toolkit, dialog);
        const std::vector<std::string> names = pagesOf(folder);
        form.state().sFiles = {talvora::win32::toUtf8(folder)};
        form.state().sFiles.insert(form.state().sFiles.end(), names.begin(), names.end());
        LARGE_INTEGER frequency, start, end;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        form.cmdExecute_Click();
        ::QueryPerformanceCounter(&end);
        const int n = static_cast<int>(names.size());
        std::printf("no window: %.3f s for %d files\n",
                    double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart), n);
        return toolkit.last == talvora::summaryLine(n, 0) ? 0 : 1;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    talvora::win32::MainWindow window(::GetModuleHandleW(nullptr));
    if (!window.create(SW_SHOWNORMAL)) {
        std::fprintf(stderr, "talvora_win32_window_bench: the window could not be created\n");
        return 2;
    }
    const std::vector<std::string> names = pagesOf(folder);
    if (names.empty()) {
        std::fprintf(stderr, "talvora_win32_window_bench: no pages\n");
        return 2;
    }
    std::vector<std::string> sFiles{talvora::win32::toUtf8(folder)};
    sFiles.insert(sFiles.end(), names.begin(), names.end());
    window.form().state().sFiles = sFiles;
    window.processPendingEvents();

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    window.form().cmdExecute_Click();
    ::QueryPerformanceCounter(&end);
    const int n = static_cast<int>(names.size());
    std::printf("window: %.3f s for %d files\n",
                double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart), n);
    const std::wstring summary = talvora::win32::toWide(talvora::summaryLine(n, 0));
    return lastLineOf(::GetDlgItem(window.hwnd(), talvora::win32::idList2)) == summary ? 0 : 1;
}
