#pragma once

#include "app/Permissions/PermissionProbe.h"
#include "core/Models/ValueListModel.h"
#include "platform/desktop/SettingsLauncher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace nolari {

class PermissionRequester;
class CalendarPort;

// One calendar of the selection list.
// Roles: calendarId, title, checked, accessibleValue.
struct CalendarRow {
    QString id;
    QString title;
    bool checked = false;
    // "Incluso" or "Escluso".
    QString accessibleValue;

    bool operator==(const CalendarRow&) const = default;
};

// The permissions tab: the microphone, system-audio and calendar rows, the calendar switch and
// the choice of calendars. Statuses are PermissionStatus values, read when the tab is shown,
// every 1.5 s while it shows, and when a grant or connect request returns. Main thread only.
class PermissionsTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings window over the application's services")
    Q_PROPERTY(int mic READ micValue NOTIFY statusesChanged)
    Q_PROPERTY(int screen READ screenValue NOTIFY statusesChanged)
    Q_PROPERTY(int cal READ calValue NOTIFY statusesChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(bool showsSelection READ showsSelection NOTIFY showsSelectionChanged)
    Q_PROPERTY(QAbstractListModel* calendarRows READ calendarRows CONSTANT)
    // Said under the rows when "Apri Impostazioni" opened nothing; empty otherwise.
    Q_PROPERTY(QString openErrorText READ openErrorText NOTIFY openErrorTextChanged)

public:
    // The ports outlive the model.
    struct Services {
        CalendarPort* calendar = nullptr;
        std::shared_ptr<PermissionProbe> probe;
        std::shared_ptr<PermissionRequester> requester;
        std::shared_ptr<SettingsLauncher> launcher;
    };

    explicit PermissionsTabModel(Services services, QObject* parent = nullptr);
    ~PermissionsTabModel() override;

    const PermissionRowStatuses& statuses() const { return m_statuses; }
    int micValue() const { return int(m_statuses.mic); }
    int screenValue() const { return int(m_statuses.screen); }
    int calValue() const { return int(m_statuses.cal); }
    bool calendarEnabled() const;
    // The calendar list shows only while the calendar is on and its access granted.
    bool showsSelection() const;
    ValueListModel<CalendarRow>* calendarRows() const { return m_rows; }
    // The 1.5 s ticker: running while the tab shows.
    const QTimer& ticker() const { return m_ticker; }

    // The tab appears (also after the window was left and is back): read everything now and
    // every 1.5 s until hidden().
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // Reads the three statuses.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void grantMic();
    Q_INVOKABLE void grantScreen();
    Q_INVOKABLE void connectCalendar();
    // Turns the calendar off and empties the upcoming meetings at once.
    Q_INVOKABLE void disableCalendar();
    Q_INVOKABLE void toggleCalendar(const QString& id);
    const QString& openErrorText() const { return m_openErrorText; }
    // "Apri Impostazioni": the desktop's settings of `pane`. When nothing shows them (no program
    // for them, or it could not start or ended with a failure status), openErrorText says so
    // until the next try or until the tab is left.
    void open(SettingsPane pane);
    Q_INVOKABLE void openMicrophoneSettings() { open(SettingsPane::Microphone); }
    Q_INVOKABLE void openSystemAudioSettings() { open(SettingsPane::SystemAudio); }
    Q_INVOKABLE void openCalendarSettings() { open(SettingsPane::Calendar); }

signals:
    void statusesChanged();
    void calendarEnabledChanged();
    void showsSelectionChanged();
    void openErrorTextChanged();

private:
    void rebuildRows();
    void setOpenErrorText(const QString& text);

    Services m_services;
    PermissionRowStatuses m_statuses;
    bool m_showsSelection = false;
    ValueListModel<CalendarRow>* m_rows;
    QTimer m_ticker;
    QString m_openErrorText;
};

} // namespace nolari
