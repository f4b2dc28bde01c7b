import QtQuick
import QtQuick.Window

Window {
    id: root
    objectName: "mainWindow"
    title: "Nolari"
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    visible: true
}
