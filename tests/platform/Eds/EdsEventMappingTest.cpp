// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/eds/EdsEventMapping.h"

#include "support/Calendar/MeetingPrinters.h"

#include <gtest/gtest.h>
#include <libecal/libecal.h>

using namespace nolari;

namespace {

// The calendar every mapped event is tagged with; expected() copies its id and title into each
// MeetingEvent.
const MeetingCalendar lavoro{QStringLiteral("cal-lavoro"), QStringLiteral("Lavoro")};

// ISO text forced to UTC, so expected times do not depend on the process zone.
QDateTime utc(const char* iso) {
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    date.setTimeSpec(Qt::UTC);
    return date;
}

// A time of the form "20260108T100000", in `zone` (none: floating).
ICalTime* icalTime(const char* text, ICalTimezone* zone = nullptr) {
    // Parsed without a zone, the time is floating; a given zone is attached after parsing. The
    // caller owns the result and hands it to mapIcs, which releases it.
    ICalTime* time = i_cal_time_new_from_string(text);
    if (zone != nullptr)
        i_cal_time_set_timezone(time, zone);
    return time;
}

// Maps one VEVENT; the occurrence runs from its DTSTART to its DTEND unless times are given.
// `summary` replaces the SUMMARY (iCalendar text cannot carry a value of blanks).
std::optional<MeetingEvent> mapIcs(const QString& vevent, ICalTime* start = nullptr, ICalTime* end = nullptr,
                                   ICalTimezone* floatingZone = nullptr, const char* summary = nullptr) {
    // Wraps the property lines in BEGIN/END:VEVENT; each line has to end in CRLF, as every case's
    // lines do.
    const QByteArray text = QStringLiteral("BEGIN:VEVENT\r\n%1END:VEVENT\r\n").arg(vevent).toUtf8();
    ICalComponent* component = i_cal_component_new_from_string(text.constData());
    EXPECT_NE(component, nullptr) << text.constData();
    // A parse failure is already reported by the EXPECT above and becomes nullopt, so the case
    // fails instead of crashing.
    if (component == nullptr)
        return std::nullopt;
    if (summary != nullptr)
        i_cal_component_set_summary(component, summary);
    // Without explicit times, the component's own DTSTART and DTEND serve as the occurrence, as
    // for a single event.
    if (start == nullptr)
        start = i_cal_component_get_dtstart(component);
    if (end == nullptr)
        end = i_cal_component_get_dtend(component);
    std::optional<MeetingEvent> event = eds::mapEvent(component, start, end, lavoro, floatingZone);
    // Both times are released whether passed in or taken from the component, so callers hand over
    // ownership of any they pass.
    g_object_unref(start);
    g_object_unref(end);
    g_object_unref(component);
    return event;
}

// Builds what mapEvent yields for the lavoro calendar; the id is given in full, such as
// "u-1767603600".
MeetingEvent expected(const char* id, const char* title, const char* start, const char* end,
                      QStringList attendees = {}, std::optional<QUrl> joinURL = std::nullopt) {
    return MeetingEvent{
        QString::fromUtf8(id), QString::fromUtf8(title), utc(start), utc(end), attendees, joinURL, lavoro.id,
        lavoro.title};
}

} // namespace

TEST(EdsEventMapping, MapsTheFieldsOfAnEvent) {
    struct Case {
        const char* name;
        QString vevent;
        std::optional<MeetingEvent> event;
    };
    // 09:00Z–09:30Z on 5 January 2026; 1767603600 is that start in epoch seconds and the suffix of
    // each expected id.
    const QString when = QStringLiteral("DTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n");
    // Four attendees give three names: one is empty and Bruno's quoted name keeps its comma; the
    // organizer is not listed. A missing UID gives the prefix "evt", and an empty or missing
    // SUMMARY gives "Senza titolo".
    const Case cases[] = {
        {"full event",
         QStringLiteral("UID:abc@host\r\nSUMMARY:Revisione trimestrale\r\n") + when +
             QStringLiteral("ATTENDEE;CN=Anna Rossi:mailto:anna@example.com\r\n"
                            "ATTENDEE:mailto:nessuno@example.com\r\n"
                            "ATTENDEE;CN=\"\":mailto:vuoto@example.com\r\n"
                            "ATTENDEE;CN=\"Bruno, Neri\":mailto:bruno@example.com\r\n"
                            "ORGANIZER;CN=Organizzatrice:mailto:org@example.com\r\n"
                            "LOCATION:https://us02web.zoom.us/j/8123\r\n"),
         expected("abc@host-1767603600", "Revisione trimestrale", "2026-01-05T09:00:00",
                  "2026-01-05T09:30:00",
                  {QStringLiteral("Anna Rossi"), QString(), QStringLiteral("Bruno, Neri")},
                  QUrl(QStringLiteral("https://us02web.zoom.us/j/8123")))},
        {"no uid", QStringLiteral("SUMMARY:Sincro\r\n") + when,
         expected("evt-1767603600", "Sincro", "2026-01-05T09:00:00", "2026-01-05T09:30:00")},
        {"empty summary", QStringLiteral("UID:u\r\nSUMMARY:\r\n") + when,
         expected("u-1767603600", "Senza titolo", "2026-01-05T09:00:00", "2026-01-05T09:30:00")},
        {"no summary", QStringLiteral("UID:u\r\n") + when,
         expected("u-1767603600", "Senza titolo", "2026-01-05T09:00:00", "2026-01-05T09:30:00")},
        {"all-day",
         QStringLiteral(
             "UID:u\r\nSUMMARY:Ferie\r\nDTSTART;VALUE=DATE:20260105\r\nDTEND;VALUE=DATE:20260106\r\n"),
         std::nullopt},
        {"thirty hours kept",
         QStringLiteral(
             "UID:u\r\nSUMMARY:Trasferta\r\nDTSTART:20260105T090000Z\r\nDTEND:20260106T150000Z\r\n"),
         expected("u-1767603600", "Trasferta", "2026-01-05T09:00:00", "2026-01-06T15:00:00")},
        {"no end", QStringLiteral("UID:u\r\nSUMMARY:Promemoria\r\nDTSTART:20260105T090000Z\r\n"),
         expected("u-1767603600", "Promemoria", "2026-01-05T09:00:00", "2026-01-05T09:00:00")},
        {"teams after an ordinary link in the description",
         QStringLiteral("UID:u\r\nSUMMARY:Demo\r\n") + when +
             QStringLiteral("LOCATION:Sala 2\r\nDESCRIPTION:Documento: https://example.com/doc\\nEntra: "
                            "https://teams.microsoft.com/l/meetup-join/19\r\n"
                            "URL:https://zoom.us/j/1\r\n"),
         expected("u-1767603600", "Demo", "2026-01-05T09:00:00", "2026-01-05T09:30:00", {},
                  QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/19")))},
        {"link only in the url property",
         QStringLiteral("UID:u\r\nSUMMARY:Demo\r\n") + when +
             QStringLiteral(
                 "LOCATION:https://example.com/sala\r\nURL:https://meet.google.com/abc-defg-hij\r\n"),
         expected("u-1767603600", "Demo", "2026-01-05T09:00:00", "2026-01-05T09:30:00", {},
                  QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")))},
    };
    // The other cases: an all-day event maps to nothing, a 30-hour event is kept, a missing DTEND
    // gives an end equal to the start, a Teams link in the description wins over a Zoom URL
    // property, and a Meet link in URL is used when LOCATION holds only an ordinary https link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapIcs(c.vevent), c.event);
    }
    // A title of one blank is kept as given, unlike an empty one.
    const std::optional<MeetingEvent> blank =
        mapIcs(QStringLiteral("UID:u\r\n") + when, nullptr, nullptr, nullptr, " ");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->title, QStringLiteral(" "));
}

TEST(EdsEventMapping, ReadsFloatingTimesInTheGivenZone) {
    // Built-in libical zones; the checks below can't run without them.
    ICalTimezone* rome = i_cal_timezone_get_builtin_timezone("Europe/Rome");
    ICalTimezone* newYork = i_cal_timezone_get_builtin_timezone("America/New_York");
    ASSERT_NE(rome, nullptr);
    ASSERT_NE(newYork, nullptr);
    const QString vevent = QStringLiteral("UID:u\r\nSUMMARY:Call\r\n");

    // Floating: in the zone given for floating times, else in UTC.
    std::optional<MeetingEvent> event =
        mapIcs(vevent, icalTime("20260108T100000"), icalTime("20260108T110000"), rome);
    ASSERT_TRUE(event);
    // 10:00 floating, read in Rome (UTC+1 in January), is 09:00Z, and the id uses that UTC start,
    // 1767862800.
    EXPECT_EQ(event->start, utc("2026-01-08T09:00:00"));
    EXPECT_EQ(event->end, utc("2026-01-08T10:00:00"));
    EXPECT_EQ(event->id, QStringLiteral("u-1767862800"));
    // The same times with no floating zone are read as UTC, so 10:00 stays 10:00Z.
    event = mapIcs(vevent, icalTime("20260108T100000"), icalTime("20260108T110000"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->start, utc("2026-01-08T10:00:00"));

    // A time with a zone of its own keeps it (summer time here).
    event = mapIcs(vevent, icalTime("20260708T100000", newYork), icalTime("20260708T110000", newYork), rome);
    ASSERT_TRUE(event);
    // 10:00 in New York in July is EDT, UTC−4, giving 14:00Z; the Rome zone passed for floating
    // times has no effect on it.
    EXPECT_EQ(event->start, utc("2026-07-08T14:00:00"));
    EXPECT_EQ(event->end, utc("2026-07-08T15:00:00"));

    // An all-day occurrence is skipped whatever the component says.
    ICalTime* date = i_cal_time_new_from_string("20260108");
    // Marking the start as a date makes the occurrence all-day, so nothing is mapped even though
    // the component's DTSTART is timed.
    i_cal_time_set_is_date(date, TRUE);
    EXPECT_EQ(mapIcs(vevent + QStringLiteral("DTSTART:20260108T100000Z\r\n"), date, icalTime("20260109")),
              std::nullopt);
}

TEST(EdsEventMapping, OccurrencesOfAWeeklyEventHaveTheirOwnIds) {
    // COUNT=4 from 5 January gives 5, 12, 19 and 26 January at 09:00Z; EXDATE takes out the 19th.
    const QByteArray text = "BEGIN:VEVENT\r\nUID:weekly@host\r\nSUMMARY:Punto settimanale\r\n"
                            "DTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                            "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:20260119T090000Z\r\nEND:VEVENT\r\n";
    ICalComponent* component = i_cal_component_new_from_string(text.constData());
    ASSERT_NE(component, nullptr);
    QList<MeetingEvent> events;
    ICalTime* from = i_cal_time_new_from_string("20260101T000000Z");
    ICalTime* to = i_cal_time_new_from_string("20260201T000000Z");
    // Called for each generated occurrence: maps it and appends it to the list passed through
    // data; returning TRUE keeps the expansion going.
    const auto collect = [](ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                            GError**) -> gboolean {
        if (std::optional<MeetingEvent> event = eds::mapEvent(comp, start, end, lavoro, nullptr))
            static_cast<QList<MeetingEvent>*>(data)->append(*event);
        return TRUE;
    };
    GError* error = nullptr;
    // Expands over 1 January to 1 February with no zone lookup callback, UTC as the default zone
    // and no cancellable; the error is cleared whatever the outcome.
    EXPECT_TRUE(e_cal_recur_generate_instances_sync(component, from, to, collect, &events, nullptr, nullptr,
                                                    i_cal_timezone_get_utc_timezone(), nullptr, &error));
    g_clear_error(&error);
    g_object_unref(from);
    g_object_unref(to);
    g_object_unref(component);

    QStringList ids;
    for (const MeetingEvent& event : events)
        ids.append(event.id);
    // Each id is the uid plus its occurrence start: 1767603600 for 5 January, 604800 more for 12
    // January, and 1769418000 for 26 January, two weeks on because the 19th is excluded.
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("weekly@host-1767603600"), QStringLiteral("weekly@host-1768208400"),
                           QStringLiteral("weekly@host-1769418000")}));
}
