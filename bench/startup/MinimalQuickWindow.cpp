// The least a Qt Quick application does to show a window: the application object, a QML engine,
// one window of the library window's size with a line of text, and its first frame.
//
// Built with NOLARI_MINIMAL_CONTROLS (minimal_controls_window) it does what the application cannot
// do without besides: a QApplication (the tray item and the message boxes need Widgets), the Basic
// style of Qt Quick Controls, an ApplicationWindow and one Button. Built as
// minimal_controls_window_linked it also loads every shared library the application links (sound,
// calendar, keyring, crypto, Markdown), without calling them.
#include <QQmlApplicationEngine>

#ifdef NOLARI_MINIMAL_CONTROLS
#include <QApplication>
#include <QQuickStyle>
#else
#include <QGuiApplication>
#endif

int main(int argc, char* argv[]) {
#ifdef NOLARI_MINIMAL_CONTROLS
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const char* const window = R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1100
    height: 720
    visible: true
    title: "Finestra"
    Button { anchors.centerIn: parent; text: "Finestra minima" }
})";
#else
    QGuiApplication app(argc, argv);
    const char* const window = R"(import QtQuick
Window {
    width: 1100
    height: 720
    visible: true
    title: "Finestra"
    Text { anchors.centerIn: parent; text: "Finestra minima" }
})";
#endif
    QQmlApplicationEngine engine;
    engine.loadData(window);
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
