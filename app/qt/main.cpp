// talvora: the desktop window. Pick HTML files with Open (or name them when starting it),
// convert them with Execute.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/qt/main_window.h"
#include "app/qt/start_files.h"

namespace {

// The text of --help; help2man makes the manual page talvora(1) from it.
constexpr const char* kHelp = R"(Usage: talvora [OPTION]... [FILE]...
Open the Talvora window, which inserts break marks (&#8203;) into the Lao text
of HTML pages that hold Lao as decimal references, so that browsers can wrap it
between words.

Open... (Alt+O) picks one or several *.html and *.htm files of one folder,
Execute (Alt+E) converts them in place, one log line per file, and Exit (Alt+X)
ends the program, also in the middle of a run.

FILEs given (as a desktop's "Open with" gives them) are picked at the start as
if they were dropped onto the window: .html and .htm files of one folder, or
one folder for its pages; anything else leaves nothing picked and says why.
-- ends the options.

Options:
  -h, --help           print this help and exit
      --version        print the version and exit

The options of Qt (for example -platform NAME) are taken as well. The
command-line tool talvora-cli does the same conversion in scripts.
)";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the window system is needed, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kHelp;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "talvora " TALVORA_VERSION "\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvora"));
    const talvora::qt::StartFiles start = talvora::qt::startFiles(QApplication::arguments().mid(1));
    if (!start.unknownOption.isEmpty()) {
        std::cerr << "talvora: unknown option " << start.unknownOption.toStdString()
                  << " (see talvora --help)\n";
        return 2;
    }
    talvora::qt::MainWindow window;
    talvora::qt::centreOnScreen(window);
    if (!start.paths.empty()) window.form().filesDropped(start.paths);
    window.show();
    return QApplication::exec();
}
