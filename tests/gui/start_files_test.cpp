// The window started with files (talvora FILE...): the names made absolute against the working
// folder and taken as a drop, so List1, Label1 and sFiles are as after the same pick by hand,
// and what a drop refuses is refused with the drop's reason.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <memory>

#include "app/qt/main_window.h"
#include "app/qt/start_files.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/temp_dir.h"

using talvora::test::control;
using talvora::test::itemsOf;

class StartFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<talvora::test::TempDir>();
        for (const char* name : {"a.html", "b.htm", "-dash.html", "notes.txt"})
            talvora::test::writeFile(dir->file(name), "x");
        QVERIFY(QDir().mkdir(QString::fromStdString(dir->file("sub"))));
        talvora::test::writeFile(dir->file("sub/e.html"), "x");
        before = QDir::currentPath();
        // Names are given relative to the folder the window is started in.
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->path())));
        dialog = std::make_unique<talvora::test::ScriptedDialog>();
        window =
            std::make_unique<talvora::qt::MainWindow>(talvora::test::unexpectedEnd, dialog.get());
    }
    void cleanup() {
        window.reset();
        dialog.reset();
        QDir::setCurrent(before);
        dir.reset();
    }

    void start_data() {
        QTest::addColumn<QStringList>("arguments");  // @ for the test's folder
        QTest::addColumn<QStringList>("sFiles");
        QTest::addColumn<QStringList>("list1");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no files: nothing picked")
            << QStringList{} << QStringList{} << QStringList{} << "No files selected";
        QTest::newRow("two pages by their names here")
            << QStringList{"b.htm", "a.html"} << QStringList{"@", "b.htm", "a.html"}
            << QStringList{"b.htm", "a.html"} << "2 files selected from @";
        QTest::newRow("one page by its full path")
            << QStringList{"@/a.html"} << QStringList{"@/", "a.html"} << QStringList{"a.html"}
            << "1 file selected from @/";
        QTest::newRow("a path through a subfolder and back")
            << QStringList{"sub/../a.html", "./b.htm"} << QStringList{"@", "a.html", "b.htm"}
            << QStringList{"a.html", "b.htm"} << "2 files selected from @";
        QTest::newRow("a page named like an option, after --")
            << QStringList{"--", "-dash.html"} << QStringList{"@/", "-dash.html"}
            << QStringList{"-dash.html"} << "1 file selected from @/";
        QTest::newRow("a folder: its pages")
            << QStringList{"sub/"} << QStringList{"@/sub/", "e.html"} << QStringList{"e.html"}
            << "1 file selected from @/sub/";
        QTest::newRow("pages of two folders are refused")
            << QStringList{"a.html", "sub/e.html"} << QStringList{} << QStringList{}
            << "Not dropped: files from 2 folders";
        QTest::newRow("a file that is not a page is refused")
            << QStringList{"a.html", "notes.txt"} << QStringList{} << QStringList{}
            << "Not dropped: notes.txt is not an .html or .htm file";
    }
    void start() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, sFiles);
        QFETCH(QStringList, list1);
        QFETCH(QString, caption);
        const QString folder = QString::fromStdString(dir->path());
        arguments.replaceInStrings(QStringLiteral("@"), folder);
        sFiles.replaceInStrings(QStringLiteral("@"), folder);
        caption.replace(QStringLiteral("@"), folder);

        // As main() does it, before the window is shown.
        const talvora::qt::StartFiles start = talvora::qt::startFiles(arguments);
        QVERIFY(start.unknownOption.isEmpty());
        if (!start.paths.empty()) window->form().filesDropped(start.paths);
        QVERIFY(talvora::test::showAndActivate(*window));

        QStringList got;
        for (const std::string& s : window->form().state().sFiles) got << QString::fromStdString(s);
        QCOMPARE(got, sFiles);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), list1);
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), caption);
    }

    void unknownOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("option");
        QTest::newRow("a short one") << QStringList{"a.html", "-x"} << "-x";
        QTest::newRow("a long one") << QStringList{"--pick", "a.html"} << "--pick";
        QTest::newRow("before --") << QStringList{"-dash.html", "--", "a.html"} << "-dash.html";
    }
    // An option that Qt did not take stops the start instead of being taken for a file.
    void unknownOption() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, option);
        const talvora::qt::StartFiles start = talvora::qt::startFiles(arguments);
        QCOMPARE(start.unknownOption, option);
        QVERIFY(start.paths.empty());
    }

private:
    std::unique_ptr<talvora::test::TempDir> dir;
    std::unique_ptr<talvora::test::ScriptedDialog> dialog;
    std::unique_ptr<talvora::qt::MainWindow> window;
    QString before;
};

TALVORA_GUI_TEST_MAIN(StartFilesTest)
#include "start_files_test.moc"
