// The toolkit operations on the Qt widgets of the main window. Texts arrive as UTF-8.
// endProgram calls the exit function it was given, which must not return: by default it ends
// the process at once, without unwinding or running another handler.
#pragma once

#include <functional>

#include "runs/toolkit.h"

class QLabel;
class QListWidget;
class QProgressBar;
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

private:
    QListWidget* listOf(ListId list) const;

    QWidget* window_;
    QListWidget* list1_;
    QListWidget* list2_;
    QLabel* label1_;
    QProgressBar* progressBar1_;
    ExitFunction exit_;
};

}  // namespace talvora::qt
