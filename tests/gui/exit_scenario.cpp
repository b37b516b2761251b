// A child process for the exit test: the real window, with the real end of the program, acted
// on as one scenario says. The exit function first writes the run log to standard output, so
// that the test sees what the window held when the program ended, then ends the process.
//
//   talvora_exit_scenario SCENARIO FOLDER NAME...
// Scenarios: alt-x (Alt+X while idle), close (close request while idle), exit-mid-run and
// close-mid-run (after the second file of a run over the names). Exit status 0 when the
// program was ended as it should, 3 when the window was still there after five seconds.
#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/qt/main_window.h"
#include "tests/support/scripted_dialog.h"

namespace {

QListWidget* list2 = nullptr;

void writeLogAndEnd(int status) {
    std::printf("ended\n");
    for (int row = 0; list2 && row < list2->count(); ++row)
        std::printf("%s\n", list2->item(row)->text().toUtf8().constData());
    talvora::qt::exitProcess(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString scenario = QString::fromLocal8Bit(argv[1]);
    std::string selection = argv[2];
    for (int k = 3; k < argc; ++k) selection += '\0' + std::string(argv[k]);

    talvora::test::ScriptedDialog dialog;
    dialog.results.push_back(selection);
    talvora::qt::MainWindow window(writeLogAndEnd, &dialog);
    list2 = window.findChild<QListWidget*>(QStringLiteral("List2"));
    auto* cmdOpen = window.findChild<QWidget*>(QStringLiteral("cmdOpen"));
    auto* cmdExecute = window.findChild<QWidget*>(QStringLiteral("cmdExecute"));
    auto* cmdExit = window.findChild<QWidget*>(QStringLiteral("cmdExit"));
    window.show();
    if (!QTest::qWaitForWindowActive(&window)) return 4;

    if (scenario == QLatin1String("alt-x")) {
        QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    } else if (scenario == QLatin1String("close")) {
        window.close();
    } else {
        const bool byClose = scenario == QLatin1String("close-mid-run");
        // Once the second file's line is in the log, the click comes from the event processing
        // between the second and the third file.
        QObject::connect(list2->model(), &QAbstractItemModel::rowsInserted, &window, [&] {
            if (list2->count() != 3) return;
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    if (byClose)
                        window.close();
                    else
                        QTest::mouseClick(cmdExit, Qt::LeftButton);
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(0, &window, [&] {
            QTest::mouseClick(cmdOpen, Qt::LeftButton);
            QTest::mouseClick(cmdExecute, Qt::LeftButton);
        });
    }
    QTimer::singleShot(5000, &app, [] {
        std::printf("still running\n");
        std::fflush(stdout);
        std::_Exit(3);
    });
    QApplication::exec();
    std::printf("event loop left\n");
    return 5;
}
