// The window on a screen scaled by 2 (QT_SCALE_FACTOR=2, set by the test's environment): the
// pictures at twice their size, shown at the size of the design.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <memory>

#include "app/qt/main_window.h"
#include "tests/gui/gui_support.h"

using talvora::test::control;

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void picturesAtTwiceTheSize() {
        talvora::qt::MainWindow window(talvora::test::unexpectedEnd);
        QVERIFY(talvora::test::showAndActivate(window));
        QCOMPARE(window.devicePixelRatioF(), 2.0);
        const struct {
            const char* control;
            QSize pixels;
        } rows[] = {{"Image1", {1116, 290}}, {"Image2", {258, 258}}};
        for (const auto& row : rows) {
            const QPixmap picture = control<QLabel>(window, row.control)->pixmap();
            QCOMPARE(picture.size(), row.pixels);
            QCOMPARE(picture.devicePixelRatio(), 2.0);
            QCOMPARE(picture.deviceIndependentSize().toSize(), row.pixels / 2);
        }
        QCOMPARE(control<QLabel>(window, "Image1")->geometry().size(), QSize(558, 145));
    }

    // The larger pictures keep the kinds of the small ones: two colours for the banner, a
    // transparent colour for the logo, whose corner lets the window's colour through.
    void picturesOfTheSameKind() {
        const QImage banner(QStringLiteral(":/talvora/banner@2x.gif"));
        QCOMPARE(banner.size(), QSize(1116, 290));
        QSet<QRgb> colours;
        for (int y = 0; y < banner.height(); ++y)
            for (int x = 0; x < banner.width(); ++x) colours.insert(banner.pixel(x, y));
        QCOMPARE(colours.size(), 2);
        const QImage logo(QStringLiteral(":/talvora/logo@2x.gif"));
        QCOMPARE(logo.size(), QSize(258, 258));
        QVERIFY(logo.hasAlphaChannel());
        QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(logo.pixel(129, 129)), 255);
    }
};

TALVORA_GUI_TEST_MAIN(HiDpiTest)
#include "hidpi_test.moc"
