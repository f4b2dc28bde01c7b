/*
 * Keeps the three permission statuses and the calendar selection rows in step with the probe and
 * the calendar port. shown() and hidden() start and stop the 1.5 s timer that drives refresh().
 * Port signals about the switch or the selection rebuild the rows directly. Grant and connect
 * requests run as detached coroutines that call refresh() when they finish, if the model still
 * exists.
 */
#include "app/Views/Settings/PermissionsTabModel.h"

#include "app/Permissions/PermissionRequester.h"
#include "app/Views/Settings/CalendarPort.h"
#include "app/Views/Settings/PermissionActions.h"

#include <QPointer>

namespace nolari {

// The last lambda gives each row's key, its calendar id; the four role names match the fields of
// CalendarRow.
PermissionsTabModel::PermissionsTabModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_rows(new ValueListModel<CalendarRow>(
          {{"calendarId", [](const CalendarRow& row) { return QVariant(row.id); }},
           {"title", [](const CalendarRow& row) { return QVariant(row.title); }},
           {"checked", [](const CalendarRow& row) { return QVariant(row.checked); }},
           {"accessibleValue", [](const CalendarRow& row) { return QVariant(row.accessibleValue); }}},
          [](const CalendarRow& row) { return row.id; }, this)) {
    m_ticker.setInterval(std::chrono::milliseconds(1500));
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &PermissionsTabModel::refresh);
    // A switch change can flip showsSelection, so the rows are rebuilt as well as the property
    // notified.
    connect(m_services.calendar, &CalendarPort::calendarEnabledChanged, this, [this] {
        emit calendarEnabledChanged();
        rebuildRows();
    });
    connect(m_services.calendar, &CalendarPort::selectedCalendarsChanged, this,
            &PermissionsTabModel::rebuildRows);
}

PermissionsTabModel::~PermissionsTabModel() = default;

bool PermissionsTabModel::calendarEnabled() const {
    return m_services.calendar->calendarEnabled();
}

bool PermissionsTabModel::showsSelection() const {
    return calendarEnabled() && m_statuses.cal == PermissionStatus::granted;
}

void PermissionsTabModel::shown() {
    refresh();
    rebuildRows();
    m_ticker.start();
}

void PermissionsTabModel::hidden() {
    m_ticker.stop();
    setOpenErrorText(QString());
}

// A tick that reads what is shown notifies nothing.
void PermissionsTabModel::refresh() {
    const PermissionRowStatuses read =
        readPermissionRows(*m_services.probe, m_services.calendar->access(), m_statuses);
    if (read == m_statuses)
        return;
    // Only a change in the calendar status can change the rows; a microphone or screen change
    // alone leaves them as they are.
    const bool calendarChanged = read.cal != m_statuses.cal;
    m_statuses = read;
    emit statusesChanged();
    if (calendarChanged)
        rebuildRows();
}

// The calendars are asked for only here, never on a tick that changed nothing.
void PermissionsTabModel::rebuildRows() {
    // Example: calendar on but access denied gives shows false, so rows stays empty and the list
    // is cleared.
    const bool shows = showsSelection();
    QList<CalendarRow> rows;
    if (shows) {
        for (const MeetingCalendar& calendar : m_services.calendar->calendars()) {
            const bool selected = m_services.calendar->isCalendarSelected(calendar.id);
            rows.append({calendar.id, calendar.title, selected,
                         selected ? QStringLiteral("Incluso") : QStringLiteral("Escluso")});
        }
    }
    m_rows->assign(rows);
    // Compared with the cached flag because showsSelection() is computed each time and has no
    // change signal of its own.
    if (shows != m_showsSelection) {
        m_showsSelection = shows;
        emit showsSelectionChanged();
    }
}

void PermissionsTabModel::grantMic() {
    // The shared pointer is also passed as keepAlive, so the requester stays alive until the
    // request finishes even if the model is destroyed meanwhile.
    const std::shared_ptr<PermissionRequester> requester = m_services.requester;
    refreshAfter(QPointer<PermissionsTabModel>(this), requester->requestMic(), requester);
}

void PermissionsTabModel::grantScreen() {
    const std::shared_ptr<PermissionRequester> requester = m_services.requester;
    refreshAfter(QPointer<PermissionsTabModel>(this), requester->requestScreen(), requester);
}

void PermissionsTabModel::connectCalendar() {
    refreshAfter(QPointer<PermissionsTabModel>(this), m_services.calendar->enableCalendar());
}

void PermissionsTabModel::disableCalendar() {
    turnCalendarOff(*m_services.calendar);
}

void PermissionsTabModel::toggleCalendar(const QString& id) {
    m_services.calendar->toggleCalendar(id);
}

void PermissionsTabModel::open(SettingsPane pane) {
    // The previous error is cleared first, so a retry starts without the old message.
    setOpenErrorText(QString());
    const QString text = settingsNotOpenedText(pane);
    // The callback sets the error text; the QPointer skips it when the model was destroyed before
    // the launcher answered.
    m_services.launcher->open(pane, [self = QPointer<PermissionsTabModel>(this), text] {
        if (self)
            self->setOpenErrorText(text);
    });
}

void PermissionsTabModel::setOpenErrorText(const QString& text) {
    // Equal text emits nothing, so hidden() on a tab with no error stays quiet.
    if (m_openErrorText == text)
        return;
    m_openErrorText = text;
    emit openErrorTextChanged();
}

} // namespace nolari
