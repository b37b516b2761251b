#include "app/qt/qt_file_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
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

// Names that are either existing files or missing files in an existing folder, at least one
// of them missing: the pick Qt's dialog would refuse and the system dialog takes.
bool missingNamesInExistingFolders(const QStringList& files) {
    bool missing = false;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.isDir()) return false;
        if (info.exists()) continue;
        if (!info.absoluteDir().exists()) return false;
        missing = true;
    }
    return missing;
}

// The files the file name field names, relative to the dialog's folder: several names each in
// quotes, or one name as it stands. Qt's own list of selected files follows the selection in
// its file view, which can hold other files than the ones typed; a pick is what the field says.
// An empty field leaves the view's selection.
QStringList namedFiles(const QFileDialog& dialog, const QLineEdit* edit) {
    const QString text = edit ? edit->text().trimmed() : QString();
    if (text.isEmpty()) return dialog.selectedFiles();
    QStringList names;
    if (text.startsWith(QLatin1Char('"'))) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        for (auto it = quoted.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!name.isEmpty()) names << name;
        }
    } else {
        names << text;
    }
    QStringList files;
    for (const QString& name : names)
        files << QDir::cleanPath(dialog.directory().absoluteFilePath(name));
    return files;
}

// Qt's dialog in its existing-files mode, which also takes missing names in existing folders.
class OpenFilesDialog final : public QFileDialog {
public:
    explicit OpenFilesDialog(QWidget* parent) : QFileDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFiles);
        // Qt disables Open while a typed name does not exist; this runs after its own check.
        if (QLineEdit* edit = fileNameEdit())
            connect(edit, &QLineEdit::textChanged, this, [this] {
                if (missingNamesInExistingFolders(files()))
                    if (QPushButton* open = openButton()) open->setEnabled(true);
            });
    }

    QLineEdit* fileNameEdit() const {
        return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    QStringList files() const { return namedFiles(*this, fileNameEdit()); }

    // The files of the pick, as the field named them when it was accepted (Qt rewrites the
    // field while it closes).
    const QStringList& picked() const { return picked_; }

    void accept() override {
        picked_ = files();
        if (missingNamesInExistingFolders(picked_)) {
            // Past QFileDialog's own check, which would refuse the missing name.
            QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
            return;
        }
        QFileDialog::accept();
    }

private:
    QPushButton* openButton() const {
        auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return box ? box->button(QDialogButtonBox::Open) : nullptr;
    }

    QStringList picked_;
};

// The file name field's text for these files: one name as it is, several each in quotes.
QString fileNameTextOf(const QStringList& files) {
    if (files.size() == 1) return QFileInfo(files.first()).fileName();
    QStringList quoted;
    for (const QString& file : files)
        quoted << QLatin1Char('"') + QFileInfo(file).fileName() + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

}  // namespace

QtFileDialog::QtFileDialog(QWidget* window) : window_(window) {}

QtFileDialog::~QtFileDialog() = default;

std::string QtFileDialog::GetFiles(const std::string& sTitle) {
    try {
        OpenFilesDialog dlg(window_);
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.setWindowTitle(QString::fromStdString(sTitle));
        dlg.setNameFilter(QString::fromUtf8(kFilterText));
        dlg.selectNameFilter(QString::fromUtf8(kFilterText));
        applyPatterns(dlg);
        if (!viewState_.isEmpty()) dlg.restoreState(viewState_);
        if (!folder_.isEmpty()) dlg.setDirectory(folder_);
        if (QLineEdit* edit = dlg.fileNameEdit()) edit->setText(fileNameText_);

        const int result = dlg.exec();
        viewState_ = dlg.saveState();
        if (result != QDialog::Accepted) return {};
        const QStringList files = dlg.picked();
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
        // The next use starts where these files are, also when their path was typed, with
        // their names in the field as the dialog writes a pick there.
        if (!files.isEmpty()) {
            folder_ = QFileInfo(files.first()).absolutePath();
            fileNameText_ = fileNameTextOf(files);
        }
        return selectionTextOf(paths);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace talvora::qt
