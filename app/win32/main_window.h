// The window Form1 in plain Win32: its controls, laid out as designed at 96 dots per inch and
// scaled to the screen's DPI (per monitor where Windows offers it: the manifest asks for
// PerMonitorV2, and WM_DPICHANGED lays the window out again; above 96 DPI the pictures of
// twice the size), the toolkit operations that the handlers call, and the open-files dialog
// (ComDlg) as the common GetOpenFileNameW dialog. One thread: a run processes pending messages
// between files through processPendingEvents, with the same keyboard handling as the main loop.
//
// As in the Qt window: files dropped from the shell (WM_DROPFILES) go to Form1 as a drop; the
// focused control gets a ring in the window's background around it, and the system's focus
// cues are always shown; a failed file's line shows the reason as its tooltip; the log and the
// progress bar are painted at most once a frame during a run; the dialog keeps the file name
// text of the last pick.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/form1_layout.h"
#include "app/win32/picture.h"
#include "selection/file_dialog.h"
#include "selection/toolkit.h"

namespace talvora::win32 {

// Control ids, in tab order. 1 and 2 are left out: the keyboard handling sends them for Enter
// and Esc, and no button answers those.
enum ControlId : int {
    idCmdOpen = 101,
    idCmdExit,
    idList1,
    idCmdExecute,
    idList2,
    idLabel1,
    idLabel2,
    idProgressBar1,
};

class MainWindow final : public Toolkit, public FileDialog {
public:
    explicit MainWindow(HINSTANCE instance);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window and its controls and shows it centred, the focus on cmdOpen. False
    // when the window cannot be created.
    bool create(int showCommand);
    // Runs the message loop until the program ends.
    int run();
    HWND hwnd() const { return hwnd_; }
    HWND List2Tip() const { return List2Tip_; }
    Form1& form() { return *form_; }
    // The DPI the window is laid out for, and the banner's picture as loaded for it.
    int dpi() const { return dpi_; }
    const Picture& Image1() const { return Image1_; }

    // Toolkit.
    void clearList(ListId list) override;
    void appendToList(ListId list, std::string_view text) override;
    void setListText(ListId list, std::string_view text) override;
    void setCaption(std::string_view text) override;
    void setProgress(float value) override;
    void showMessage(std::string_view text) override;
    void processPendingEvents() override;
    [[noreturn]] void endProgram() override;
    void reportFailure(std::string_view path, std::string_view reason) override;

    // The tooltip text of List2's line at this index: the reason of a failed file, else empty.
    std::wstring List2TipOf(int index) const;
    // The time between two paintings of the log and the progress bar during a run.
    static constexpr unsigned kFrameMs = 40;

    // FileDialog: the common open-files dialog.
    std::string GetFiles(const std::string& sTitle) override;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    int scaled(int length) const { return ::MulDiv(length, dpi_, 96); }
    // A place of the design at the window's DPI.
    RECT placeOf(const layout::Place& p) const;
    void loadPictures();
    // Lays the window out again for this DPI, at the suggested frame's place when given.
    void applyDpi(int dpi, const RECT* suggested);
    void paint();
    void filesDropped(HDROP drop);
    void createList2Tip();
    // Lets the log and the progress bar paint again (all they missed at once), or holds them.
    void setPainting(bool on);
    void holdPainting(HWND control);
    // Handles every waiting message, with the keyboard handling of the main loop.
    void processMessages();
    static LRESULT CALLBACK list2Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
    // Keyboard navigation (Tab, access keys) first, then the window's own handling.
    void dispatch(MSG& msg);
    // Moves the focus ring to the control that has the focus now.
    void followFocus();
    HWND listOf(ListId list) const { return list == ListId::List1 ? List1_ : List2_; }

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    HWND Label1_ = nullptr, Label2_ = nullptr, List1_ = nullptr, List2_ = nullptr;
    HWND cmdOpen_ = nullptr, cmdExecute_ = nullptr, cmdExit_ = nullptr;
    HWND ProgressBar1_ = nullptr;
    HWND lastFocus_ = nullptr;
    HWND ringAround_ = nullptr;  // the control the focus ring was last drawn around  // the control
                                 // to give the focus back to on reactivation
    HBRUSH background_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    Picture Image1_, Image2_;
    // ComDlg's state between uses: the dialog starts in the folder of the previous pick.
    std::wstring lastFolder_;
    std::wstring lastFileName_;
    // List2's tooltip and the reasons of its failed lines, by line.
    HWND List2Tip_ = nullptr;
    std::vector<std::wstring> List2Reasons_;
    int List2TipLine_ = -1;
    std::wstring List2TipText_;  // the text the tip is showing
    // Frame pacing of a run's painting.
    ULONGLONG paintedAt_ = 0;
    bool painting_ = true;
    std::unique_ptr<Form1> form_;
};

}  // namespace talvora::win32
