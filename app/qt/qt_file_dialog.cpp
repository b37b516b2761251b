#include "app/qt/qt_file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>
#include <exception>
#include <vector>

#include "selection/selection_text.h"

namespace talvora::qt {
namespace {

// Qt reads the patterns of a filter as separated by spaces, so the text's "*.html;" would be
// taken literally; the dialog's file model gets the two patterns themselves.
void applyPatterns(QFileDialog& dialog) {
    const QStringList patterns{QStringLiteral("*.html"), QStringLiteral("*.htm")};
    for (QFileSystemModel* model : dialog.findChildren<QFileSystemModel*>())
        model->setNameFilters(patterns);
}

}  // namespace

QtFileDialog::QtFileDialog(QWidget* window) : window_(window) {}

QtFileDialog::~QtFileDialog() = default;

std::string QtFileDialog::GetFiles(const std::string& sTitle) {
    try {
        if (!ComDlg_) ComDlg_ = std::make_unique<QFileDialog>(window_);
        QFileDialog& dlg = *ComDlg_;
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFiles);
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.setWindowTitle(QString::fromStdString(sTitle));
        dlg.setNameFilter(QString::fromUtf8(kFilterText));
        dlg.selectNameFilter(QString::fromUtf8(kFilterText));
        applyPatterns(dlg);
        if (dlg.exec() != QDialog::Accepted) return {};
        const QStringList files = dlg.selectedFiles();
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
        // The next use starts where these files are, also when their path was typed.
        if (!files.isEmpty()) dlg.setDirectory(QFileInfo(files.first()).absolutePath());
        return selectionTextOf(paths);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace talvora::qt
