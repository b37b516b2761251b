// Times the real Qt window over a folder of pages: the pages are picked in the window's own
// open-files dialog (every *.html and *.htm of the folder, typed as quoted names, as a user
// picking them all would), Execute is clicked, and the time runs from the click to the moment
// the summary line appears in List2. Run it on an X server (Xvfb) with QT_QPA_PLATFORM=xcb.
//
//   talvora_window_bench FOLDER
//
// Prints "window: SECONDS s for N files" and exits 0 when the summary says every file was
// inserted, 1 otherwise.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/qt/main_window.h"
#include "runs/run_log.h"

namespace {

// Once the open-files dialog is shown: goes to the folder, types every name and presses Enter.
void pickInDialog(const QString& folder, const QString& typed) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        dialog->setDirectory(folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start();
}

std::vector<std::string> pagesOf(const std::filesystem::path& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".html" || ext == ".htm"))
            paths.push_back(std::filesystem::absolute(entry.path()).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvora"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvora_window_bench FOLDER\n");
        return 2;
    }
    const std::vector<std::string> paths = pagesOf(argv[1]);
    if (paths.empty()) {
        std::fprintf(stderr, "talvora_window_bench: no pages in %s\n", argv[1]);
        return 2;
    }
    talvora::qt::MainWindow window(talvora::qt::exitProcess);
    talvora::qt::centreOnScreen(window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "talvora_window_bench: the window was not shown\n");
        return 2;
    }
    QString typed;
    for (const std::string& path : paths)
        typed += QLatin1Char('"') +
                 QString::fromStdString(std::filesystem::path(path).filename().string()) +
                 QStringLiteral("\" ");
    pickInDialog(QString::fromLocal8Bit(argv[1]), typed.trimmed());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdOpen")), Qt::LeftButton);
    auto* list1 = window.findChild<QListWidget*>(QStringLiteral("List1"));
    if (list1->count() != static_cast<int>(paths.size())) {
        std::fprintf(stderr, "talvora_window_bench: the dialog picked %d of %d files\n",
                     list1->count(), static_cast<int>(paths.size()));
        return 2;
    }

    const int n = static_cast<int>(paths.size());
    const QString summary = QString::fromStdString(talvora::summaryLine(n, 0));
    auto* list2 = window.findChild<QListWidget*>(QStringLiteral("List2"));
    QElapsedTimer clock;
    qint64 summaryAt = -1;
    // Row 0 is the start line, rows 1..n the files: row n + 1 is the summary.
    QObject::connect(list2->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int last) {
                         if (summaryAt < 0 && last == n + 1) summaryAt = clock.nsecsElapsed();
                     });
    clock.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdExecute")), Qt::LeftButton);
    if (summaryAt < 0) {
        std::fprintf(stderr, "talvora_window_bench: no summary line\n");
        return 1;
    }
    std::printf("window: %.3f s for %d files\n", double(summaryAt) / 1e9, n);
    const QString last = list2->item(list2->count() - 1)->text();
    if (last != summary) {
        std::fprintf(stderr, "talvora_window_bench: the summary reads \"%s\"\n", qPrintable(last));
        return 1;
    }
    return 0;
}
