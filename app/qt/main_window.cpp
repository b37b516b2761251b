#include "app/qt/main_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "app/form1_layout.h"
#include "selection/open_command.h"

namespace talvora::qt {
namespace {

QRect rectOf(const layout::Place& p) { return QRect(p.left, p.top, p.width, p.height); }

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

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption,
                        const QRect& place) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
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
    setTabOrder();
    connectButtons();
    c_.cmdOpen->setFocus(Qt::OtherFocusReason);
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
    c.Image1->setPixmap(QPixmap(QStringLiteral(":/talvora/banner.gif")));
    c.Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    c.Image2 = makeLabel(this, "Image2", rectOf(layout::kImage2));
    c.Image2->setPixmap(QPixmap(QStringLiteral(":/talvora/logo.gif")));
    c.Image2->setScaledContents(true);

    c.Label2 = makeLabel(this, "Label2", rectOf(layout::kLabel2));
    c.Label2->setText(QString::fromUtf8(layout::kCredit));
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
    c.ProgressBar1->setFocusPolicy(Qt::TabFocus);
}

void MainWindow::setTabOrder() {
    QWidget::setTabOrder(c_.cmdOpen, c_.cmdExit);
    QWidget::setTabOrder(c_.cmdExit, c_.List1);
    QWidget::setTabOrder(c_.List1, c_.cmdExecute);
    QWidget::setTabOrder(c_.cmdExecute, c_.List2);
    QWidget::setTabOrder(c_.List2, c_.ProgressBar1);
}

void MainWindow::connectButtons() {
    connect(c_.cmdOpen, &QPushButton::clicked, this, [this] { form_.cmdOpen_Click(); });
    connect(c_.cmdExecute, &QPushButton::clicked, this, [this] { form_.cmdExecute_Click(); });
    connect(c_.cmdExit, &QPushButton::clicked, this, [this] { form_.cmdExit_Click(); });
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
    // Painted rather than set in the palette, which every child would inherit: the lists,
    // buttons and progress bar keep the default colours.
    QPainter painter(this);
    painter.fillRect(
        rect(), QColor(layout::kBackgroundRed, layout::kBackgroundGreen, layout::kBackgroundBlue));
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
