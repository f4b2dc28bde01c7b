import QtQuick
import Nolari

// One system permission: its symbol, title and subtitle, a status pill and at most one button:
// `grantLabel` (emits grant) while not yet determined and a grant action exists (`hasGrant`),
// else "Apri Impostazioni" (emits open) while not granted, else none.
PermissionRowFrame {
    id: row

    // A symbol name.
    property string icon
    // A PermissionStatus value.
    property int status: PermissionStatus.NotDetermined
    property bool hasGrant: false
    property string grantLabel

    readonly property int action: DesignRules.permissionRowAction(status, hasGrant)

    signal grant()
    signal open()

    iconName: icon
    pillStatus: status
    buttonText: action === DesignRules.PermissionRowAction.Grant ? grantLabel
              : action === DesignRules.PermissionRowAction.OpenSettings ? "Apri Impostazioni" : ""
    onButtonClicked: {
        if (action === DesignRules.PermissionRowAction.Grant)
            row.grant()
        else if (action === DesignRules.PermissionRowAction.OpenSettings)
            row.open()
    }
}
