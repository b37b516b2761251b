// The Win32 window as built: its frame, client size, controls, tab order and first focus, the
// toolkit operations seen on the real controls, the message box and the open-files dialog
// (driven from a second thread while the window's thread waits in it). Needs a display: under
// Wine, an X server such as Xvfb.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/main_window.h"
#include "app/win32/start_files.h"
#include "app/win32/wide_text.h"
#include "files/file_service.h"
#include "files/safe_replace.h"
#include "tests/support/temp_dir.h"

namespace talvora::win32 {
namespace {

using namespace std::chrono_literals;

std::wstring textOf(HWND h) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring classOf(HWND h) {
    wchar_t name[64] = {};
    ::GetClassNameW(h, name, 64);
    return name;
}

// A control's place in the client area of its parent.
RECT placeOf(HWND h) {
    RECT r;
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(nullptr, ::GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::vector<std::wstring> itemsOf(HWND list) {
    std::vector<std::wstring> items;
    const LRESULT n = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT k = 0; k < n; ++k) {
        std::wstring item(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, k, 0)),
                          L'\0');
        ::SendMessageW(list, LB_GETTEXT, k, reinterpret_cast<LPARAM>(item.data()));
        items.push_back(item);
    }
    return items;
}

// A modal box is ready to be driven once its OK button shows.
bool okShows(HWND box) {
    const HWND ok = ::GetDlgItem(box, IDOK);
    return ok != nullptr && ::IsWindowVisible(ok);
}

// The open-files dialog's name box: a combo box in the Explorer-style dialog, an edit in the old
// one; nullptr while neither shows.
HWND nameBoxOf(HWND dialog) {
    for (const int id : {cmb13, edt1}) {
        const HWND box = ::GetDlgItem(dialog, id);
        if (box != nullptr && ::IsWindowVisible(box)) return box;
    }
    return nullptr;
}

// Runs on a second thread while the window's thread is inside a modal box: waits until the top
// window with this title is visible and ready says it is laid out, and until the window's
// thread takes messages again (a message sent to it comes back), then hands it to act. Gives
// up after a minute, closing a box that never got ready so that the test ends instead of
// waiting in it.
class ModalDriver {
public:
    ModalDriver(const wchar_t* title, std::function<void(HWND)> act,
                std::function<bool(HWND)> ready = okShows)
        : thread_([this, title, act, ready] {
              const auto deadline = std::chrono::steady_clock::now() + 60s;
              while (!stop_ && std::chrono::steady_clock::now() < deadline) {
                  const HWND box = ::FindWindowW(L"#32770", title);
                  DWORD_PTR answer = 0;
                  if (box != nullptr && ::IsWindowVisible(box) && ready(box) &&
                      ::SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer) != 0) {
                      act(box);
                      found_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(20ms);
              }
              if (stop_) return;
              if (const HWND box = ::FindWindowW(L"#32770", title))
                  ::PostMessageW(box, WM_CLOSE, 0, 0);
          }) {}
    ~ModalDriver() {
        stop_ = true;
        thread_.join();
    }
    bool found() const { return found_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    std::thread thread_;
};

class Win32Window : public testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        window = new MainWindow(::GetModuleHandleW(nullptr));
        created = window->create(SW_SHOWNORMAL);
    }
    void SetUp() override {
        ASSERT_TRUE(created) << "the window could not be created (no display?)";
        main = window->hwnd();
        window->processPendingEvents();
    }
    HWND control(int id) const { return ::GetDlgItem(main, id); }

    static MainWindow* window;  // lives to the end of the program, as the real one does
    static bool created;
    HWND main = nullptr;
};
MainWindow* Win32Window::window = nullptr;
bool Win32Window::created = false;

TEST_F(Win32Window, FrameTitleAndClientArea) {
    EXPECT_EQ(textOf(main), L"Talvora (for HTML files using Zorta.ttf only!)");
    const LONG style = ::GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "maximise must be off";
    EXPECT_FALSE(style & WS_THICKFRAME) << "the border must be fixed";
    RECT client;
    ::GetClientRect(main, &client);
    EXPECT_EQ(client.right - client.left, 575);
    EXPECT_EQ(client.bottom - client.top, 444);
    RECT frame;
    ::GetWindowRect(main, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    EXPECT_NE(::GetClassLongPtrW(main, GCLP_HICON), 0u) << "the window has no icon";
    EXPECT_NE(::GetClassLongPtrW(main, GCLP_HICONSM), 0u) << "the window has no small icon";
}

TEST_F(Win32Window, ControlsAsDesigned) {
    const struct {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        RECT place;
    } rows[] = {
        {idLabel1, L"Static", L"No files selected", {8, 160, 345, 177}},
        {idList1, L"ListBox", L"", {8, 180, 393, 282}},
        {idCmdOpen, L"Button", L"&Open...", {424, 184, 541, 209}},
        {idCmdExecute, L"Button", L"&Execute", {424, 216, 541, 241}},
        {idCmdExit, L"Button", L"E&xit", {424, 248, 541, 273}},
        {idList2, L"ListBox", L"", {8, 296, 393, 398}},
        {idProgressBar1, PROGRESS_CLASSW, L"", {8, 408, 393, 433}},
        {idLabel2, L"Static", L"\u00A9 Zorta Corporation", {416, 421, 567, 438}},
    };
    std::vector<RECT> places = {{8, 8, 566, 153}, {416, 288, 545, 417}};  // Image1, Image2
    for (const auto& row : rows) {
        const HWND h = control(row.id);
        ASSERT_NE(h, nullptr) << row.id;
        EXPECT_EQ(classOf(h), row.cls) << row.id;
        EXPECT_EQ(textOf(h), row.text) << row.id;
        const RECT r = placeOf(h);
        EXPECT_TRUE(::EqualRect(&r, &row.place))
            << row.id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_TRUE(::IsWindowVisible(h)) << row.id;
        EXPECT_TRUE(::IsWindowEnabled(h)) << row.id;
        places.push_back(r);
    }
    for (std::size_t a = 0; a < places.size(); ++a)
        for (std::size_t b = a + 1; b < places.size(); ++b) {
            RECT both;
            EXPECT_FALSE(::IntersectRect(&both, &places[a], &places[b])) << a << " overlaps " << b;
        }
    // Unsorted lists of one selected item; no button is the default for Enter.
    for (int id : {idList1, idList2}) {
        const LONG style = ::GetWindowLongW(control(id), GWL_STYLE);
        EXPECT_FALSE(style & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) << id;
    }
    for (int id : {idCmdOpen, idCmdExecute, idCmdExit})
        EXPECT_EQ(::GetWindowLongW(control(id), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << id;
}

// Laid out for the screen's DPI, as Wine's LogPixels sets it: the client area, every control
// and the pictures scaled, the pictures of twice the size above 96 DPI. TALVORA_EXPECT_DPI
// names the DPI the run was set up for, so that a setting that did not take fails here.
TEST_F(Win32Window, ScaledToTheScreensDpi) {
    const int dpi = window->dpi();
    if (const char* expected = std::getenv("TALVORA_EXPECT_DPI")) {
        ASSERT_EQ(dpi, std::atoi(expected)) << "the window is not laid out for the DPI set";
    }
    const auto at = [dpi](int length) { return ::MulDiv(length, dpi, 96); };
    RECT client;
    ::GetClientRect(main, &client);
    EXPECT_EQ(client.right - client.left, at(575));
    EXPECT_EQ(client.bottom - client.top, at(444));
    const struct {
        int id;
        RECT place;  // at 96 DPI
    } rows[] = {
        {idLabel1, {8, 160, 345, 177}},       {idList1, {8, 180, 393, 282}},
        {idCmdOpen, {424, 184, 541, 209}},    {idCmdExecute, {424, 216, 541, 241}},
        {idCmdExit, {424, 248, 541, 273}},    {idList2, {8, 296, 393, 398}},
        {idProgressBar1, {8, 408, 393, 433}}, {idLabel2, {416, 421, 567, 438}},
    };
    for (const auto& row : rows) {
        const RECT r = placeOf(control(row.id));
        const RECT expected{at(row.place.left), at(row.place.top), at(row.place.right),
                            at(row.place.bottom)};
        EXPECT_TRUE(::EqualRect(&r, &expected))
            << row.id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_EQ(window->Image1().width(), dpi > 96 ? 1116 : 558) << "the banner for this DPI";
    ::RedrawWindow(main, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const HDC dc = ::GetDC(main);
    const COLORREF cyan = RGB(0xC0, 0xFF, 0xFF);
    EXPECT_EQ(::GetPixel(dc, at(570), at(170)), cyan) << "window background";
    EXPECT_EQ(::GetPixel(dc, at(417), at(289)), cyan) << "Image2's transparent corner";
    EXPECT_NE(::GetPixel(dc, at(480), at(352)), cyan) << "Image2 drawn at its scaled place";
    EXPECT_NE(::GetPixel(dc, at(287), at(80)), cyan) << "Image1 drawn at its scaled place";
    ::ReleaseDC(main, dc);
}

TEST_F(Win32Window, InitialStateAndFirstFocus) {
    EXPECT_EQ(::GetFocus(), control(idCmdOpen));
    EXPECT_TRUE(itemsOf(control(idList1)).empty());
    EXPECT_EQ(itemsOf(control(idList2)), std::vector<std::wstring>{L"Ready"});
    EXPECT_EQ(::SendMessageW(control(idList2), LB_GETCURSEL, 0, 0), LB_ERR) << "Ready is selected";
    PBRANGE range{};
    ::SendMessageW(control(idProgressBar1), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(::SendMessageW(control(idProgressBar1), PBM_GETPOS, 0, 0), 0);
}

// The order of the tab index, as in the Qt window, with the Tab key itself and Shift+Tab: the
// labels and the progress bar take no focus.
TEST_F(Win32Window, TabOrder) {
    const std::vector<int> stops = {idCmdOpen,    idCmdExit, idList1,
                                    idCmdExecute, idList2,   idCmdOpen};
    const auto press = [&](bool shift) {
        INPUT keys[4] = {};
        int n = 0;
        const auto key = [&](WORD vk, bool up) {
            keys[n].type = INPUT_KEYBOARD;
            keys[n].ki.wVk = vk;
            keys[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            ++n;
        };
        if (shift) key(VK_SHIFT, false);
        key(VK_TAB, false);
        key(VK_TAB, true);
        if (shift) key(VK_SHIFT, true);
        ::SendInput(static_cast<UINT>(n), keys, sizeof(INPUT));
        // Wait for the keys to arrive, with a limit.
        const HWND before = ::GetFocus();
        for (int k = 0; k < 100 && ::GetFocus() == before; ++k) {
            window->processPendingEvents();
            ::Sleep(10);
        }
    };
    ::SetForegroundWindow(main);
    ::SetFocus(control(idCmdOpen));
    std::vector<int> forward{::GetDlgCtrlID(::GetFocus())};
    for (std::size_t k = 1; k < stops.size(); ++k) {
        press(false);
        forward.push_back(::GetDlgCtrlID(::GetFocus()));
    }
    EXPECT_EQ(forward, stops);
    std::vector<int> backward{::GetDlgCtrlID(::GetFocus())};
    for (std::size_t k = 1; k < stops.size(); ++k) {
        press(true);
        backward.insert(backward.begin(), ::GetDlgCtrlID(::GetFocus()));
    }
    EXPECT_EQ(backward, stops);
    for (int id : {idLabel1, idLabel2, idProgressBar1})
        EXPECT_FALSE(::GetWindowLongW(control(id), GWL_STYLE) & WS_TABSTOP) << id;
    ::SetFocus(control(idCmdOpen));
}

// Wherever the focus lands, a ring in the gap around the control shows it, and the system's
// own focus cues are not hidden.
TEST_F(Win32Window, FocusVisible) {
    const COLORREF cyan = RGB(0xC0, 0xFF, 0xFF);
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    const auto ringPixel = [&](int id) {
        window->processPendingEvents();
        ::UpdateWindow(main);
        const RECT r = placeOf(control(id));
        const HDC dc = ::GetDC(main);
        const COLORREF c = ::GetPixel(dc, r.left - 1, (r.top + r.bottom) / 2);
        ::ReleaseDC(main, dc);
        return c;
    };
    for (int id : {idCmdOpen, idCmdExit, idList1, idCmdExecute, idList2}) {
        ::SetFocus(control(id));
        EXPECT_EQ(ringPixel(id), highlight) << id << ": no ring with the focus";
        ::SetFocus(control(id == idCmdOpen ? idCmdExit : idCmdOpen));
        EXPECT_EQ(ringPixel(id), cyan) << id << ": a ring without the focus";
    }
    const LRESULT state = ::SendMessageW(main, WM_QUERYUISTATE, 0, 0);
    EXPECT_FALSE(state & UISF_HIDEFOCUS) << "focus rectangles hidden";
    ::SetFocus(control(idCmdOpen));
}

TEST_F(Win32Window, BackgroundShowsThroughLabelsAndLogo) {
    ::RedrawWindow(main, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const HDC dc = ::GetDC(main);
    const COLORREF cyan = RGB(0xC0, 0xFF, 0xFF);
    EXPECT_EQ(::GetPixel(dc, 570, 170), cyan) << "window background";
    EXPECT_EQ(::GetPixel(dc, 343, 175), cyan) << "behind Label1's text";
    EXPECT_EQ(::GetPixel(dc, 417, 289), cyan) << "Image2's transparent corner";
    EXPECT_NE(::GetPixel(dc, 480, 352), cyan) << "Image2 drawn";
    EXPECT_NE(::GetPixel(dc, 287, 80), cyan) << "Image1 drawn";
    ::ReleaseDC(main, dc);
}

TEST_F(Win32Window, ListOperations) {
    const HWND list2 = control(idList2);
    window->clearList(ListId::List2);
    EXPECT_TRUE(itemsOf(list2).empty());
    for (int k = 1; k <= 30; ++k) {
        const std::string line = "f" + std::to_string(k) + ".html inserted";
        window->appendToList(ListId::List2, line);
        window->setListText(ListId::List2, line);
    }
    const auto items = itemsOf(list2);
    ASSERT_EQ(items.size(), 30u);
    EXPECT_EQ(items.front(), L"f1.html inserted");
    EXPECT_EQ(items.back(), L"f30.html inserted");
    EXPECT_EQ(::SendMessageW(list2, LB_GETCURSEL, 0, 0), 29);
    // The selected line is scrolled into view.
    RECT client;
    ::GetClientRect(list2, &client);
    const LRESULT lineHeight = ::SendMessageW(list2, LB_GETITEMHEIGHT, 0, 0);
    const LRESULT top = ::SendMessageW(list2, LB_GETTOPINDEX, 0, 0);
    EXPECT_LE(top, 29);
    EXPECT_GT(top + (client.bottom - client.top) / lineHeight, 29);

    // UTF-8 in, the same characters on the screen; List1 is untouched by List2's operations.
    window->clearList(ListId::List1);
    window->appendToList(ListId::List1, "\xE0\xBA\x81\xE0\xBA\xB2.html");  // "ກາ.html"
    EXPECT_EQ(itemsOf(control(idList1)), std::vector<std::wstring>{L"\u0E81\u0EB2.html"});
    EXPECT_EQ(::SendMessageW(control(idList1), LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(Win32Window, CaptionAndProgress) {
    const RECT before = placeOf(control(idLabel1));
    const std::string caption = "1 file selected from C:\\" + std::string(300, 'd') + "\\";
    window->setCaption(caption);
    EXPECT_EQ(textOf(control(idLabel1)), toWide(caption));
    const RECT after = placeOf(control(idLabel1));
    EXPECT_TRUE(::EqualRect(&before, &after)) << "the label grew";

    const HWND bar = control(idProgressBar1);
    for (const auto& [value, position] :
         std::vector<std::pair<float, int>>{{33, 33}, {100, 100}, {0, 0}}) {
        window->setProgress(value);
        EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), position) << value;
    }
}

TEST_F(Win32Window, MessageBoxHasOkOnlyAndNoIcon) {
    std::wstring title, text;
    int buttons = 0, icons = 0;
    ModalDriver driver(L"Talvora", [&](HWND box) {
        title = textOf(box);
        for (HWND c = ::GetWindow(box, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(c)) continue;
            const LONG style = ::GetWindowLongW(c, GWL_STYLE);
            if (classOf(c) == L"Button") {
                ++buttons;
                EXPECT_EQ(::GetDlgCtrlID(c), IDOK);
            } else if (classOf(c) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
                       ::SendMessageW(c, STM_GETICON, 0, 0) != 0) {
                ++icons;
            } else if (classOf(c) == L"Static") {
                text += textOf(c);
            }
        }
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    window->showMessage("Error occured while insert into some or all files");
    ASSERT_TRUE(driver.found()) << "no message box appeared";
    EXPECT_EQ(title, L"Talvora");
    EXPECT_EQ(text, L"Error occured while insert into some or all files");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icons, 0);
}

// The dialog driven as a user would: a typed name, or several quoted names, then Open; or
// Cancel. The result is the selection text itself.
TEST_F(Win32Window, OpenFilesDialog) {
    test::TempDir dir;
    for (const char* name : {"a.html", "b.htm"}) test::writeFile(dir.path() + "\\" + name, "x");
    const std::string folder = dir.path();
    const struct {
        const char* name;
        std::string typed;  // empty: Cancel
        std::string expected;
    } rows[] = {
        {"OneFile", folder + "\\a.html", folder + "\\a.html"},
        {"TwoFiles", folder + "\\\"a.html\" \"b.htm\"",
         folder + std::string(1, '\0') + "a.html" + std::string(1, '\0') + "b.htm"},
        {"Cancel", "", ""},
    };
    for (const auto& row : rows) {
        bool modal = false;
        std::wstring title;
        ModalDriver driver(
            L"Open files...",
            [&](HWND dialog) {
                title = textOf(dialog);
                modal = !::IsWindowEnabled(main);
                if (row.typed.empty()) {
                    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    return;
                }
                ::SendMessageW(nameBoxOf(dialog), WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(toWide(row.typed).c_str()));
                ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            },
            [](HWND dialog) { return okShows(dialog) && nameBoxOf(dialog) != nullptr; });
        const std::string got = window->GetFiles("Open files...");
        ASSERT_TRUE(driver.found()) << row.name << ": no dialog appeared";
        EXPECT_EQ(title, L"Open files...") << row.name;
        EXPECT_TRUE(modal) << row.name << ": the window took input during the dialog";
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

// A drop as the shell makes it: a DROPFILES block with the wide paths in global memory, sent as
// WM_DROPFILES. Pages of one folder, or one folder, are a pick as the dialog's; anything else
// is refused in Label1 and leaves the selection.
TEST_F(Win32Window, DroppedFiles) {
    test::TempDir dir;
    for (const char* name : {"a.html", "b.htm", "notes.txt"}) test::writeFile(dir.file(name), "x");
    std::filesystem::create_directory(dir.file("sub"));
    test::writeFile(dir.file("sub\\e.html"), "x");
    const std::string d = dir.path();
    const struct {
        const char* name;
        std::vector<std::string> dropped;
        std::vector<std::string> sFiles;  // empty: the selection before the drop stays
        std::wstring caption;
    } rows[] = {
        {"pages of one folder",
         {d + "\\b.htm", d + "\\a.html"},
         {d, "b.htm", "a.html"},
         toWide("2 files selected from " + d)},
        {"one page",
         {d + "\\a.html"},
         {d + "\\", "a.html"},
         toWide("1 file selected from " + d + "\\")},
        {"a folder", {d}, {d, "a.html", "b.htm"}, toWide("2 files selected from " + d)},
        {"files of two folders",
         {d + "\\a.html", d + "\\sub\\e.html"},
         {},
         L"Not dropped: files from 2 folders"},
        {"a file of another kind",
         {d + "\\notes.txt"},
         {},
         L"Not dropped: notes.txt is not an .html or .htm file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> before{"C:\\old", "x.html"};
        window->form().state().sFiles = before;
        window->clearList(ListId::List1);
        window->appendToList(ListId::List1, "x.html");

        std::wstring names;
        for (const std::string& path : row.dropped) names += toWide(path) + L'\0';
        names += L'\0';
        const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
        const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
        ASSERT_NE(memory, nullptr);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::copy(names.begin(), names.end(),
                  reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
        ::GlobalUnlock(memory);
        ::SendMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);

        EXPECT_EQ(textOf(control(idLabel1)), row.caption);
        if (row.sFiles.empty()) {
            EXPECT_EQ(window->form().state().sFiles, before);
            EXPECT_EQ(itemsOf(control(idList1)), std::vector<std::wstring>{L"x.html"});
        } else {
            EXPECT_EQ(window->form().state().sFiles, row.sFiles);
            std::vector<std::wstring> names1;
            for (std::size_t k = 1; k < row.sFiles.size(); ++k)
                names1.push_back(toWide(row.sFiles[k]));
            EXPECT_EQ(itemsOf(control(idList1)), names1);
        }
    }
    EXPECT_TRUE(::GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "drops not accepted";
    window->form().state().sFiles.clear();
}

// Talvora.exe started with files: the names made absolute against the working folder and
// taken as a drop of them, so the pick or the refusal is the drop's.
TEST_F(Win32Window, StartedWithFiles) {
    test::TempDir dir;
    for (const char* name : {"a.html", "b.htm", "-dash.html", "notes.txt"})
        test::writeFile(dir.file(name), "x");
    std::filesystem::create_directory(dir.file("sub dir"));
    test::writeFile(dir.file("sub dir\\e.html"), "x");
    const std::string d = dir.path();
    wchar_t before[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(toWide(d).c_str()));
    const struct {
        const char* name;
        std::wstring arguments;           // after the program's name
        std::vector<std::string> sFiles;  // empty: nothing picked
        std::wstring caption;
    } rows[] = {
        {"two pages by their names here",
         L"b.htm a.html",
         {d, "b.htm", "a.html"},
         toWide("2 files selected from " + d)},
        {"one page by its full path",
         L"\"" + toWide(d) + L"\\a.html\"",
         {d + "\\", "a.html"},
         toWide("1 file selected from " + d + "\\")},
        {"a page named like an option, after --",
         L"-- -dash.html",
         {d + "\\", "-dash.html"},
         toWide("1 file selected from " + d + "\\")},
        {"a folder with a space, quoted, its separator at the end",
         L"\"sub dir\\\\\"",
         {d + "\\sub dir\\", "e.html"},
         toWide("1 file selected from " + d + "\\sub dir\\")},
        {"pages of two folders are refused",
         L"a.html \"sub dir\\e.html\"",
         {},
         L"Not dropped: files from 2 folders"},
        {"a file that is not a page is refused",
         L"a.html notes.txt",
         {},
         L"Not dropped: notes.txt is not an .html or .htm file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window->form().state().sFiles.clear();
        window->clearList(ListId::List1);
        window->setCaption("No files selected");
        // As wWinMain does it.
        const std::wstring commandLine =
            L"\"C:\\Program Files\\Talvora\\Talvora.exe\" " + row.arguments;
        const std::vector<std::string> paths = startPaths(commandLine.c_str());
        if (!paths.empty()) window->form().filesDropped(paths);

        EXPECT_EQ(textOf(control(idLabel1)), row.caption);
        EXPECT_EQ(window->form().state().sFiles, row.sFiles);
        std::vector<std::wstring> names1;
        for (std::size_t k = 1; k < row.sFiles.size(); ++k) names1.push_back(toWide(row.sFiles[k]));
        EXPECT_EQ(itemsOf(control(idList1)), names1);
    }
    EXPECT_TRUE(startPaths(L"Talvora.exe").empty());
    ::SetCurrentDirectoryW(before);
    window->form().state().sFiles.clear();
}

// A failed file's line keeps its fixed text and shows the reason, as the command line gives it,
// as its tooltip: the tip asks the window for the text of the line under the pointer.
TEST_F(Win32Window, FailureReasonAsTooltip) {
    test::TempDir dir;
    test::writeFile(dir.file("a.html"), "&#3713;&#3762;&#3737;\r\n");
    window->form().state().sFiles = {dir.path(), "gone.html", "a.html"};
    ModalDriver box(L"Talvora", [](HWND b) { ::PostMessageW(b, WM_COMMAND, IDOK, 0); });
    window->form().cmdExecute_Click();
    const HWND list2 = control(idList2);
    ASSERT_EQ(itemsOf(list2), (std::vector<std::wstring>{
                                  L"Inserting 2 files ...", L"gone.html not inserted. ++ ERROR ++",
                                  L"a.html inserted", L"1 files inserted, 1 files error"}));
    auto files = makeSystemFileService();
    LoadedFile loaded;
    const std::string reason = loadFile(*files, dir.file("gone.html"), loaded).text();
    ASSERT_FALSE(reason.empty());
    const auto tipAt = [&](int line) {
        RECT item;
        ::SendMessageW(list2, LB_GETITEMRECT, static_cast<WPARAM>(line),
                       reinterpret_cast<LPARAM>(&item));
        ::SendMessageW(list2, WM_MOUSEMOVE, 0,
                       MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = window->List2Tip();
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(list2);
        info.hdr.code = TTN_GETDISPINFOW;
        ::SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::wstring(info.lpszText != nullptr ? info.lpszText : L"");
    };
    ASSERT_NE(window->List2Tip(), nullptr);
    EXPECT_EQ(tipAt(1), toWide(reason));
    EXPECT_EQ(tipAt(2), L"");
    EXPECT_EQ(tipAt(3), L"");
    window->form().state().sFiles.clear();
}

// The dialog opens with the file name text of the last pick (a name, or several names each in
// quotes), also after a Cancel.
TEST_F(Win32Window, DialogKeepsTheFileNameText) {
    test::TempDir dir;
    for (const char* name : {"a.html", "b.htm"}) test::writeFile(dir.path() + "\\" + name, "x");
    const std::string folder = dir.path();
    const auto nameBox = [](HWND dialog) {
        HWND box = ::GetDlgItem(dialog, cmb13);
        if (box == nullptr || !::IsWindowVisible(box)) box = ::GetDlgItem(dialog, edt1);
        return box;
    };
    const struct {
        std::string typed;  // empty: Cancel
        std::wstring shownNext;
    } rows[] = {
        {folder + "\\a.html", L"a.html"},
        {folder + "\\\"a.html\" \"b.htm\"", L"\"a.html\" \"b.htm\""},
        {"", L"\"a.html\" \"b.htm\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ModalDriver pick(L"Open files...", [&](HWND dialog) {
            if (row.typed.empty()) {
                ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            ::SendMessageW(nameBox(dialog), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(toWide(row.typed).c_str()));
            ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        window->GetFiles("Open files...");
        ASSERT_TRUE(pick.found());
        std::wstring shown;
        ModalDriver look(L"Open files...", [&](HWND dialog) {
            shown = textOf(nameBox(dialog));
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        window->GetFiles("Open files...");
        ASSERT_TRUE(look.found());
        EXPECT_EQ(shown, row.shownNext);
    }
}

// Exit, or a close request, waiting when a run processes pending events ends the program there
// (the first such point comes after the start line, before any file): no file is touched.
TEST_F(Win32Window, ExitOrCloseDuringARunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string before = "&#3713;&#3762;&#3737;\r\n";
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } rows[] = {
        {"Exit", WM_COMMAND, MAKEWPARAM(idCmdExit, BN_CLICKED)},
        {"Close", WM_CLOSE, 0},
    };
    for (const auto& row : rows) {
        // The death test runs this body again in a child process: the folder has a fixed name
        // so that parent and child mean the same files.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / (std::string("talvora-exit-") + row.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<std::string> sFiles{dir.string()};
        for (const char* name : {"f1.html", "f2.html", "f3.html"}) {
            test::writeFile((dir / name).string(), before);
            sFiles.push_back(name);
        }
        EXPECT_EXIT(
            {
                window->form().state().sFiles = sFiles;
                ::PostMessageW(main, row.message, row.wParam, 0);
                window->form().cmdExecute_Click();
                std::exit(1);  // the run went to its end: the program did not end
            },
            testing::ExitedWithCode(0), "")
            << row.name;
        for (std::size_t k = 1; k < sFiles.size(); ++k)
            EXPECT_EQ(test::readFile((dir / sFiles[k]).string()), before)
                << row.name << " " << sFiles[k];
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
}  // namespace talvora::win32
