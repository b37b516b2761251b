#include "app/qt/qt_toolkit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvora::qt {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void exitProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

QtToolkit::QtToolkit(QWidget* window, QListWidget* list1, QListWidget* list2, QLabel* label1,
                     QProgressBar* progressBar1, ExitFunction exitFunction)
    : window_(window),
      list1_(list1),
      list2_(list2),
      label1_(label1),
      progressBar1_(progressBar1),
      exit_(std::move(exitFunction)),
      paintLater_(new QTimer(window)) {
    paintLater_->setSingleShot(true);
    paintLater_->setInterval(kFrameMs);
    QObject::connect(paintLater_, &QTimer::timeout, window, [this] { setPainting(true); });
}

QListWidget* QtToolkit::listOf(ListId list) const {
    return list == ListId::List1 ? list1_ : list2_;
}

void QtToolkit::clearList(ListId list) {
    listOf(list)->clear();
    widestLine_[list == ListId::List1 ? 0 : 1] = 0;
}

void QtToolkit::appendToList(ListId list, std::string_view text) {
    auto* item = new QListWidgetItem(fromUtf8(text));
    item->setSizeHint(lineSize(list, item->text()));
    listOf(list)->addItem(item);
}

QSize QtToolkit::lineSize(ListId list, const QString& text) {
    const QFontMetrics metrics = listOf(list)->fontMetrics();
    if (lineHeight_ == 0) {
        // Measured once, on a line the list lays out itself.
        const QString sample = QStringLiteral("Ready");
        QListWidget probe;
        probe.setFont(list2_->font());
        probe.addItem(sample);
        const QSize size = probe.sizeHintForIndex(probe.model()->index(0, 0));
        lineHeight_ = size.height();
        lineMargin_ = size.width() - metrics.horizontalAdvance(sample);
    }
    int& widest = widestLine_[list == ListId::List1 ? 0 : 1];
    widest = std::max(widest, metrics.horizontalAdvance(text) + lineMargin_);
    return {widest, lineHeight_};
}

void QtToolkit::setListText(ListId list, std::string_view text) {
    // The line just appended is the last one with this text; an earlier file of the same
    // name must not be the one selected.
    QListWidget* widget = listOf(list);
    const QString wanted = fromUtf8(text);
    for (int row = widget->count() - 1; row >= 0; --row) {
        if (widget->item(row)->text() == wanted) {
            widget->setCurrentRow(row);
            // Between two frames of a run the scroll waits for the next frame (setPainting).
            if (widget->hasAutoScroll()) widget->scrollToItem(widget->item(row));
            return;
        }
    }
}

void QtToolkit::setCaption(std::string_view text) { label1_->setText(fromUtf8(text)); }

void QtToolkit::setProgress(float value) {
    progressBar1_->setValue(static_cast<int>(std::lround(value)));
}

void QtToolkit::showMessage(std::string_view text) {
    // The summary line above the box is shown with it.
    runEnded();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Talvora"), fromUtf8(text), QMessageBox::Ok,
                    window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtToolkit::processPendingEvents() {
    const bool frameDue = !sincePainted_.isValid() || sincePainted_.elapsed() >= kFrameMs;
    if (frameDue) setPainting(true);
    QApplication::processEvents(QEventLoop::AllEvents);
    if (frameDue) {
        sincePainted_.restart();
        // What the next files change waits for the next frame; when no further call comes
        // (the run has ended), the timer shows it.
        setPainting(false);
        paintLater_->start();
    }
}

void QtToolkit::runEnded() {
    paintLater_->stop();
    setPainting(true);
}

void QtToolkit::setPainting(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(list2_), static_cast<QWidget*>(progressBar1_)})
        if (w->updatesEnabled() != on) w->setUpdatesEnabled(on);
    // Scrolling the log to its newest line asks the X server where the pointer is, a round
    // trip for each file: between frames the log scrolls only once, at the next frame.
    if (list2_->hasAutoScroll() != on) {
        list2_->setAutoScroll(on);
        if (on && list2_->currentItem()) list2_->scrollToItem(list2_->currentItem());
    }
}

void QtToolkit::reportFailure(std::string_view path, std::string_view reason) {
    // The line just appended is the failed file's.
    (void)path;
    if (QListWidgetItem* line = list2_->item(list2_->count() - 1))
        line->setToolTip(fromUtf8(reason));
}

void QtToolkit::endProgram() {
    exit_(0);
    // An exit function that returns breaks the contract; end the process rather than go on.
    std::abort();
}

}  // namespace talvora::qt
