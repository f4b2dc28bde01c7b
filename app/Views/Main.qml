import QtQuick
import QtQuick.Controls
import Nolari

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    title: "Nolari"
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    visible: true
    color: Theme.bg
    font.family: Theme.fontFamily
}
