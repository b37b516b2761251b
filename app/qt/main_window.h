// The main window Form1 on Qt Widgets: the controls at their fixed places on the light cyan
// background, the buttons wired to Form1's handlers, and the toolkit operations on them.
// Controls carry their names as object names (cmdOpen, List2, ...), so tests find them.
//
// Files dropped onto the window go to Form1 as a drop (a pick or a refusal). The control that
// has the focus gets a ring in the window's background around it, so that the focus shows on
// every control it can reach (an empty list shows none of its own). The pictures come at twice
// their size where the screen's scale asks for it.
#pragma once

#include <QWidget>
#include <memory>

#include "app/form1.h"
#include "app/qt/qt_file_dialog.h"
#include "app/qt/qt_toolkit.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace talvora::qt {

class MainWindow final : public QWidget {
    Q_OBJECT

public:
    // exitFunction ends the program (see QtToolkit); comDlg replaces Qt's dialog when given.
    explicit MainWindow(ExitFunction exitFunction = exitProcess, FileDialog* comDlg = nullptr);
    ~MainWindow() override;

    Form1& form() { return form_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Controls {
        QLabel* Image1;
        QLabel* Label1;
        QListWidget* List1;
        QPushButton* cmdOpen;
        QPushButton* cmdExecute;
        QPushButton* cmdExit;
        QListWidget* List2;
        QLabel* Image2;
        QLabel* Label2;
        QProgressBar* ProgressBar1;
    };

    Controls createControls();
    void createPictures(Controls& c);
    // The banner and logo for the window's current scale.
    void loadPictures();
    void createSelectionControls(Controls& c);
    void createButtons(Controls& c);
    void createRunControls(Controls& c);
    void setTabOrder();
    void connectButtons();

    Controls c_;
    qreal picturesScale_ = 0;
    QtToolkit toolkit_;
    QtFileDialog ownDialog_;
    Form1 form_;
};

// Puts the window in the middle of its screen's available area.
void centreOnScreen(QWidget& window);

}  // namespace talvora::qt
