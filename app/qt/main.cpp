// talvora: the desktop window. Pick HTML files with Open, convert them with Execute.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/qt/main_window.h"

namespace {

// The text of --help; help2man makes the manual page talvora(1) from it.
constexpr const char* kHelp = R"(Usage: talvora [OPTION]
Open the Talvora window, which inserts break marks (&#8203;) into the Lao text
of HTML pages that hold Lao as decimal references, so that browsers can wrap it
between words.

Open... (Alt+O) picks one or several *.html and *.htm files of one folder,
Execute (Alt+E) converts them in place, one log line per file, and Exit (Alt+X)
ends the program, also in the middle of a run.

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
    talvora::qt::MainWindow window;
    talvora::qt::centreOnScreen(window);
    window.show();
    return QApplication::exec();
}
