// The least a Qt Quick application does to show a window: the application object, a QML engine,
// one window of the library window's size with a line of text, and its first frame.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
Window {
    width: 1100
    height: 720
    visible: true
    title: "Finestra"
    Text { anchors.centerIn: parent; text: "Finestra minima" }
})");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
