#include "app/qt/qt_toolkit.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QString>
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
      exit_(std::move(exitFunction)) {}

QListWidget* QtToolkit::listOf(ListId list) const {
    return list == ListId::List1 ? list1_ : list2_;
}

void QtToolkit::clearList(ListId list) { listOf(list)->clear(); }

void QtToolkit::appendToList(ListId list, std::string_view text) {
    listOf(list)->addItem(fromUtf8(text));
}

void QtToolkit::setListText(ListId list, std::string_view text) {
    // The line just appended is the last one with this text; an earlier file of the same
    // name must not be the one selected.
    QListWidget* widget = listOf(list);
    const QString wanted = fromUtf8(text);
    for (int row = widget->count() - 1; row >= 0; --row) {
        if (widget->item(row)->text() == wanted) {
            widget->setCurrentRow(row);
            widget->scrollToItem(widget->item(row));
            return;
        }
    }
}

void QtToolkit::setCaption(std::string_view text) { label1_->setText(fromUtf8(text)); }

void QtToolkit::setProgress(float value) {
    progressBar1_->setValue(static_cast<int>(std::lround(value)));
}

void QtToolkit::showMessage(std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Talvora"), fromUtf8(text), QMessageBox::Ok,
                    window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtToolkit::processPendingEvents() { QApplication::processEvents(QEventLoop::AllEvents); }

void QtToolkit::endProgram() {
    exit_(0);
    // An exit function that returns breaks the contract; end the process rather than go on.
    std::abort();
}

}  // namespace talvora::qt
