// The window as the user first sees it: title, texts, colours, geometry, icon, keyboard.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/qt/main_window.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scripted_dialog.h"

using talvora::test::control;

namespace {

struct GifInfo {
    QSize size;
    int tableSize = 0;
    int transparentIndex = -1;
};

GifInfo gifInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = file.readAll();
    if (b.size() < 13 || !b.startsWith("GIF89a")) return {};
    GifInfo info;
    info.size = QSize(uchar(b[6]) | uchar(b[7]) << 8, uchar(b[8]) | uchar(b[9]) << 8);
    const uchar packed = uchar(b[10]);
    if (packed & 0x80) info.tableSize = 2 << (packed & 7);
    const int gce = b.indexOf(QByteArray("\x21\xF9\x04", 3));
    if (gce >= 0 && (uchar(b[gce + 3]) & 1)) info.transparentIndex = uchar(b[gce + 6]);
    return info;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

}  // namespace
using talvora::test::itemsOf;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dialog = std::make_unique<talvora::test::ScriptedDialog>();
        window =
            std::make_unique<talvora::qt::MainWindow>(talvora::test::unexpectedEnd, dialog.get());
        QVERIFY(talvora::test::showAndActivate(*window));
    }
    void cleanup() {
        window.reset();
        dialog.reset();
    }

    void startState() {
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Talvora (for HTML files using Zorta.ttf only!)"));
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), QStringLiteral("No files selected"));
        QCOMPARE(control<QPushButton>(*window, "cmdOpen")->text(), QStringLiteral("&Open..."));
        QCOMPARE(control<QPushButton>(*window, "cmdExecute")->text(), QStringLiteral("&Execute"));
        QCOMPARE(control<QPushButton>(*window, "cmdExit")->text(), QStringLiteral("E&xit"));
        auto* list1 = control<QListWidget>(*window, "List1");
        auto* list2 = control<QListWidget>(*window, "List2");
        QCOMPARE(itemsOf(list1), QStringList());
        QCOMPARE(itemsOf(list2), QStringList{QStringLiteral("Ready")});
        QVERIFY(list2->selectedItems().isEmpty());
        QCOMPARE(list2->currentRow(), -1);
        for (QListWidget* list : {list1, list2}) {
            QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
            QVERIFY(!list->isSortingEnabled());
        }
        auto* bar = control<QProgressBar>(*window, "ProgressBar1");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(*window, "cmdOpen"));
        for (const char* name : {"cmdOpen", "cmdExecute", "cmdExit"}) {
            auto* button = control<QPushButton>(*window, name);
            QVERIFY2(!button->isDefault() && !button->autoDefault(), name);
        }
        // Every control enabled and visible.
        for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow()) continue;
            QVERIFY2(w->isVisible() && w->isEnabled(), qPrintable(w->objectName()));
        }
    }

    void fixedSizeWithoutMaximise() {
        QCOMPARE(window->size(), QSize(575, 444));
        QCOMPARE(window->minimumSize(), QSize(575, 444));
        QCOMPARE(window->maximumSize(), QSize(575, 444));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
    }

    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        // Left, top, width and height in twips divided by 15.
        QTest::newRow("Image1") << "Image1" << QRect(120 / 15, 120 / 15, 8370 / 15, 2175 / 15);
        QTest::newRow("Label1") << "Label1" << QRect(120 / 15, 2400 / 15, 5055 / 15, 255 / 15);
        QTest::newRow("List1") << "List1" << QRect(120 / 15, 2700 / 15, 5775 / 15, 1530 / 15);
        QTest::newRow("cmdOpen") << "cmdOpen" << QRect(6360 / 15, 2760 / 15, 1755 / 15, 375 / 15);
        QTest::newRow("cmdExecute")
            << "cmdExecute" << QRect(6360 / 15, 3240 / 15, 1755 / 15, 375 / 15);
        QTest::newRow("cmdExit") << "cmdExit" << QRect(6360 / 15, 3720 / 15, 1755 / 15, 375 / 15);
        QTest::newRow("List2") << "List2" << QRect(120 / 15, 4440 / 15, 5775 / 15, 1530 / 15);
        QTest::newRow("Image2") << "Image2" << QRect(6240 / 15, 4320 / 15, 1935 / 15, 1935 / 15);
        QTest::newRow("ProgressBar1")
            << "ProgressBar1" << QRect(120 / 15, 6120 / 15, 5775 / 15, 375 / 15);
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        auto* w = window->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), place);
    }

    // Every control inside the client area, and no two overlapping (the credit line included).
    void noOverlap() {
        const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QList<QWidget*> shown;
        for (QWidget* w : controls)
            if (!w->isWindow()) shown << w;
        QCOMPARE(shown.size(), 10);
        for (QWidget* a : shown) {
            QVERIFY2(window->rect().contains(a->geometry()), qPrintable(a->objectName()));
            for (QWidget* b : shown)
                if (a != b)
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " / " + b->objectName()));
        }
        auto* label2 = control<QLabel>(*window, "Label2");
        QVERIFY(!label2->text().isEmpty());
        QVERIFY(label2->geometry().top() >=
                control<QWidget>(*window, "Image2")->geometry().bottom());
    }

    void pictures() {
        auto* image1 = control<QLabel>(*window, "Image1");
        auto* image2 = control<QLabel>(*window, "Image2");
        QCOMPARE(image1->pixmap().size(), QSize(558, 145));
        QCOMPARE(image1->pixmap().devicePixelRatio(), 1.0);  // the GIF itself at a scale of 1
        QVERIFY(!image1->hasScaledContents());
        QCOMPARE(image2->pixmap().size(), QSize(129, 129));
        QVERIFY(image2->hasScaledContents());

        // The files: a GIF's colour table and transparent index read from its header, the
        // colours from its pixels.
        const GifInfo banner = gifInfo(QStringLiteral(":/talvora/banner.gif"));
        QCOMPARE(banner.size, QSize(558, 145));
        QCOMPARE(banner.tableSize, 2);
        QCOMPARE(banner.transparentIndex, -1);
        QCOMPARE(distinctColours(QImage(QStringLiteral(":/talvora/banner.gif"))), 2);
        const GifInfo logo = gifInfo(QStringLiteral(":/talvora/logo.gif"));
        QCOMPARE(logo.size, QSize(129, 129));
        QCOMPARE(logo.tableSize, 256);
        QVERIFY(logo.transparentIndex >= 0);
        const QImage logoImage(QStringLiteral(":/talvora/logo.gif"));
        QVERIFY(logoImage.hasAlphaChannel());
        QCOMPARE(qAlpha(logoImage.pixel(0, 0)), 0);
    }

    // One icon of three images, and the window shows it.
    void icon() {
        QFile file(QStringLiteral(":/talvora/talvora.ico"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ico = file.readAll();
        const auto u16 = [&](int at) { return int(uchar(ico[at])) | int(uchar(ico[at + 1])) << 8; };
        QCOMPARE(u16(2), 1);  // an icon, not a cursor
        QCOMPARE(u16(4), 3);
        QStringList images;
        for (int k = 0; k < 3; ++k) {
            const int entry = 6 + 16 * k;
            images << QStringLiteral("%1x%2 %3 bit")
                          .arg(int(uchar(ico[entry])))
                          .arg(int(uchar(ico[entry + 1])))
                          .arg(u16(entry + 6));
        }
        QCOMPARE(images, (QStringList{"32x32 1 bit", "32x32 4 bit", "16x16 4 bit"}));
        const QList<QSize> sizes = window->windowIcon().availableSizes();
        QVERIFY2(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)),
                 "the window shows the program's icon");
    }

    // The light cyan shows around the controls, through the labels and through the logo's
    // transparent colour; the lists, buttons and progress bar keep their default colours.
    void colours() {
        const QImage shot = window->grab().toImage();
        const QColor cyan(0xC0, 0xFF, 0xFF);
        const QPoint cyanPoints[] = {
            {570, 3},    // the border
            {400, 300},  // between List2 and Image2
            {343, 175},  // Label1's box right of its text
            {418, 290},  // a corner of the logo: its transparent colour
            {560, 430},  // right of the credit line's text
        };
        for (QPoint p : cyanPoints) QCOMPARE(shot.pixelColor(p), cyan);
        const QPalette defaults = QApplication::palette();
        for (const char* name :
             {"List1", "List2", "cmdOpen", "cmdExecute", "cmdExit", "ProgressBar1"}) {
            const QPalette p = control<QWidget>(*window, name)->palette();
            QVERIFY2(p.color(QPalette::Base) == defaults.color(QPalette::Base) &&
                         p.color(QPalette::Button) == defaults.color(QPalette::Button) &&
                         p.color(QPalette::Window) == defaults.color(QPalette::Window),
                     name);
        }
        // Inside List1 the list's own background, not the window's.
        QCOMPARE(shot.pixelColor(200, 270), defaults.color(QPalette::Base));
    }

    // The order of the tab index, as in the Win32 window: labels and the progress bar take no
    // focus, Shift+Tab goes back the same way.
    void tabOrder() {
        const QStringList stops{"cmdOpen", "cmdExit", "List1", "cmdExecute", "List2", "cmdOpen"};
        QStringList forward, backward;
        for (int k = 0; k < int(stops.size()); ++k) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            forward << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(forward, stops);
        control<QWidget>(*window, "cmdOpen")->setFocus(Qt::TabFocusReason);
        for (int k = 0; k < int(stops.size()); ++k) {
            QWidget* focus = QApplication::focusWidget();
            backward.prepend(focus->objectName());
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        }
        QCOMPARE(backward, stops);
        QCOMPARE(control<QWidget>(*window, "ProgressBar1")->focusPolicy(), Qt::NoFocus);
    }

    // Wherever the focus lands, the window shows it: the control and its surroundings look
    // different with the focus than without it (the lists are empty, so they show none of
    // their own).
    void focusVisible() {
        const QStringList stops{"cmdOpen", "cmdExit", "List1", "cmdExecute", "List2"};
        for (const QString& name : stops) {
            QWidget* target = control<QWidget>(*window, qPrintable(name));
            const QRect around = target->geometry().adjusted(-3, -3, 3, 3);
            QWidget* other = control<QWidget>(*window, name == "cmdOpen" ? "cmdExit" : "cmdOpen");
            other->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), other);
            const QImage without = window->grab(around).toImage();
            target->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), target);
            const QImage with = window->grab(around).toImage();
            QVERIFY2(with != without, qPrintable(name + " shows no focus"));
        }
    }

    // Alt+O and Alt+E click their buttons (Alt+X ends the program: see the exit test), at once:
    // a run started with Alt+E must not wait for Qt's 100 ms pressed look first.
    void accessKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::newRow("Alt+O") << int(Qt::Key_O) << "cmdOpen";
        QTest::newRow("Alt+E") << int(Qt::Key_E) << "cmdExecute";
    }
    void accessKeys() {
        QFETCH(int, key);
        QFETCH(QString, button);
        QSignalSpy clicked(window->findChild<QPushButton*>(button), &QPushButton::clicked);
        QTest::keyClick(window.get(), Qt::Key(key), Qt::AltModifier);
        QCOMPARE(clicked.count(), 1);
    }

    // A folder name too long for Label1 is cut off: the label keeps its box.
    void longCaptionKeepsItsBox() {
        dialog->results.push_back("/" + std::string(300, 'x') + "/a.html");
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        auto* label1 = control<QLabel>(*window, "Label1");
        QVERIFY(label1->text().startsWith(QStringLiteral("1 file selected from /xxx")));
        QCOMPARE(label1->geometry(), QRect(8, 160, 337, 17));
        QVERIFY(!label1->wordWrap());
    }

    // A list scrolls sideways as far as its widest line, also when a shorter one comes last.
    void listScrollsToItsWidestLine() {
        const std::string wide(120, 'w');
        dialog->results.push_back(std::string("/docs") + '\0' + wide + ".html" + '\0' + "a.html");
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        auto* list1 = control<QListWidget>(*window, "List1");
        QCOMPARE(list1->count(), 2);
        QTRY_VERIFY(list1->horizontalScrollBar()->maximum() > 0);
        list1->horizontalScrollBar()->setValue(list1->horizontalScrollBar()->maximum());
        const QRect wideLine = list1->visualItemRect(list1->item(0));
        QVERIFY(wideLine.right() <= list1->viewport()->width() + 1);
    }

private:
    std::unique_ptr<talvora::test::ScriptedDialog> dialog;
    std::unique_ptr<talvora::qt::MainWindow> window;
};

TALVORA_GUI_TEST_MAIN(WindowTest)
#include "window_test.moc"
