// GetFiles on Qt: Qt's own (non-native) open-files dialog. It is made for each use and
// destroyed after it, keeping what a user expects it to remember (its folder, the text of its
// file name field, its view and history): a hidden dialog would go on watching the folder and
// re-reading every file a run rewrites there. The picked paths become the selection text of
// the FileDialog interface.
//
// As the system dialog with a typed folder that must exist and a file name that need not, it
// takes a typed name of a file that does not exist in an existing folder unchanged (the run
// then reports it); a name in a folder that does not exist it refuses as Qt does.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "selection/file_dialog.h"

class QFileDialog;
class QWidget;

namespace talvora::qt {

inline constexpr const char* kFilterText = "HTML and HTM Files (*.html; *.htm)";

class QtFileDialog final : public FileDialog {
public:
    explicit QtFileDialog(QWidget* window);
    ~QtFileDialog() override;

    std::string GetFiles(const std::string& sTitle) override;

private:
    QWidget* window_;
    // What the dialog keeps between uses.
    QString folder_;
    QString fileNameText_;
    QByteArray viewState_;
};

}  // namespace talvora::qt
