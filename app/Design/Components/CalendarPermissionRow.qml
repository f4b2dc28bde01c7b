import QtQuick
import Nolari

// The calendar connection: "Concesso" and "Disattiva" while connected with access granted;
// "Negato" and "Apri Impostazioni" while access is denied; otherwise "Collega" alone.
PermissionRowFrame {
    id: row

    // The application's calendar switch is on.
    property bool calendarEnabled: false
    // A PermissionStatus value.
    property int status: PermissionStatus.NotDetermined

    readonly property int trailing: DesignRules.calendarRowTrailing(calendarEnabled, status)

    signal connect()
    signal disable()
    signal openSettings()

    iconName: "calendar"
    title: "Calendario"
    pillStatus: DesignRules.calendarRowPill(trailing)
    buttonText: trailing === DesignRules.CalendarRowTrailing.Disable ? "Disattiva"
              : trailing === DesignRules.CalendarRowTrailing.OpenSettings ? "Apri Impostazioni" : "Collega"
    onButtonClicked: {
        if (trailing === DesignRules.CalendarRowTrailing.Disable)
            row.disable()
        else if (trailing === DesignRules.CalendarRowTrailing.OpenSettings)
            row.openSettings()
        else
            row.connect()
    }
}
