// The files named when the window is started (talvora FILE..., as a desktop's "Open with"
// does it): made absolute against the working folder, to be taken as a drop of those files
// (selection/file_drop.h), so that one rule decides what the window picks or refuses.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace talvora::qt {

struct StartFiles {
    std::vector<std::string> paths;  // absolute, in the order given
    QString unknownOption;           // an argument that looks like an option Qt did not take
};

// arguments: the program's arguments after its name, once QApplication has taken its own.
// "--" ends the options: everything after it is a file, also a name that begins with "-".
StartFiles startFiles(const QStringList& arguments);

}  // namespace talvora::qt
