#include "tests/gui/gui_support.h"

#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
            return;
        }
        *waited += 10;
        if (*waited >= timeoutMs) {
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
