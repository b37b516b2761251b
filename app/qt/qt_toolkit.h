// The toolkit operations on the Qt widgets of the main window. Texts arrive as UTF-8.
// endProgram calls the exit function it was given, which must not return: by default it ends
// the process at once, without unwinding or running another handler.
//
// processPendingEvents handles every waiting event each time it is called, but the run's log and
// progress bar are painted at most once a frame (kFrameMs): painting them after every file cost
// a run far more than converting the files. Between two painted frames their changes are kept
// and shown together at the next one. runEnded (or a message box) paints the last state at once;
// a timer paints it when neither comes.
#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <functional>

#include "selection/toolkit.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QTimer;
class QWidget;

namespace talvora::qt {

using ExitFunction = std::function<void(int status)>;

// Flushes the standard streams and ends the process with the status, at once.
[[noreturn]] void exitProcess(int status);

class QtToolkit final : public Toolkit {
public:
    QtToolkit(QWidget* window, QListWidget* list1, QListWidget* list2, QLabel* label1,
              QProgressBar* progressBar1, ExitFunction exitFunction);

    void clearList(ListId list) override;
    void appendToList(ListId list, std::string_view text) override;
    void setListText(ListId list, std::string_view text) override;
    void setCaption(std::string_view text) override;
    void setProgress(float value) override;
    void showMessage(std::string_view text) override;
    void processPendingEvents() override;
    [[noreturn]] void endProgram() override;
    // Shown as the tooltip of the failed file's line, whose text stays as it is.
    void reportFailure(std::string_view path, std::string_view reason) override;

    // The run behind Execute has returned: what it changed since the last frame is painted now,
    // not a frame later.
    void runEnded();

    // The time between two paintings of the log and the progress bar during a run.
    static constexpr int kFrameMs = 40;

private:
    QListWidget* listOf(ListId list) const;
    // The size of a new line of the list: the height of every line, the width of the list's
    // widest line so far, so that the list (of uniform line sizes, which takes the size of its
    // last line for all) scrolls as far as its widest line and lays out no text of its own.
    QSize lineSize(ListId list, const QString& text);
    // Lets the log and the progress bar paint again (all they missed at once), or holds their
    // painting until the next frame.
    void setPainting(bool on);

    QWidget* window_;
    QListWidget* list1_;
    QListWidget* list2_;
    QLabel* label1_;
    QProgressBar* progressBar1_;
    ExitFunction exit_;
    int lineHeight_ = 0, lineMargin_ = 0;
    int widestLine_[2] = {0, 0};  // List1, List2
    QElapsedTimer sincePainted_;
    QTimer* paintLater_;
};

}  // namespace talvora::qt
