// The window-toolkit operations that the window and its Open command call. A backend (Qt,
// Win32, a test's recorder) implements them; the core never sees a widget.
// Every call runs on the window's one thread and returns when it is done.
#pragma once

#include <string_view>

namespace talvora {

enum class ListId { List1, List2 };

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // The list holds no item afterwards.
    virtual void clearList(ListId list) = 0;
    // The text becomes the list's new last item.
    virtual void appendToList(ListId list, std::string_view text) = 0;
    // The item just appended, whose text this is, becomes selected and scrolls into view.
    virtual void setListText(ListId list, std::string_view text) = 0;
    // Label1 shows the text in its fixed one-line box; what does not fit is cut off.
    virtual void setCaption(std::string_view text) = 0;
    // ProgressBar1 is filled in this proportion of its scale of 0 to 100.
    virtual void setProgress(float value) = 0;
    // A modal box with the text, OK only, no icon, titled "Talvora"; returns when closed.
    virtual void showMessage(std::string_view text) = 0;
    // Every window event waiting now is handled (clicks, keys, repaints, a close request).
    virtual void processPendingEvents() = 0;
    // Ends the program at once; nothing after the call runs.
    [[noreturn]] virtual void endProgram() = 0;

    // Why a file failed (path and the system's reason). The window's log has fixed texts and
    // its backends ignore this; a test's recorder keeps it.
    virtual void reportFailure(std::string_view path, std::string_view reason) {
        (void)path;
        (void)reason;
    }
};

}  // namespace talvora
