#include "app/qt/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QUrl>
#include <QWindow>

#include "app/form1_layout.h"
#include "selection/open_command.h"

namespace talvora::qt {
namespace {

QRect rectOf(const layout::Place& p) { return QRect(p.left, p.top, p.width, p.height); }

// The dropped items as local paths, or nothing when any of them is not a local file.
std::vector<std::string> localPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        QString path = url.toLocalFile();
        // A folder's URL may end in a separator; the folder is the same without it.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        paths.push_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

// The picture at twice its size for a scale above 1 (a file beside it with "@2x" in its name),
// marked with that scale so that it keeps its size on the screen.
QPixmap pictureFor(const QString& name, qreal scale) {
    if (scale > 1) {
        QPixmap twice(QStringLiteral(":/talvora/%1@2x.gif").arg(name));
        if (!twice.isNull()) {
            twice.setDevicePixelRatio(2);
            return twice;
        }
    }
    return QPixmap(QStringLiteral(":/talvora/%1.gif").arg(name));
}

QListWidget* makeList(QWidget* parent, const char* name, const QRect& place) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(place);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    // Every line is one line of text in the same font: with uniform sizes the list places a
    // new line without measuring all the others again, which made a run slow down with each
    // file (the log is laid out again whenever a run processes events).
    list->setUniformItemSizes(true);
    return list;
}

// A button whose access key (Alt+O, Alt+E, Alt+X) clicks it at once, as the Win32 window's
// does. Qt's own shows the button pressed for 100 ms first and clicks after it, so a run started
// with Alt+E began a tenth of a second late.
class AccessKeyButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            const auto* shortcut = static_cast<QShortcutEvent*>(event);
            if (!shortcut->isAmbiguous() && shortcut->key() == QKeySequence::mnemonic(text())) {
                if (isEnabled()) click();
                return true;
            }
        }
        return QPushButton::event(event);
    }
};

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption,
                        const QRect& place) {
    auto* button = new AccessKeyButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // Enter and Esc click no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& place) {
    // Labels paint no background of their own, so the window's colour shows through.
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

}  // namespace

MainWindow::MainWindow(ExitFunction exitFunction, FileDialog* comDlg)
    : c_(createControls()),
      toolkit_(this, c_.List1, c_.List2, c_.Label1, c_.ProgressBar1, std::move(exitFunction)),
      ownDialog_(this),
      form_(toolkit_, comDlg ? *comDlg : ownDialog_) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(layout::kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/talvora/talvora.ico")));
    // Fixed single border: system menu, minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(layout::kClientWidth, layout::kClientHeight);
    setAcceptDrops(true);
    loadPictures();
    setTabOrder();
    connectButtons();
    c_.cmdOpen->setFocus(Qt::OtherFocusReason);
    // The focus ring follows the focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
}

MainWindow::~MainWindow() = default;

MainWindow::Controls MainWindow::createControls() {
    Controls c{};
    createPictures(c);
    createSelectionControls(c);
    createButtons(c);
    createRunControls(c);
    return c;
}

void MainWindow::createPictures(Controls& c) {
    c.Image1 = makeLabel(this, "Image1", rectOf(layout::kImage1));
    c.Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    c.Image2 = makeLabel(this, "Image2", rectOf(layout::kImage2));
    c.Image2->setScaledContents(true);

    c.Label2 = makeLabel(this, "Label2", rectOf(layout::kLabel2));
    c.Label2->setText(QString::fromUtf8(layout::kCredit));
}

void MainWindow::loadPictures() {
    const qreal scale = devicePixelRatioF();
    if (scale == picturesScale_) return;
    picturesScale_ = scale;
    c_.Image1->setPixmap(pictureFor(QStringLiteral("banner"), scale));
    c_.Image2->setPixmap(pictureFor(QStringLiteral("logo"), scale));
}

void MainWindow::createSelectionControls(Controls& c) {
    c.Label1 = makeLabel(this, "Label1", rectOf(layout::kLabel1));
    c.Label1->setText(QString::fromLatin1(kNoFilesCaption));
    c.List1 = makeList(this, "List1", rectOf(layout::kList1));
}

void MainWindow::createButtons(Controls& c) {
    c.cmdOpen = makeButton(this, "cmdOpen", layout::kCmdOpenCaption, rectOf(layout::kCmdOpen));
    c.cmdExecute =
        makeButton(this, "cmdExecute", layout::kCmdExecuteCaption, rectOf(layout::kCmdExecute));
    c.cmdExit = makeButton(this, "cmdExit", layout::kCmdExitCaption, rectOf(layout::kCmdExit));
}

void MainWindow::createRunControls(Controls& c) {
    c.List2 = makeList(this, "List2", rectOf(layout::kList2));
    c.List2->addItem(QString::fromUtf8(layout::kList2Initial));

    c.ProgressBar1 = new QProgressBar(this);
    c.ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    c.ProgressBar1->setGeometry(rectOf(layout::kProgressBar1));
    c.ProgressBar1->setRange(0, 100);
    c.ProgressBar1->setValue(0);
    c.ProgressBar1->setTextVisible(false);
    // As in the Win32 window, the bar is not a stop of the tab order.
    c.ProgressBar1->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::setTabOrder() {
    QWidget::setTabOrder(c_.cmdOpen, c_.cmdExit);
    QWidget::setTabOrder(c_.cmdExit, c_.List1);
    QWidget::setTabOrder(c_.List1, c_.cmdExecute);
    QWidget::setTabOrder(c_.cmdExecute, c_.List2);
}

void MainWindow::connectButtons() {
    connect(c_.cmdOpen, &QPushButton::clicked, this, [this] { form_.cmdOpen_Click(); });
    connect(c_.cmdExecute, &QPushButton::clicked, this, [this] {
        form_.cmdExecute_Click();
        // A click refused while a run goes on leaves that run's frames as they are.
        if (!form_.running()) toolkit_.runEnded();
    });
    connect(c_.cmdExit, &QPushButton::clicked, this, [this] { form_.cmdExit_Click(); });
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
    // Painted rather than set in the palette, which every child would inherit: the lists,
    // buttons and progress bar keep the default colours.
    QPainter painter(this);
    painter.fillRect(
        rect(), QColor(layout::kBackgroundRed, layout::kBackgroundGreen, layout::kBackgroundBlue));
    // The focus ring: two pixels in the gap around the focused control (every gap between
    // two controls is at least three pixels wide).
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->parentWidget() == this && isActiveWindow()) {
        const QRect ring = focus->geometry().adjusted(-2, -2, 1, 1);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ring);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The ring shows only while the window is active.
    if (event->type() == QEvent::ActivationChange) update();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadPictures();
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, &MainWindow::loadPictures,
                Qt::UniqueConnection);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!localPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!localPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = localPaths(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    form_.filesDropped(paths);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    form_.closeRequested();
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace talvora::qt
