// Execute in the window: the progress bar, the log, the message box, and clicks on Open and
// Execute handled between two files of a run.
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>

#include "app/qt/main_window.h"
#include "files/file_service.h"
#include "tests/gui/gui_support.h"
#include "tests/support/notation.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/temp_dir.h"

using talvora::test::control;
using talvora::test::itemsOf;
using talvora::test::X;
using namespace std::string_literals;

namespace {
const std::string kOld = X("3713 3762 3737 CRLF");
const std::string kNew = X("3713 3762 3737 ZW CRLF");
}  // namespace

class RunTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<talvora::test::TempDir>();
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

    void run_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("missing");  // picked, then deleted before Execute
        QTest::addColumn<QList<int>>("progress");  // every value the bar takes
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("messageBox");
        QTest::newRow("three good files")
            << QStringList{"a.html", "b.html", "c.htm"} << QStringList{}
            << QList<int>{33, 66, 100, 0}
            << QStringList{"Inserting 3 files ...", "a.html inserted", "b.html inserted",
                           "c.htm inserted", "3 files inserted"}
            << false;
        QTest::newRow("one of three fails")
            << QStringList{"a.html", "b.html", "c.htm"} << QStringList{"b.html"}
            << QList<int>{33, 66, 100, 0}
            << QStringList{"Inserting 3 files ...", "a.html inserted",
                           "b.html not inserted. ++ ERROR ++", "c.htm inserted",
                           "2 files inserted, 1 files error"}
            << true;
        QTest::newRow("every file fails")
            << QStringList{"a.html", "b.html"} << QStringList{"a.html", "b.html"}
            << QList<int>{50, 100, 0}
            << QStringList{"Inserting 2 files ...", "a.html not inserted. ++ ERROR ++",
                           "b.html not inserted. ++ ERROR ++", "0 files inserted, 2 files error"}
            << true;
    }
    void run() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, missing);
        QFETCH(QList<int>, progress);
        QFETCH(QStringList, log);
        QFETCH(bool, messageBox);
        pick(names);
        for (const QString& name : missing) std::remove(dir->file(name.toStdString()).c_str());

        auto* bar = control<QProgressBar>(*window, "ProgressBar1");
        QSignalSpy values(bar, &QProgressBar::valueChanged);
        QString boxTitle, boxText;
        QMessageBox::Icon boxIcon = QMessageBox::Warning;
        QMessageBox::StandardButtons boxButtons;
        QStringList logWhenBoxShown;
        int boxes = 0;
        std::optional<talvora::test::ModalCloser> closer;
        if (!messageBox)
            closer.emplace();
        else
            talvora::test::whenModal([&](QWidget* modal) {
                ++boxes;
                logWhenBoxShown = itemsOf(control<QListWidget>(*window, "List2"));
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    boxTitle = box->windowTitle();
                    boxText = box->text();
                    boxIcon = box->icon();
                    boxButtons = box->standardButtons();
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                } else {
                    modal->close();
                }
            });
        QTest::mouseClick(control<QWidget>(*window, "cmdExecute"), Qt::LeftButton);
        if (closer) boxes = int(closer->closed().size());

        QList<int> seen;
        for (const QList<QVariant>& v : values) seen << v.first().toInt();
        QCOMPARE(seen, progress);
        QCOMPARE(bar->value(), 0);
        auto* list2 = control<QListWidget>(*window, "List2");
        QCOMPARE(itemsOf(list2), log);
        QCOMPARE(list2->currentRow(), log.size() - 1);
        QCOMPARE(list2->selectedItems().size(), 1);
        // A failed file's line explains itself in its tooltip, with the reason the command
        // line prints; the text stays the fixed one, and a good file's line has none.
        for (int row = 1; row <= int(names.size()); ++row) {
            const QListWidgetItem* line = list2->item(row);
            if (missing.contains(names[row - 1]))
                QVERIFY2(
                    line->toolTip().endsWith(QString::fromStdString(talvora::errorText(ENOENT))),
                    qPrintable(line->toolTip()));
            else
                QCOMPARE(line->toolTip(), QString());
        }
        QCOMPARE(boxes, messageBox ? 1 : 0);
        if (messageBox) {
            QCOMPARE(boxTitle, QStringLiteral("Talvora"));
            QCOMPARE(boxText, QStringLiteral("Error occured while insert into some or all files"));
            QCOMPARE(boxIcon, QMessageBox::NoIcon);
            QCOMPARE(boxButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(logWhenBoxShown, log);  // the summary comes first
        }
        for (const QString& name : names)
            if (!missing.contains(name))
                QCOMPARE(talvora::test::readFile(dir->file(name.toStdString())), kNew);
        QCOMPARE(window->form().state().numErrors, int(missing.size()));
    }

    // Open and Execute clicked, or their access keys pressed, between two files are refused: no
    // dialog, no second run, and no click left to come once the run has ended; the run ends with
    // its own lines, and the selection stays.
    void clicksRefusedMidRun_data() {
        QTest::addColumn<bool>("keys");
        QTest::newRow("mouse") << false;
        QTest::newRow("Alt+O, Alt+E") << true;
    }
    void clicksRefusedMidRun() {
        QFETCH(bool, keys);
        pick({"a.html", "b.html", "c.htm"});
        dialog->results.push_back("/elsewhere/z.html");
        auto* list2 = control<QListWidget>(*window, "List2");
        auto* cmdOpen = control<QPushButton>(*window, "cmdOpen");
        auto* cmdExecute = control<QPushButton>(*window, "cmdExecute");
        bool clicked = false, running = false;
        connect(list2->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (list2->count() != 2 || clicked) return;  // just after "a.html inserted"
            QMetaObject::invokeMethod(
                this,
                [&] {
                    clicked = true;
                    running = window->form().running();
                    if (keys) {
                        QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
                        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
                    } else {
                        QTest::mouseClick(cmdOpen, Qt::LeftButton);
                        QTest::mouseClick(cmdExecute, Qt::LeftButton);
                    }
                },
                Qt::QueuedConnection);
        });
        QSignalSpy values(control<QProgressBar>(*window, "ProgressBar1"),
                          &QProgressBar::valueChanged);
        // A dialog or box shown now would come from a click that was not refused.
        talvora::test::ModalCloser closer;
        QTest::mouseClick(cmdExecute, Qt::LeftButton);
        QCOMPARE(closer.closed(), QStringList());
        QVERIFY(clicked);
        QVERIFY(running);
        // A button still down has a click to come, which would open the dialog or run again.
        QVERIFY(!cmdOpen->isDown());
        QVERIFY(!cmdExecute->isDown());
        QCOMPARE(itemsOf(list2),
                 (QStringList{"Inserting 3 files ...", "a.html inserted", "b.html inserted",
                              "c.htm inserted", "3 files inserted"}));
        QCOMPARE(values.count(), 4);          // 33, 66, 100, 0 of one run
        QCOMPARE(dialog->titles.size(), 1u);  // only the pick before the run
        QCOMPARE(dialog->results.size(), 1u);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")),
                 (QStringList{"a.html", "b.html", "c.htm"}));
        QCOMPARE(window->form().state().sFiles.size(), 4u);
    }

    // The log is painted and scrolled once a frame during a run; once the run has ended its
    // last line, the summary, is selected and in view.
    void logEndsInViewOfItsLastLine() {
        QStringList names;
        for (int k = 0; k < 40; ++k)
            names << QStringLiteral("f%1.html").arg(k, 2, 10, QLatin1Char('0'));
        pick(names);
        talvora::test::ModalCloser closer;
        QTest::mouseClick(control<QWidget>(*window, "cmdExecute"), Qt::LeftButton);
        auto* list2 = control<QListWidget>(*window, "List2");
        QCOMPARE(list2->count(), 42);
        QCOMPARE(list2->currentRow(), 41);
        QTRY_VERIFY(list2->updatesEnabled() &&
                    list2->viewport()->rect().contains(list2->visualItemRect(list2->item(41))));
        QVERIFY(!list2->viewport()->rect().intersects(list2->visualItemRect(list2->item(0))));
        QTRY_VERIFY(control<QWidget>(*window, "ProgressBar1")->updatesEnabled());
    }

    void executeBeforeAnyPick() {
        QTest::mouseClick(control<QWidget>(*window, "cmdExecute"), Qt::LeftButton);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List2")), QStringList{"Ready"});
        QCOMPARE(control<QProgressBar>(*window, "ProgressBar1")->value(), 0);
        QVERIFY(window->isVisible());
    }

private:
    // Files with a Lao word, picked through Open.
    void pick(const QStringList& names) {
        std::string text = dir->path();
        for (const QString& name : names) {
            talvora::test::writeFile(dir->file(name.toStdString()), kOld);
            text += '\0' + name.toStdString();
        }
        dialog->results.push_back(text);
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), names);
    }

    std::unique_ptr<talvora::test::TempDir> dir;
    std::unique_ptr<talvora::test::ScriptedDialog> dialog;
    std::unique_ptr<talvora::qt::MainWindow> window;
};

TALVORA_GUI_TEST_MAIN(RunTest)
#include "run_test.moc"
