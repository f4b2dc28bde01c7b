// The least a Qt Quick application does to show a window: the application object, a QML engine,
// one window of the library window's size with a line of text, and its first frame.
//
// With --controls it does what every Qt Quick Controls application does besides: a QApplication
// (the tray item and the message boxes need Widgets), the Basic style, an ApplicationWindow and
// one Button. Built as minimal_quick_window_linked it also loads every shared library the
// application links (sound, calendar, keyring, crypto, Markdown), without using them.
#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <cstring>
#include <memory>

namespace {

const char* const kBare = R"(import QtQuick
Window {
    width: 1100
    height: 720
    visible: true
    title: "Finestra"
    Text { anchors.centerIn: parent; text: "Finestra minima" }
})";

const char* const kControls = R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1100
    height: 720
    visible: true
    title: "Finestra"
    Button { anchors.centerIn: parent; text: "Finestra minima" }
})";

} // namespace

int main(int argc, char* argv[]) {
    const bool controls = argc > 1 && std::strcmp(argv[1], "--controls") == 0;
    std::unique_ptr<QGuiApplication> app;
    if (controls) {
        app = std::make_unique<QApplication>(argc, argv);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    } else {
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QQmlApplicationEngine engine;
    engine.loadData(controls ? kControls : kBare);
    if (engine.rootObjects().isEmpty())
        return 1;
    return app->exec();
}
