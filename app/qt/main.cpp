// talvora: the desktop window. Pick HTML files with Open, convert them with Execute.
#include <QApplication>

#include "app/qt/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvora"));
    talvora::qt::MainWindow window;
    talvora::qt::centreOnScreen(window);
    window.show();
    return QApplication::exec();
}
