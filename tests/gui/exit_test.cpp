// Exit, Alt+X and a close request end the program at once, idle or between two files of a
// run: each case runs the window in a child process (talvora_exit_scenario).
#include <QDir>
#include <QProcess>
#include <QTest>
#include <memory>

#include "tests/gui/gui_support.h"
#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"

#ifndef TALVORA_EXIT_SCENARIO
#error "TALVORA_EXIT_SCENARIO names the child program"
#endif

using talvora::test::X;

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void ends_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("converted");    // the first files converted, the others untouched
        QTest::addColumn<QStringList>("log");  // List2 when the program ended
        QTest::newRow("Alt+X idle") << "alt-x" << 0 << QStringList{"Ready"};
        QTest::newRow("close box idle") << "close" << 0 << QStringList{"Ready"};
        const QStringList twoDone{"Inserting 4 files ...", "f1.html inserted", "f2.html inserted"};
        QTest::newRow("Exit mid-run") << "exit-mid-run" << 2 << twoDone;
        QTest::newRow("close box mid-run") << "close-mid-run" << 2 << twoDone;
    }
    void ends() {
        QFETCH(QString, scenario);
        QFETCH(int, converted);
        QFETCH(QStringList, log);
        talvora::test::TempDir dir;
        const std::string before = X("3713 3762 3737 CRLF");
        const std::string after = X("3713 3762 3737 ZW CRLF");
        QStringList args{scenario, QString::fromStdString(dir.path())};
        for (int k = 1; k <= 4; ++k) {
            const std::string name = "f" + std::to_string(k) + ".html";
            talvora::test::writeFile(dir.file(name), before);
            args << QString::fromStdString(name);
        }
        QProcess child;
        child.start(QStringLiteral(TALVORA_EXIT_SCENARIO), args);
        QVERIFY(child.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(err));
        const QStringList out =
            QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(out, QStringList{"ended"} + log);
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(talvora::test::readFile(dir.file("f" + std::to_string(k) + ".html")),
                     k <= converted ? after : before);
        // Nothing else left in the folder, no temporary file.
        QCOMPARE(dir.entries().size(), std::size_t(4));
    }
};

TALVORA_GUI_TEST_MAIN(ExitTest)
#include "exit_test.moc"
