// Files dragged onto the window and dropped, as the window system delivers it: a drag entering
// the window over a control, then the drop, both sent to the window's native window so that Qt
// finds the widget that takes them.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <memory>

#include "app/qt/main_window.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/temp_dir.h"

using talvora::test::control;
using talvora::test::itemsOf;

class DropTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<talvora::test::TempDir>();
        for (const char* name : {"a.html", "b.htm", "notes.txt"})
            talvora::test::writeFile(dir->file(name), "x");
        QVERIFY(QDir().mkdir(QString::fromStdString(dir->file("sub"))));
        talvora::test::writeFile(dir->file("sub/e.html"), "x");
        dialog = std::make_unique<talvora::test::ScriptedDialog>();
        window =
            std::make_unique<talvora::qt::MainWindow>(talvora::test::unexpectedEnd, dialog.get());
        QVERIFY(talvora::test::showAndActivate(*window));
    }
    void cleanup() {
        window.reset();
        dialog.reset();
        dir.reset();
    }

    void drop_data() {
        QTest::addColumn<QStringList>("dropped");  // @ for the test's folder; "http..." as is
        QTest::addColumn<QString>("onto");         // the control under the pointer
        QTest::addColumn<bool>("taken");           // the drag is accepted
        QTest::addColumn<QStringList>("sFiles");
        QTest::addColumn<QStringList>("list1");
        QTest::addColumn<QString>("caption");
        QTest::newRow("pages of one folder onto List1")
            << QStringList{"@/b.htm", "@/a.html"} << "List1" << true
            << QStringList{"@", "b.htm", "a.html"} << QStringList{"b.htm", "a.html"}
            << "2 files selected from @";
        QTest::newRow("one page onto the banner")
            << QStringList{"@/a.html"} << "Image1" << true << QStringList{"@/", "a.html"}
            << QStringList{"a.html"} << "1 file selected from @/";
        QTest::newRow("a folder onto List2")
            << QStringList{"@"} << "List2" << true << QStringList{"@", "a.html", "b.htm"}
            << QStringList{"a.html", "b.htm"} << "2 files selected from @";
        QTest::newRow("files of two folders")
            << QStringList{"@/a.html", "@/sub/e.html"} << "List1" << true << QStringList{}
            << QStringList{} << "Not dropped: files from 2 folders";
        QTest::newRow("a file of another kind")
            << QStringList{"@/a.html", "@/notes.txt"} << "cmdOpen" << true << QStringList{}
            << QStringList{} << "Not dropped: notes.txt is not an .html or .htm file";
        QTest::newRow("a web address")
            << QStringList{"https://example.org/a.html"} << "List1" << false << QStringList{}
            << QStringList{} << "No files selected";
    }
    void drop() {
        QFETCH(QStringList, dropped);
        QFETCH(QString, onto);
        QFETCH(bool, taken);
        QFETCH(QStringList, sFiles);
        QFETCH(QStringList, list1);
        QFETCH(QString, caption);
        const QString folder = QString::fromStdString(dir->path());
        QList<QUrl> urls;
        for (const QString& item : dropped)
            urls << (item.startsWith("http")
                         ? QUrl(item)
                         : QUrl::fromLocalFile(QString(item).replace("@", folder)));
        sFiles.replaceInStrings(QStringLiteral("@"), folder);
        caption.replace(QStringLiteral("@"), folder);

        QMimeData data;
        data.setUrls(urls);
        QWidget* target = control<QWidget>(*window, qPrintable(onto));
        const QPointF at = QPointF(target->geometry().center());
        QWindow* native = window->windowHandle();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(native, &enter);
        QCOMPARE(enter.isAccepted(), taken);
        if (taken) {
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(native, &drop);
            QVERIFY(drop.isAccepted());
        }

        QStringList got;
        for (const std::string& s : window->form().state().sFiles) got << QString::fromStdString(s);
        QCOMPARE(got, sFiles);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), list1);
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), caption);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List2")), QStringList{"Ready"});
    }

    // A refused drop after a pick keeps the pick: the same files, the same list.
    void refusalKeepsThePick() {
        const QString folder = QString::fromStdString(dir->path());
        dialog->results.push_back(dir->file("a.html"));
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + "/sub")});
        const QPoint at = control<QWidget>(*window, "List1")->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->windowHandle(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->windowHandle(), &drop);
        QCOMPARE(control<QLabel>(*window, "Label1")->text(),
                 QStringLiteral("Not dropped: 2 folders"));
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), QStringList{"a.html"});
        QCOMPARE(window->form().state().sFiles,
                 (std::vector<std::string>{dir->path() + "/", "a.html"}));
    }

private:
    std::unique_ptr<talvora::test::TempDir> dir;
    std::unique_ptr<talvora::test::ScriptedDialog> dialog;
    std::unique_ptr<talvora::qt::MainWindow> window;
};

TALVORA_GUI_TEST_MAIN(DropTest)
#include "drop_test.moc"
