// Helpers for the GUI tests: a main() that puts Qt on the offscreen platform, finding the
// window's controls by name, acting on the next modal dialog, and an exit function that fails
// the test loudly (a test that means to end the program runs it in a child process).
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/qt/main_window.h"

namespace talvora::test {

// Ends the test process with a message: the window ended the program when it should not have.
[[noreturn]] void unexpectedEnd(int status);

// The window's control of that name and type; nullptr when there is none.
template <class T>
T* control(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

QStringList itemsOf(const QListWidget* list);

// Runs act on the next modal widget (a dialog or a message box) once it is shown, from the
// event loop that shows it. Gives up when none is shown within timeoutMs; dialogMissed() then
// tells.
void whenModal(std::function<void(QWidget*)> act, int timeoutMs = 10000);
bool dialogMissed();

// While it lives, closes every modal widget that is shown and notes its class, so that a
// dialog or box that should not appear fails the test instead of blocking it.
class ModalCloser {
public:
    ModalCloser();
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;
    const QStringList& closed() const { return closed_; }

private:
    QTimer* timer_;
    QStringList closed_;
};

// Shows the window and waits until it has the focus.
bool showAndActivate(QWidget& window);

}  // namespace talvora::test

// main() of a GUI test: the offscreen platform unless the environment names another.
#define TALVORA_GUI_TEST_MAIN(TestClass)                             \
    int main(int argc, char** argv) {                                \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))          \
            qputenv("QT_QPA_PLATFORM", "offscreen");                 \
        QStandardPaths::setTestModeEnabled(true);                    \
        QApplication app(argc, argv);                                \
        QApplication::setApplicationName(QStringLiteral("Talvora")); \
        TestClass test;                                              \
        return QTest::qExec(&test, argc, argv);                      \
    }
