// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/eds/EdsCalendarProvider.h"

#include "support/Calendar/MeetingPrinters.h"
#include "support/TaskOutcome.h"

#include <QTest>
#include <QUuid>
#include <algorithm>
#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <memory>

using namespace nolari;

namespace {

constexpr int boundMs = 15000;

QString errorText(GError* error) {
    const QString text =
        error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return text;
}

// A local calendar of the test's own in the running source registry, removed again at the end.
class FixtureCalendar {
public:
    FixtureCalendar(ESourceRegistry* registry, QString title)
        : m_registry(registry),
          m_uid(QStringLiteral("nolari-test-") + QUuid::createUuid().toString(QUuid::Id128)),
          m_title(std::move(title)) {}

    ~FixtureCalendar() {
        if (ESource* source = e_source_registry_ref_source(m_registry, m_uid.toUtf8().constData())) {
            GError* error = nullptr;
            if (!e_source_remove_sync(source, nullptr, &error))
                ADD_FAILURE() << "could not remove the test calendar: " << errorText(error).toStdString();
            g_object_unref(source);
        }
    }

    const QString& uid() const { return m_uid; }
    const QString& title() const { return m_title; }

    // Creates the calendar, then each event from its VEVENT text.
    QString create(const QStringList& vevents) {
        GError* error = nullptr;
        ESource* source = e_source_new_with_uid(m_uid.toUtf8().constData(), nullptr, &error);
        if (source == nullptr)
            return errorText(error);
        e_source_set_display_name(source, m_title.toUtf8().constData());
        e_source_set_parent(source, "local-stub");
        e_source_backend_set_backend_name(
            static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR)),
            "local");
        GList* list = g_list_append(nullptr, source);
        const bool created = e_source_registry_create_sources_sync(m_registry, list, nullptr, &error);
        g_list_free_full(list, g_object_unref);
        if (!created)
            return QStringLiteral("create the calendar: ") + errorText(error);

        ESource* registered = e_source_registry_ref_source(m_registry, m_uid.toUtf8().constData());
        if (registered == nullptr)
            return QStringLiteral("the registry does not list the new calendar");
        EClient* client =
            e_cal_client_connect_sync(registered, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, -1, nullptr, &error);
        g_object_unref(registered);
        if (client == nullptr)
            return QStringLiteral("open the calendar: ") + errorText(error);
        QString failure;
        for (const QString& vevent : vevents) {
            const QByteArray text = QStringLiteral("BEGIN:VEVENT\r\n%1END:VEVENT\r\n").arg(vevent).toUtf8();
            ICalComponent* component = i_cal_component_new_from_string(text.constData());
            if (component == nullptr) {
                failure = QStringLiteral("unreadable event: ") + vevent;
                break;
            }
            gchar* uid = nullptr;
            const bool added = e_cal_client_create_object_sync(
                E_CAL_CLIENT(client), component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
            g_free(uid);
            g_object_unref(component);
            if (!added) {
                failure = QStringLiteral("add an event: ") + errorText(error);
                break;
            }
        }
        g_object_unref(client);
        return failure;
    }

    QString setEnabled(bool enabled) {
        ESource* source = e_source_registry_ref_source(m_registry, m_uid.toUtf8().constData());
        if (source == nullptr)
            return QStringLiteral("no such calendar");
        e_source_set_enabled(source, enabled);
        GError* error = nullptr;
        const bool written = e_source_write_sync(source, nullptr, &error);
        g_object_unref(source);
        return written ? QString() : errorText(error);
    }

private:
    ESourceRegistry* m_registry;
    QString m_uid;
    QString m_title;
};

QDateTime utc(const char* iso) {
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    date.setTimeSpec(Qt::UTC);
    return date;
}

class EdsCalendarProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GError* error = nullptr;
        s_registry = e_source_registry_new_sync(nullptr, &error);
        if (s_registry == nullptr) {
            s_unavailable = QStringLiteral("no source registry: ") + errorText(error);
            return;
        }
        if (ESource* builtin = e_source_registry_ref_builtin_calendar(s_registry)) {
            g_object_unref(builtin);
        } else {
            s_unavailable = QStringLiteral("the source registry service is not running");
            g_clear_object(&s_registry);
        }
    }

    // The registry is kept to the end of the process: letting go of one that has listed sources
    // leaves GDBus allocations behind (see the provider).

    void SetUp() override {
        if (s_registry != nullptr)
            return;
        const std::string why = "Evolution Data Server is not on the session bus (run through "
                                "scripts/with-test-services): " +
                                s_unavailable.toStdString();
        if (qgetenv("CI") == "true")
            FAIL() << why;
        GTEST_SKIP() << why;
    }

    // A provider whose first look at the registry is over.
    static std::unique_ptr<EdsCalendarProvider> grantedProvider() {
        auto provider = std::make_unique<EdsCalendarProvider>();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return provider->access() != CalendarAccess::NotDetermined; }, boundMs));
        EXPECT_EQ(provider->access(), CalendarAccess::Granted);
        return provider;
    }

    // The events of one calendar in the window, earliest first.
    static QList<MeetingEvent> eventsOf(EdsCalendarProvider& provider, const QString& calendarID,
                                        const QDateTime& from, double past, double future) {
        const test::TaskOutcome<QList<MeetingEvent>> outcome =
            test::runTask(provider.events(from, past, future));
        EXPECT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
        QList<MeetingEvent> events;
        for (const MeetingEvent& event : outcome.value.value_or(QList<MeetingEvent>{})) {
            if (event.calendarID == calendarID)
                events.append(event);
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
        return events;
    }

    static bool lists(const EdsCalendarProvider& provider, const QString& calendarID) {
        const QList<MeetingCalendar> calendars = provider.calendars();
        return std::any_of(calendars.begin(), calendars.end(),
                           [&](const MeetingCalendar& calendar) { return calendar.id == calendarID; });
    }

    static inline ESourceRegistry* s_registry = nullptr;
    static inline QString s_unavailable;
};

} // namespace

TEST_F(EdsCalendarProviderTest, ListsACalendarAddedWhileRunning) {
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    const test::TaskOutcome<bool> granted = test::runTask(provider->requestAccess());
    ASSERT_TRUE(granted.value);
    EXPECT_TRUE(*granted.value);
    // The built-in personal calendar is there from the start.
    EXPECT_TRUE(lists(*provider, QStringLiteral("system-calendar")));

    FixtureCalendar calendar(s_registry, QStringLiteral("Lavoro"));
    ASSERT_EQ(calendar.create({}), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs))
        << "the new calendar never appeared";
    const QList<MeetingCalendar> calendars = provider->calendars();
    EXPECT_TRUE(calendars.contains(MeetingCalendar{calendar.uid(), QStringLiteral("Lavoro")}));
}

TEST_F(EdsCalendarProviderTest, EventsOfTheWindowAsMeetings) {
    FixtureCalendar calendar(s_registry, QStringLiteral("Lavoro"));
    const QString created = calendar.create({
        // Weekly, the third occurrence taken out.
        QStringLiteral("UID:weekly@nolari-test\r\nSUMMARY:Punto settimanale\r\n"
                       "DTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                       "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE:20260119T090000Z\r\n"),
        // Begins before the window and ends inside it; the other one ends before it.
        QStringLiteral("UID:breakfast@nolari-test\r\nSUMMARY:Colazione di lavoro\r\n"
                       "DTSTART:20260112T080000Z\r\nDTEND:20260112T091000Z\r\n"),
        QStringLiteral("UID:over@nolari-test\r\nSUMMARY:Finito prima\r\n"
                       "DTSTART:20260112T080000Z\r\nDTEND:20260112T090000Z\r\n"),
        QStringLiteral("UID:holiday@nolari-test\r\nSUMMARY:Ferie\r\n"
                       "DTSTART;VALUE=DATE:20260113\r\nDTEND;VALUE=DATE:20260114\r\n"),
        QStringLiteral("UID:review@nolari-test\r\nSUMMARY:Revisione\r\n"
                       "DTSTART:20260112T110000Z\r\nDTEND:20260112T120000Z\r\n"
                       "ATTENDEE;CN=Anna Rossi:mailto:anna@example.com\r\n"
                       "ATTENDEE:mailto:nessuno@example.com\r\n"
                       "ATTENDEE;CN=\"\":mailto:vuoto@example.com\r\n"
                       "LOCATION:https://us02web.zoom.us/j/8123\r\n"),
        QStringLiteral("UID:demo@nolari-test\r\nSUMMARY:Demo cliente\r\n"
                       "DTSTART:20260112T150000Z\r\nDTEND:20260112T160000Z\r\n"
                       "LOCATION:Sala 2\r\nDESCRIPTION:Documento: https://example.com/doc\\nEntra: "
                       "https://teams.microsoft.com/l/meetup-join/19\r\n"),
        // Floating: read in the process's zone, Europe/Rome (UTC+1 in January).
        QStringLiteral("UID:local@nolari-test\r\nSUMMARY:Chiamata locale\r\n"
                       "DTSTART:20260112T180000\r\nDTEND:20260112T190000\r\n"),
    });
    ASSERT_EQ(created, QString());
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Europe/Rome"));

    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    const auto meeting = [&](const char* uid, const char* title, const char* start, const char* end,
                             QStringList attendees = {}, std::optional<QUrl> link = std::nullopt) {
        return MeetingEvent{
            QStringLiteral("%1-%2").arg(QString::fromLatin1(uid)).arg(utc(start).toSecsSinceEpoch()),
            QString::fromUtf8(title),
            utc(start),
            utc(end),
            attendees,
            link,
            calendar.uid(),
            QStringLiteral("Lavoro")};
    };
    // The window opens at 09:05 on 12 January and runs four weeks.
    const QList<MeetingEvent> events =
        eventsOf(*provider, calendar.uid(), utc("2026-01-12T09:20:00"), 900, 28 * 86400);
    const QList<MeetingEvent> expected = {
        meeting("breakfast@nolari-test", "Colazione di lavoro", "2026-01-12T08:00:00", "2026-01-12T09:10:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-01-12T09:00:00", "2026-01-12T09:30:00"),
        meeting("review@nolari-test", "Revisione", "2026-01-12T11:00:00", "2026-01-12T12:00:00",
                {QStringLiteral("Anna Rossi"), QString()},
                QUrl(QStringLiteral("https://us02web.zoom.us/j/8123"))),
        meeting("demo@nolari-test", "Demo cliente", "2026-01-12T15:00:00", "2026-01-12T16:00:00", {},
                QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/19"))),
        meeting("local@nolari-test", "Chiamata locale", "2026-01-12T17:00:00", "2026-01-12T18:00:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-01-26T09:00:00", "2026-01-26T09:30:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-02-02T09:00:00", "2026-02-02T09:30:00"),
    };
    EXPECT_EQ(events, expected);

    // The refresh's own window: 15 minutes back, 12 hours ahead.
    const QList<MeetingEvent> refresh =
        eventsOf(*provider, calendar.uid(), utc("2026-01-12T09:20:00"), 900, 43200);
    EXPECT_EQ(refresh, expected.mid(0, 5));
}

TEST_F(EdsCalendarProviderTest, CalendarDisabledInEdsDisappears) {
    FixtureCalendar calendar(s_registry, QStringLiteral("Personale"));
    ASSERT_EQ(calendar.create({QStringLiteral("UID:one@nolari-test\r\nSUMMARY:Dentista\r\n"
                                              "DTSTART:20260112T100000Z\r\nDTEND:20260112T103000Z\r\n")}),
              QString());
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs));
    const QDateTime from = utc("2026-01-12T09:00:00");
    ASSERT_EQ(eventsOf(*provider, calendar.uid(), from, 900, 43200).size(), 1);

    ASSERT_EQ(calendar.setEnabled(false), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lists(*provider, calendar.uid()); }, boundMs))
        << "the disabled calendar is still listed";
    EXPECT_TRUE(eventsOf(*provider, calendar.uid(), from, 900, 43200).isEmpty());
    EXPECT_TRUE(lists(*provider, QStringLiteral("system-calendar")));

    ASSERT_EQ(calendar.setEnabled(true), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs));
    EXPECT_EQ(eventsOf(*provider, calendar.uid(), from, 900, 43200).size(), 1);
}

TEST_F(EdsCalendarProviderTest, ClosingWhileAQueryWaits) {
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    QCoro::Task<QList<MeetingEvent>> pending = provider->events(QDateTime::currentDateTimeUtc(), 900, 43200);
    provider.reset();
    const test::TaskOutcome<QList<MeetingEvent>> outcome = test::runTask(std::move(pending));
    EXPECT_FALSE(outcome.failed());
}
