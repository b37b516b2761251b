#include "app/win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/form1_layout.h"
#include "app/win32/resource.h"
#include "app/win32/screen_dpi.h"
#include "app/win32/wide_text.h"
#include "selection/open_command.h"

namespace talvora::win32 {
namespace {

constexpr wchar_t kClassName[] = L"TalvoraForm1";
constexpr wchar_t kAppTitle[] = L"Talvora";
constexpr COLORREF kBackground =
    RGB(layout::kBackgroundRed, layout::kBackgroundGreen, layout::kBackgroundBlue);
// WS_OVERLAPPED with a caption, the system menu and minimise, and no sizing border or
// maximise button: the fixed single border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// The timer that paints the log and the progress bar once a run has stopped asking.
constexpr UINT_PTR kPaintTimer = 1;
constexpr UINT_PTR kList2Subclass = 1;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The gap around a control that its focus ring takes: two pixels of the design, one pixel away
// from the control would leave no pixel of the three-pixel gap under Label1.
RECT ringOf(HWND control, HWND parent, int width) {
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    ::InflateRect(&r, width, width);
    return r;
}

// Repaints the ring around a control (the gap only, never the control itself).
void invalidateRing(HWND control, HWND parent, int width) {
    if (control == nullptr || ::GetParent(control) != parent) return;
    const RECT outer = ringOf(control, parent, width);
    RECT inner = outer;
    ::InflateRect(&inner, -width, -width);
    const HRGN ring = ::CreateRectRgnIndirect(&outer);
    const HRGN hole = ::CreateRectRgnIndirect(&inner);
    ::CombineRgn(ring, ring, hole, RGN_DIFF);
    ::InvalidateRgn(parent, ring, TRUE);
    ::DeleteObject(hole);
    ::DeleteObject(ring);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance)
    : instance_(instance), form_(std::make_unique<Form1>(*this, *this)) {}

MainWindow::~MainWindow() {
    if (background_ != nullptr) ::DeleteObject(background_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

RECT MainWindow::placeOf(const layout::Place& p) const {
    return RECT{scaled(p.left), scaled(p.top), scaled(p.left + p.width), scaled(p.top + p.height)};
}

void MainWindow::loadPictures() {
    // The pictures of twice the size above the design's DPI, drawn to their places' size.
    const bool twice = dpi_ > kDesignDpi;
    Image1_.load(instance_, twice ? IDR_BANNER_2X : IDR_BANNER);
    Image2_.load(instance_, twice ? IDR_LOGO_2X : IDR_LOGO);
}

void MainWindow::applyDpi(int dpi, const RECT* suggested) {
    dpi_ = dpi;
    const HFONT old = font_;
    // The message font of the system, the toolkit's default font for every text, at this DPI.
    font_ = messageFontFor(dpi_);
    const std::pair<HWND, layout::Place> places[] = {
        {cmdOpen_, layout::kCmdOpen}, {cmdExit_, layout::kCmdExit},
        {List1_, layout::kList1},     {cmdExecute_, layout::kCmdExecute},
        {List2_, layout::kList2},     {Label1_, layout::kLabel1},
        {Label2_, layout::kLabel2},   {ProgressBar1_, layout::kProgressBar1}};
    for (const auto& [control, place] : places) {
        if (control == nullptr) continue;
        const RECT r = placeOf(place);
        ::SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    if (old != nullptr) ::DeleteObject(old);
    loadPictures();
    RECT frame{0, 0, scaled(layout::kClientWidth), scaled(layout::kClientHeight)};
    adjustFrame(frame, kWindowStyle, kWindowExStyle, dpi_);
    if (suggested != nullptr) {
        ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, frame.right - frame.left,
                       frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

bool MainWindow::create(int showCommand) {
    background_ = ::CreateSolidBrush(kBackground);
    dpi_ = dpiOf(nullptr);
    font_ = messageFontFor(dpi_);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MainWindow::windowProc;
    wc.hInstance = instance_;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_TALVORA), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON),
                                               ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_TALVORA),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = background_;
    wc.lpszClassName = kClassName;
    if (::RegisterClassExW(&wc) == 0) return false;

    RECT frame{0, 0, scaled(layout::kClientWidth), scaled(layout::kClientHeight)};
    adjustFrame(frame, kWindowStyle, kWindowExStyle, dpi_);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    hwnd_ = ::CreateWindowExW(kWindowExStyle, kClassName, toWide(layout::kTitle).c_str(),
                              kWindowStyle, x, y, width, height, nullptr, nullptr, instance_, this);
    if (hwnd_ == nullptr) return false;

    loadPictures();
    createControls();
    // On a screen of another DPI than the system's, the window starts at that screen's.
    if (const int dpi = dpiOf(hwnd_); dpi != dpi_) applyDpi(dpi, nullptr);
    createList2Tip();
    ::DragAcceptFiles(hwnd_, TRUE);
    // Focus rectangles and access-key underlines always shown, not only after a key press.
    ::SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
                   0);
    ::ShowWindow(hwnd_, showCommand);
    ::UpdateWindow(hwnd_);
    ::SetFocus(cmdOpen_);
    return true;
}

void MainWindow::createControls() {
    // Creation order is the tab order: cmdOpen, cmdExit, List1, cmdExecute, List2, Label1,
    // Label2, ProgressBar1.
    auto make = [&](DWORD exStyle, const wchar_t* cls, const char* text, DWORD style,
                    const layout::Place& p, int id) {
        const RECT r = placeOf(p);
        const HWND h = ::CreateWindowExW(
            exStyle, cls, toWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
            r.right - r.left, r.bottom - r.top, hwnd_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return h;
    };
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    // Unsorted, one selected item, the exact designed height.
    const DWORD list = WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS;
    // One line, cut off where it does not fit; "&" is shown, not taken as an access key.
    const DWORD label = SS_LEFTNOWORDWRAP | SS_NOPREFIX;

    using namespace layout;
    cmdOpen_ = make(0, WC_BUTTONW, kCmdOpenCaption, button, kCmdOpen, idCmdOpen);
    cmdExit_ = make(0, WC_BUTTONW, kCmdExitCaption, button, kCmdExit, idCmdExit);
    List1_ = make(WS_EX_CLIENTEDGE, WC_LISTBOXW, "", list, kList1, idList1);
    cmdExecute_ = make(0, WC_BUTTONW, kCmdExecuteCaption, button, kCmdExecute, idCmdExecute);
    List2_ = make(WS_EX_CLIENTEDGE, WC_LISTBOXW, "", list, kList2, idList2);
    Label1_ = make(0, WC_STATICW, kNoFilesCaption, label, kLabel1, idLabel1);
    Label2_ = make(0, WC_STATICW, kCredit, label, kLabel2, idLabel2);
    ProgressBar1_ = make(0, PROGRESS_CLASSW, "", 0, kProgressBar1, idProgressBar1);
    ::SendMessageW(ProgressBar1_, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(ProgressBar1_, PBM_SETPOS, 0, 0);
    const std::wstring ready = toWide(layout::kList2Initial);
    ::SendMessageW(List2_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ready.c_str()));
    lastFocus_ = cmdOpen_;
}

void MainWindow::createList2Tip() {
    List2Tip_ =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_, nullptr);
    if (List2Tip_ == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(List2_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(List2Tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(List2Tip_, TTM_SETMAXTIPWIDTH, 0, 500);
    // The line under the pointer, for the tip's text.
    ::SetWindowSubclass(List2_, &MainWindow::list2Proc, kList2Subclass,
                        reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK MainWindow::list2Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
    if (message == WM_MOUSEMOVE) {
        auto* self = reinterpret_cast<MainWindow*>(data);
        const LRESULT hit = ::DefSubclassProc(hwnd, LB_ITEMFROMPOINT, 0, lParam);
        const int line = HIWORD(hit) != 0 ? -1 : static_cast<int>(LOWORD(hit));
        if (line != self->List2TipLine_) {
            self->List2TipLine_ = line;
            // The tip asks for its text again for the new line.
            ::SendMessageW(self->List2Tip_, TTM_POP, 0, 0);
        }
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

std::wstring MainWindow::List2TipOf(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= List2Reasons_.size()) return {};
    return List2Reasons_[static_cast<std::size_t>(index)];
}

void MainWindow::filesDropped(HDROP drop) {
    std::vector<std::string> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT k = 0; k < count; ++k) {
        std::wstring path(::DragQueryFileW(drop, k, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, k, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(toUtf8(path));
    }
    ::DragFinish(drop);
    form_->filesDropped(paths);
}

int MainWindow::run() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) dispatch(msg);
    return static_cast<int>(msg.wParam);
}

void MainWindow::dispatch(MSG& msg) {
    if (hwnd_ == nullptr || !::IsDialogMessageW(hwnd_, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    followFocus();
}

void MainWindow::followFocus() {
    // The controls tell the window of a focus change only with styles that also change how
    // a button takes a double click (BS_NOTIFY): the ring follows the focus from here.
    const HWND focus = ::GetFocus();
    if (focus == ringAround_) return;
    invalidateRing(ringAround_, hwnd_, scaled(2));
    invalidateRing(focus, hwnd_, scaled(2));
    ringAround_ = focus;
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                switch (LOWORD(wParam)) {
                    case idCmdOpen: form_->cmdOpen_Click(); return 0;
                    case idCmdExecute: form_->cmdExecute_Click(); return 0;
                    case idCmdExit: form_->cmdExit_Click();
                    default: break;
                }
            }
            return 0;
        case WM_CTLCOLORSTATIC: {
            // The labels paint the window's colour behind their text.
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(background_);
        }
        case WM_PAINT: paint(); return 0;
        case WM_DROPFILES: filesDropped(reinterpret_cast<HDROP>(wParam)); return 0;
        case WM_DPICHANGED:
            // Moved to a screen of another DPI, or the scale changed: the place Windows
            // suggests, the layout, font and pictures at the new DPI.
            applyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == List2Tip_ && header->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                List2TipText_ = List2TipOf(List2TipLine_);
                info->lpszText = List2TipText_.data();
            }
            return 0;
        }
        case WM_TIMER:
            if (wParam == kPaintTimer) {
                ::KillTimer(hwnd_, kPaintTimer);
                setPainting(true);
            }
            return 0;
        case WM_ACTIVATE:
            // A plain window forgets its focused control when it is deactivated (by the dialog or
            // the message box); keep it and give it back.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = ::GetFocus();
                if (focus != nullptr && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
            } else if (HIWORD(wParam) == 0 && lastFocus_ != nullptr) {
                ::SetFocus(lastFocus_);
            }
            return 0;
        case WM_SETFOCUS:
            if (lastFocus_ != nullptr) ::SetFocus(lastFocus_);
            return 0;
        case WM_CLOSE: form_->closeRequested();
        case WM_DESTROY: ::PostQuitMessage(0); return 0;
        default: return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

void MainWindow::paint() {
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(hwnd_, &ps);
    // Image1 at its natural size of the design (the control is the picture's size), Image2
    // stretched; both scaled to the DPI.
    Image1_.draw(dc, placeOf(layout::kImage1));
    Image2_.draw(dc, placeOf(layout::kImage2));
    // The focus ring, in the gap around the focused control.
    const HWND focus = ::GetFocus();
    if (focus != nullptr && ::GetParent(focus) == hwnd_) {
        const int width = scaled(2);
        RECT ring = ringOf(focus, hwnd_, width);
        const HBRUSH highlight = ::GetSysColorBrush(COLOR_HIGHLIGHT);
        for (int k = 0; k < width; ++k) {
            ::FrameRect(dc, &ring, highlight);
            ::InflateRect(&ring, -1, -1);
        }
    }
    ::EndPaint(hwnd_, &ps);
}

void MainWindow::clearList(ListId list) {
    ::SendMessageW(listOf(list), LB_RESETCONTENT, 0, 0);
    if (list == ListId::List2) List2Reasons_.clear();
}

void MainWindow::appendToList(ListId list, std::string_view text) {
    const std::wstring item = toWide(text);
    const LRESULT at =
        ::SendMessageW(listOf(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    if (list == ListId::List2 && at >= 0) List2Reasons_.resize(static_cast<std::size_t>(at) + 1);
}

void MainWindow::reportFailure(std::string_view path, std::string_view reason) {
    // The line just appended is the failed file's.
    (void)path;
    if (!List2Reasons_.empty()) List2Reasons_.back() = toWide(reason);
}

void MainWindow::setListText(ListId list, std::string_view text) {
    // The line just appended is the last one; selecting it scrolls it into view.
    (void)text;
    const HWND h = listOf(list);
    const LRESULT count = ::SendMessageW(h, LB_GETCOUNT, 0, 0);
    if (count > 0) ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
}

void MainWindow::setCaption(std::string_view text) {
    ::SetWindowTextW(Label1_, toWide(text).c_str());
}

void MainWindow::setProgress(float value) {
    const int position = value <= 0 ? 0 : value >= 100 ? 100 : static_cast<int>(value);
    ::SendMessageW(ProgressBar1_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    holdPainting(ProgressBar1_);
}

void MainWindow::showMessage(std::string_view text) {
    ::MessageBoxW(hwnd_, toWide(text).c_str(), kAppTitle, MB_OK);
}

void MainWindow::setPainting(bool on) {
    if (on == painting_) return;
    painting_ = on;
    // The list box keeps its lines, selection and scroll position without drawing them (and
    // without redrawing its scroll bar at every line, the dearest part); the bar keeps its
    // position. Whatever was held back is painted now, all at once.
    ::SendMessageW(List2_, WM_SETREDRAW, on ? TRUE : FALSE, 0);
    if (on)
        for (HWND h : {List2_, ProgressBar1_})
            ::RedrawWindow(h, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
}

void MainWindow::holdPainting(HWND control) {
    // Between two frames the bar's new position is drawn at the next one, not now.
    // (WM_SETREDRAW, which the list box handles itself, would take WS_VISIBLE away from it.)
    if (!painting_) ::ValidateRect(control, nullptr);
}

void MainWindow::processPendingEvents() {
    // Every waiting message is handled each time; the log and the progress bar are painted
    // once a frame, and the timer paints their last state when the run stops asking.
    const ULONGLONG now = ::GetTickCount64();
    const bool frameDue = paintedAt_ == 0 || now - paintedAt_ >= kFrameMs;
    if (frameDue) setPainting(true);
    processMessages();
    if (frameDue) {
        paintedAt_ = ::GetTickCount64();
        setPainting(false);
        ::SetTimer(hwnd_, kPaintTimer, kFrameMs, nullptr);
    }
}

void MainWindow::processMessages() {
    followFocus();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop to see
            return;
        }
        dispatch(msg);
    }
}

void MainWindow::endProgram() { ::ExitProcess(0); }

std::string MainWindow::GetFiles(const std::string& sTitle) {
    // The selection text of several files can fill the whole buffer; a longer one fails.
    constexpr DWORD kMaxFileSize = 32767;
    static constexpr wchar_t kFilter[] = L"HTML and HTM Files (*.html; *.htm)\0*.html;*.htm\0";
    std::vector<wchar_t> buffer(kMaxFileSize, L'\0');
    // The file name text of the last pick: the control keeps it between uses.
    std::copy_n(lastFileName_.begin(),
                std::min<std::size_t>(lastFileName_.size(), kMaxFileSize - 1), buffer.begin());
    const std::wstring title = toWide(sTitle);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kMaxFileSize;
    ofn.lpstrInitialDir = lastFolder_.empty() ? nullptr : lastFolder_.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    // Cancel, a selection too long for the buffer and every other failure give the empty text.
    if (!::GetOpenFileNameW(&ofn)) return {};

    // One file: its path, then two NULs. Several: the folder and each name, each followed by
    // a NUL, and one more NUL at the end.
    std::size_t end = 0;
    while (end + 1 < buffer.size() && !(buffer[end] == L'\0' && buffer[end + 1] == L'\0')) ++end;
    const std::wstring selection(buffer.data(), end);
    const std::size_t firstNul = selection.find(L'\0');
    if (firstNul == std::wstring::npos) {
        const std::size_t slash = selection.find_last_of(L'\\');
        lastFolder_ = slash == std::wstring::npos ? std::wstring() : selection.substr(0, slash + 1);
        lastFileName_ = slash == std::wstring::npos ? selection : selection.substr(slash + 1);
    } else {
        lastFolder_ = selection.substr(0, firstNul);
        // Several names, each in quotes, as the dialog writes a pick of several files.
        lastFileName_.clear();
        for (std::size_t at = firstNul; at != std::wstring::npos;) {
            const std::size_t next = selection.find(L'\0', at + 1);
            if (!lastFileName_.empty()) lastFileName_ += L' ';
            lastFileName_ +=
                L'"' +
                selection.substr(at + 1,
                                 next == std::wstring::npos ? std::wstring::npos : next - at - 1) +
                L'"';
            at = next;
        }
    }
    return toUtf8(selection);
}

}  // namespace talvora::win32
