#include "app/qt/start_files.h"

#include <QDir>
#include <QFile>

namespace talvora::qt {

StartFiles startFiles(const QStringList& arguments) {
    StartFiles start;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            start.unknownOption = argument;
            start.paths.clear();
            return start;
        }
        // As a drop gives them: clean and absolute, a folder without a separator at its end.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(argument));
        start.paths.push_back(QFile::encodeName(path).toStdString());
    }
    return start;
}

}  // namespace talvora::qt
