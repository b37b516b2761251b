// Open with Qt's real open-files dialog, driven as a user would: typing names and accepting,
// or cancelling.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/qt/main_window.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_dir.h"

using talvora::test::control;
using talvora::test::itemsOf;
using namespace std::string_literals;

namespace {

// What the test does in the dialog.
struct DialogActs {
    QString folder;  // typed first, then Enter, unless the dialog shows it already
    QString typed;   // names typed into the file name field, then Enter
    bool cancel = false;
};

QFileDialog* asFileDialog(QWidget* modal) { return qobject_cast<QFileDialog*>(modal); }

// Shows the folder in the dialog, as a user browsing to it would. (Typing its path would do the
// same, but the path's entry stays selected in the file list while the offscreen platform
// cannot give the field the focus, and the dialog then takes the folder as picked.)
void goTo(QFileDialog* dialog, const QString& folder) {
    if (!folder.isEmpty() && dialog->directory().absolutePath() != folder)
        dialog->setDirectory(folder);
}

void act(QWidget* modal, const DialogActs& acts) {
    QFileDialog* dialog = asFileDialog(modal);
    if (!dialog) {
        modal->close();
        return;
    }
    if (acts.cancel) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
    }
    goTo(dialog, acts.folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Typing in the field, as a user does: the field has the focus, so the dialog does not
    // write the names its file view matches over what was typed.
    dialog->activateWindow();
    const bool focused = QTest::qWaitFor(
        [&] {
            edit->setFocus(Qt::OtherFocusReason);
            return edit->hasFocus();
        },
        5000);
    if (!focused) qWarning("the file name field did not get the focus within 5 s");
    edit->setText(acts.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    // A dialog that did not take the names would block the test: note it and close it.
    QPointer<QFileDialog> open(dialog);
    QTimer::singleShot(3000, [open] {
        if (!open || !open->isVisible()) return;
        qWarning("the dialog did not close; its file name field holds \"%s\"",
                 qPrintable(open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text()));
        // A warning box over it first.
        while (QApplication::activeModalWidget() && QApplication::activeModalWidget() != open)
            QApplication::activeModalWidget()->close();
        open->reject();
    });
}

QStringList visibleNames(QFileDialog* dialog) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (!view) return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

}  // namespace

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<talvora::test::TempDir>();
        for (const char* name : {"a.html", "b.htm", "c.txt", "d.HTML.bak"})
            talvora::test::writeFile(dir->file(name), "x");
        QVERIFY(QDir().mkdir(QString::fromStdString(dir->file("sub"))));
        talvora::test::writeFile(dir->file("sub/e.html"), "x");
        window = std::make_unique<talvora::qt::MainWindow>(talvora::test::unexpectedEnd);
        QVERIFY(talvora::test::showAndActivate(*window));
    }
    void cleanup() {
        window.reset();
        dir.reset();
    }

    void pick_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("sFiles");  // with @ for the test's folder
        QTest::addColumn<QStringList>("list1");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one file") << "a.html" << false << QStringList{"@/", "a.html"}
                                  << QStringList{"a.html"} << "1 file selected from @/";
        QTest::newRow("several files")
            << "\"a.html\" \"b.htm\"" << false << QStringList{"@", "a.html", "b.htm"}
            << QStringList{"a.html", "b.htm"} << "2 files selected from @";
        // A typed name that is outside the filter is taken as it is.
        QTest::newRow("another extension") << "c.txt" << false << QStringList{"@/", "c.txt"}
                                           << QStringList{"c.txt"} << "1 file selected from @/";
        // As the system's dialog: a name that does not exist, in a folder that does, is taken
        // unchanged (the run then reports it).
        QTest::newRow("a name that does not exist")
            << "nothing.html" << false << QStringList{"@/", "nothing.html"}
            << QStringList{"nothing.html"} << "1 file selected from @/";
        QTest::newRow("an existing and a missing name")
            << "\"a.html\" \"gone.htm\"" << false << QStringList{"@", "a.html", "gone.htm"}
            << QStringList{"a.html", "gone.htm"} << "2 files selected from @";
        QTest::newRow("file in a subfolder")
            << "sub/e.html" << false << QStringList{"@/sub/", "e.html"} << QStringList{"e.html"}
            << "1 file selected from @/sub/";
        QTest::newRow("cancel") << "" << true << QStringList{} << QStringList{}
                                << "No files selected";
    }
    void pick() {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QStringList, sFiles);
        QFETCH(QStringList, list1);
        QFETCH(QString, caption);
        const QString folder = this->folder();
        sFiles.replaceInStrings(QStringLiteral("@"), folder);
        caption.replace(QStringLiteral("@"), folder);

        talvora::test::whenModal([=](QWidget* modal) { act(modal, {folder, typed, cancel}); });
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QVERIFY(!talvora::test::dialogMissed());

        QStringList got;
        for (const std::string& s : window->form().state().sFiles) got << QString::fromStdString(s);
        QCOMPARE(got, sFiles);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), list1);
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), caption);
        // Open touches nothing of the run.
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List2")), QStringList{"Ready"});
    }

    // Title, the one filter, modal, several files, and only *.html and *.htm listed.
    void dialogSettings() {
        QString title;
        QStringList filters, combo, names;
        bool modal = false;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        talvora::test::whenModal([&](QWidget* w) {
            QFileDialog* dialog = asFileDialog(w);
            if (!dialog) {
                w->close();
                return;
            }
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int k = 0; k < box->count(); ++k) combo << box->itemText(k);
            modal = dialog->isModal();
            mode = dialog->fileMode();
            goTo(dialog, folder());
            // The dialog lists a folder from a thread of its own: wait for it (a list that
            // never fills shows in the comparison below).
            (void)QTest::qWaitFor([dialog] { return visibleNames(dialog).size() >= 3; }, 30000);
            names = visibleNames(dialog);
            dialog->reject();
        });
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QVERIFY(!talvora::test::dialogMissed());
        QCOMPARE(title, QStringLiteral("Open files..."));
        QCOMPARE(filters, QStringList{"HTML and HTM Files (*.html; *.htm)"});
        QCOMPARE(combo, QStringList{"HTML and HTM Files (*.html; *.htm)"});
        QVERIFY(modal);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(names, (QStringList{"a.html", "b.htm", "sub"}));
    }

    // The dialog opens again in the folder of its last pick, and Cancel then keeps that pick.
    void remembersItsFolder() {
        const QString sub = QString::fromStdString(dir->file("sub"));
        talvora::test::whenModal([=, this](QWidget* modal) {
            act(modal, {folder(), sub + "/e.html", false});
        });
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QVERIFY(!talvora::test::dialogMissed());
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), "1 file selected from " + sub + "/");

        QString shownFolder;
        talvora::test::whenModal([&](QWidget* modal) {
            if (QFileDialog* dialog = asFileDialog(modal))
                shownFolder = dialog->directory().absolutePath();
            act(modal, {"", "", true});
        });
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QVERIFY(!talvora::test::dialogMissed());
        QCOMPARE(shownFolder, sub);
        QCOMPARE(itemsOf(control<QListWidget>(*window, "List1")), QStringList{"e.html"});
        QCOMPARE(window->form().state().sFiles,
                 (std::vector<std::string>{(sub + "/").toStdString(), "e.html"}));
    }

    // A name in a folder that does not exist is refused by the dialog itself (the folder must
    // exist); it stays open until Cancel.
    void missingFolderKeepsTheDialogOpen() {
        bool stillOpen = false;
        talvora::test::whenModal([&](QWidget* modal) {
            QFileDialog* dialog = asFileDialog(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            talvora::test::whenModal([&, dialog](QWidget* warning) {
                // Qt's "File not found" box over the dialog.
                warning->close();
                QTimer::singleShot(50, dialog, [&, dialog] {
                    stillOpen = dialog->isVisible();
                    dialog->reject();
                });
            });
            act(dialog, {folder(), "nofolder/nothing.html", false});
        });
        QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
        QVERIFY(stillOpen);
        QCOMPARE(control<QLabel>(*window, "Label1")->text(), QStringLiteral("No files selected"));
        QVERIFY(window->form().state().sFiles.empty());
    }

    // The dialog opens with the file name text of the last pick (the names as the dialog
    // writes a pick), also after a Cancel; a pick by a typed path keeps only the names.
    void keepsTheFileNameText() {
        const struct {
            QString typed;  // empty: Cancel
            QString shownNext;
        } rows[] = {
            {"a.html", "a.html"},
            {"\"a.html\" \"b.htm\"", "\"a.html\" \"b.htm\""},
            {"", "\"a.html\" \"b.htm\""},
            {"sub/e.html", "e.html"},
        };
        QString shown;
        for (const auto& row : rows) {
            talvora::test::whenModal([&, row](QWidget* modal) {
                act(modal,
                    {row.typed.isEmpty() ? QString() : folder(), row.typed, row.typed.isEmpty()});
            });
            QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
            QVERIFY(!talvora::test::dialogMissed());
            talvora::test::whenModal([&](QWidget* modal) {
                if (QFileDialog* dialog = asFileDialog(modal))
                    shown = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                act(modal, {"", "", true});
            });
            QTest::mouseClick(control<QWidget>(*window, "cmdOpen"), Qt::LeftButton);
            QVERIFY(!talvora::test::dialogMissed());
            QCOMPARE(shown, row.shownNext);
        }
    }

private:
    QString folder() const { return QString::fromStdString(dir->path()); }

    std::unique_ptr<talvora::test::TempDir> dir;
    std::unique_ptr<talvora::qt::MainWindow> window;
};

TALVORA_GUI_TEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
