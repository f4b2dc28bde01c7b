// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/eds/EdsEventMapping.h"

#include "core/Calendar/MeetingLink.h"

#include <QTimeZone>
#include <libecal/libecal.h>

namespace nolari::eds {

namespace {

// A null C string becomes nullopt rather than empty text, so an absent LOCATION, DESCRIPTION or
// URL stays distinct from an empty one.
std::optional<QString> optionalText(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Seconds since 1970 of a time, read in its own zone, or in `floatingZone` when it has none.
qint64 epochSeconds(ICalTime* time, ICalTimezone* floatingZone) {
    // A time with its own zone is read in that zone. A floating time is read in `floatingZone`, or
    // in UTC when that is null.
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    if (zone == nullptr)
        zone = floatingZone != nullptr ? floatingZone : i_cal_timezone_get_utc_timezone();
    return static_cast<qint64>(i_cal_time_as_timet_with_zone(time, zone));
}

bool isDate(ICalTime* time) {
    // A null pointer or a null time never counts as a date, so both are treated as timed.
    return time != nullptr && !i_cal_time_is_null_time(time) && i_cal_time_is_date(time);
}

// The CN of every ATTENDEE that has one, in the event's order.
QStringList attendeeNames(ICalComponent* component) {
    QStringList names;
    // Each property and CN parameter returned by the getters is unreferenced after use. The loop
    // ends when the iterator returns null.
    ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY);
    while (attendee != nullptr) {
        // An attendee without a CN parameter is skipped. An empty CN is still appended.
        if (ICalParameter* cn = i_cal_property_get_first_parameter(attendee, I_CAL_CN_PARAMETER)) {
            names.append(QString::fromUtf8(i_cal_parameter_get_cn(cn)));
            g_object_unref(cn);
        }
        g_object_unref(attendee);
        attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    return names;
}

std::optional<QString> urlText(ICalComponent* component) {
    ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY);
    if (url == nullptr)
        return std::nullopt;
    // The text is converted to a QString before the property is released.
    std::optional<QString> text = optionalText(i_cal_property_get_url(url));
    g_object_unref(url);
    return text;
}

} // namespace

std::optional<MeetingEvent> mapEvent(ICalComponent* component, ICalTime* instanceStart, ICalTime* instanceEnd,
                                     const MeetingCalendar& calendar, ICalTimezone* floatingZone) {
    // An occurrence whose own start is a DATE is an all-day occurrence and yields nothing. A
    // null-time start passes this test and is mapped as timed.
    if (component == nullptr || instanceStart == nullptr || isDate(instanceStart))
        return std::nullopt;
    // The component's DTSTART is checked as well. A component without DTSTART counts as timed, and
    // the returned time is released right after the test.
    ICalTime* dtstart = i_cal_component_get_dtstart(component);
    const bool allDay = isDate(dtstart);
    if (dtstart != nullptr)
        g_object_unref(dtstart);
    if (allDay)
        return std::nullopt;

    const qint64 startSeconds = epochSeconds(instanceStart, floatingZone);
    // A missing or null end gives a zero-length meeting, so the end equals the start.
    const qint64 endSeconds = instanceEnd != nullptr && !i_cal_time_is_null_time(instanceEnd)
                                  ? epochSeconds(instanceEnd, floatingZone)
                                  : startSeconds;
    MeetingEvent event;
    // The id combines the UID with the occurrence start in milliseconds, so each occurrence of a
    // recurring event gets its own id: a start of 1,700,000,000 s passes 1,700,000,000,000.
    event.id = meetingId(QString::fromUtf8(i_cal_component_get_uid(component)), startSeconds * 1000);
    event.title = meetingTitle(QString::fromUtf8(i_cal_component_get_summary(component)));
    event.start = QDateTime::fromSecsSinceEpoch(startSeconds, Qt::UTC);
    event.end = QDateTime::fromSecsSinceEpoch(endSeconds, Qt::UTC);
    event.attendees = attendeeNames(component);
    event.joinURL = MeetingLink::detect(QList<std::optional<QString>>{
        optionalText(i_cal_component_get_location(component)),
        optionalText(i_cal_component_get_description(component)), urlText(component)});
    event.calendarID = calendar.id;
    event.calendarName = calendar.title;
    return event;
}

} // namespace nolari::eds
