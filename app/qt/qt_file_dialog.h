// GetFiles on Qt: Qt's own (non-native) open-files dialog, kept for the window's lifetime so
// that each use starts in the folder of the previous one. The picked paths become the
// selection text of the FileDialog interface.
#pragma once

#include <memory>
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

    // The dialog, created on first use (nullptr before it).
    QFileDialog* dialog() const { return ComDlg_.get(); }

private:
    QWidget* window_;
    std::unique_ptr<QFileDialog> ComDlg_;
};

}  // namespace talvora::qt
