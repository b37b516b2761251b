#include "tests/gui/gui_support.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace talvora::test {
namespace {
bool missed = false;
}

void unexpectedEnd(int status) {
    std::fprintf(stderr, "FAIL: the window ended the program (status %d)\n", status);
    std::fflush(nullptr);
    std::_Exit(70);
}

QStringList itemsOf(const QListWidget* list) {
    QStringList items;
    for (int row = 0; row < list->count(); ++row) items << list->item(row)->text();
    return items;
}

void whenModal(std::function<void(QWidget*)> act, int timeoutMs) {
    missed = false;
    auto* timer = new QTimer;
    // Time as the clock counts it: on a busy machine the timer's ticks come late and few.
    const QDeadlineTimer deadline(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            missed = true;
        }
    });
    timer->start();
}

bool dialogMissed() { return missed; }

ModalCloser::ModalCloser() : timer_(new QTimer) {
    timer_->setInterval(20);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            closed_ << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    timer_->start();
}

ModalCloser::~ModalCloser() { delete timer_; }

bool showAndActivate(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace talvora::test
