// On a screen scaled to twice the size, as for users who need larger type,
// the window keeps its layout and is twice as large on the display. Run with
// QT_SCALE_FACTOR=2 on an X server.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QSize>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "ui/main_window.h"

namespace keytalk {

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void window_isTwiceItsSizeInTheDisplaysPixels();
};

// Asks the X server itself: Qt's own sizes are in scaled pixels and would
// read 580 x 398 whatever the display shows.
void HiDpiTest::window_isTwiceItsSizeInTheDisplaysPixels() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.devicePixelRatio(), 2.0);
    QCOMPARE(window.size(), QSize(580, 398));

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY2(x11 != nullptr, "not running on X11");
    xcb_connection_t* connection = x11->connection();
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window.winId())),
                               nullptr),
        &std::free);
    QVERIFY(geometry != nullptr);
    QCOMPARE(QSize(geometry->width, geometry->height), QSize(1160, 796));
}

}  // namespace keytalk

QTEST_MAIN(keytalk::HiDpiTest)
#include "hidpi_test.moc"
