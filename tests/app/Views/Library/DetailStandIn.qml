import QtQuick

// Stands in for the call detail screen: shows which call it was built for.
Rectangle {
    required property string callId

    objectName: "detailStandIn"
    color: "transparent"

    Text {
        anchors.centerIn: parent
        text: parent.callId
        textFormat: Text.PlainText
    }
}
