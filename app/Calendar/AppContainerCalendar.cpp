// The calendar members of the composition root: the meetings the library shows, the calendar
// switch and the choice of calendars.
#include "app/App/AppContainer.h"
#include "app/App/Defaults.h"
#include "core/Calendar/CalendarProvider.h"
#include "core/Calendar/MeetingSchedule.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QCoro/QCoroCore>
#include <algorithm>

namespace nolari {

namespace {

// Both settings are written on every change by the setters below and read back by
// readCalendarSettings.
const QString kCalendarEnabled = QStringLiteral("nolari.calendarEnabled");
const QString kSelectedCalendars = QStringLiteral("nolari.selectedCalendars");

} // namespace

void AppContainer::readCalendarSettings() {
    const Defaults& defaults = *m_deps.defaults;
    // Missing settings mean the switch is off and no calendar is chosen; an empty selection stands
    // for every calendar, as isCalendarSelected shows.
    m_calendarEnabled = defaults.flag(kCalendarEnabled).value_or(false);
    const QStringList selected = defaults.textList(kSelectedCalendars).value_or(QStringList());
    m_selectedCalendarIDs = QSet<QString>(selected.begin(), selected.end());
}

void AppContainer::setUpcomingMeetings(const QList<MeetingEvent>& meetings) {
    m_upcomingMeetings->assign(meetings);
    emit upcomingMeetingsChanged();
}

void AppContainer::setCalendarEnabled(bool enabled) {
    m_calendarEnabled = enabled;
    emit calendarEnabledChanged();
    m_deps.defaults->setFlag(kCalendarEnabled, enabled);
}

void AppContainer::setSelectedCalendarIDs(const QSet<QString>& ids) {
    m_selectedCalendarIDs = ids;
    emit selectedCalendarIDsChanged();
    m_deps.defaults->setTextList(kSelectedCalendars, selectedCalendarIDList());
    // Queued, so that a refresh under way (which may have made this change) goes on first.
    QMetaObject::invokeMethod(this, &AppContainer::startRefreshMeetings, Qt::QueuedConnection);
}

QStringList AppContainer::selectedCalendarIDList() const {
    QStringList ids(m_selectedCalendarIDs.begin(), m_selectedCalendarIDs.end());
    // Sorted, so the stored list does not depend on QSet iteration order.
    ids.sort();
    return ids;
}

void AppContainer::setSelectedCalendarIDList(const QStringList& ids) {
    setSelectedCalendarIDs(QSet<QString>(ids.begin(), ids.end()));
}

QCoro::Task<void> AppContainer::refreshMeetings() {
    const QPointer<AppContainer> self(this);
    const std::shared_ptr<CalendarProvider> calendar = m_calendar;
    // Off or without access, the shown meetings are cleared rather than left over from an earlier
    // read. The provider is copied, so it stays alive through the query even if m_calendar
    // changes.
    if (!m_calendarEnabled || calendar->access() != CalendarAccess::Granted) {
        setUpcomingMeetings({});
        co_return;
    }
    // A selection naming none of the calendars listed now is dropped, which makes every calendar
    // selected again; setSelectedCalendarIDs also queues another refresh.
    if (!m_selectedCalendarIDs.isEmpty()) {
        const QList<MeetingCalendar> listed = calendar->calendars();
        const bool anyListed = std::any_of(listed.begin(), listed.end(), [&](const MeetingCalendar& c) {
            return m_selectedCalendarIDs.contains(c.id);
        });
        if (!anyListed)
            setSelectedCalendarIDs({});
    }

    QList<MeetingEvent> events;
    try {
        // Building the query and awaiting it are both inside the try, so any failure leaves an
        // empty list of events.
        QCoro::Task<QList<MeetingEvent>> query =
            calendar->events(m_deps.clock(), MeetingSchedule::pastWindow, MeetingSchedule::futureWindow);
        events = co_await std::move(query);
    } catch (...) {
        logLine(QStringLiteral("[Nolari] AppContainer: calendar events not read: ") + currentErrorText());
        // A failed read counts as no meetings and goes on to the checks below.
        events.clear();
    }
    // The container may have been destroyed while the query was suspended, and then no member may
    // be touched.
    if (!self)
        co_return;
    // The switch may have been turned off, or access lost, while the query was under way: the
    // meetings must not come back then.
    if (!m_calendarEnabled || calendar->access() != CalendarAccess::Granted) {
        setUpcomingMeetings({});
        co_return;
    }
    // The selection and the time as they are now, not as they were when the query started.
    const QList<MeetingEvent> chosen = MeetingFilter::bySelectedCalendars(events, m_selectedCalendarIDs);
    setUpcomingMeetings(MeetingSchedule::upcoming(chosen, m_deps.clock(), MeetingSchedule::upcomingLimit));
}

QCoro::Task<bool> AppContainer::enableCalendar() {
    const QPointer<AppContainer> self(this);
    const std::shared_ptr<CalendarProvider> calendar = m_calendar;
    bool granted = false;
    try {
        QCoro::Task<bool> request = calendar->requestAccess();
        // A refused request and a failing request both count as not granted.
        granted = co_await std::move(request);
    } catch (...) {
        granted = false;
    }
    // If the container was destroyed while asking, the answer is still returned, but no state is
    // written.
    if (!self)
        co_return granted;
    // The switch follows the answer, so a denied request also turns it off and saves false.
    setCalendarEnabled(granted);
    if (granted) {
        QCoro::Task<void> refresh = refreshMeetings();
        // Awaited, so this task ends only after the meetings have been read.
        co_await std::move(refresh);
    } else {
        setUpcomingMeetings({});
    }
    co_return granted;
}

bool AppContainer::isCalendarSelected(const QString& id) const {
    // An empty selection means no filter, so every calendar reads as selected.
    return m_selectedCalendarIDs.isEmpty() || m_selectedCalendarIDs.contains(id);
}

void AppContainer::toggleCalendar(const QString& id) {
    QSet<QString> ids = m_selectedCalendarIDs;
    // Toggling away from "all" first makes the selection explicit. For example, with calendars A,
    // B and C and an empty set, toggling B leaves {A, C}. Removing the last selected ID gives the
    // empty set, which means all again.
    if (ids.isEmpty()) {
        for (const MeetingCalendar& calendar : m_calendar->calendars())
            ids.insert(calendar.id);
    }
    if (ids.contains(id))
        ids.remove(id);
    else
        ids.insert(id);
    setSelectedCalendarIDs(ids);
}

void AppContainer::startRefreshMeetings() {
    // The empty callback discards the result, and this object is the task's context.
    QCoro::connect(refreshMeetings(), this, [] {});
}

void AppContainer::startEnableCalendar() {
    QCoro::connect(enableCalendar(), this, [](bool) {});
}

} // namespace nolari
