// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/eds/EdsCalendarProvider.h"

#include "core/Text/Log.h"
#include "platform/eds/EdsEventMapping.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <libecal/libecal.h>
#include <map>
#include <set>
#include <thread>

namespace nolari::eds {

namespace {

// How long closing waits for the worker before leaving it to end on its own.
constexpr auto stopBound = std::chrono::seconds(3);

QString errorMessage(const GError* error) {
    return error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

// The answer to one call posted to the worker. A call that never runs (the worker is closing)
// still finishes, with the empty value, so that nobody waits for it forever.
template <typename T> class Reply {
public:
    Reply() { m_promise.start(); }
    ~Reply() {
        if (!m_finished)
            set(T{});
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    QFuture<T> future() { return m_promise.future(); }

    void set(T value) {
        m_promise.addResult(std::move(value));
        m_promise.finish();
        m_finished = true;
    }

private:
    QPromise<T> m_promise;
    bool m_finished = false;
};

// The zone in which floating times are read: the one this process shows times in.
ICalTimezone* floatingZone(const QByteArray& zoneId) {
    if (!zoneId.isEmpty()) {
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(zoneId.constData()))
            return zone;
    }
    if (ICalTimezone* zone = e_cal_util_get_system_timezone())
        return zone;
    return i_cal_timezone_get_utc_timezone();
}

struct InstanceSink {
    QList<MeetingEvent>* events;
    MeetingCalendar calendar;
    ICalTimezone* zone;
};

gboolean collectInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable* cancellable, GError** /*error*/) {
    auto* sink = static_cast<InstanceSink*>(data);
    if (std::optional<MeetingEvent> event = mapEvent(component, start, end, sink->calendar, sink->zone))
        sink->events->append(*event);
    return !g_cancellable_is_cancelled(cancellable);
}

} // namespace

// Owns the GLib main context and everything of EDS; shared by the provider and the worker thread,
// so that a worker that does not stop in time may finish after the provider is gone.
class CalendarWorker : public std::enable_shared_from_this<CalendarWorker> {
public:
    CalendarWorker()
        : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)),
          m_cancellable(g_cancellable_new()) {}

    ~CalendarWorker() {
        // Calls still queued are dropped here; their replies finish empty.
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        g_object_unref(m_cancellable);
    }

    CalendarWorker(const CalendarWorker&) = delete;
    CalendarWorker& operator=(const CalendarWorker&) = delete;

    void start() {
        m_done = m_doneSignal.get_future();
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
        post([this] { probe(); });
    }

    void stop() {
        m_stopping = true;
        g_cancellable_cancel(m_cancellable);
        post([this] { g_main_loop_quit(m_loop); });
        if (m_done.wait_for(stopBound) == std::future_status::ready) {
            m_thread.join();
        } else {
            logLine(QStringLiteral("[Nolari] EdsCalendarProvider: the calendar worker did not stop in time"));
            m_thread.detach();
        }
    }

    // Runs `call` on the worker; the future gets its result, or T{} when the worker is closing.
    template <typename T, typename Call> QFuture<T> call(Call call) {
        auto reply = std::make_shared<Reply<T>>();
        QFuture<T> future = reply->future();
        post([this, reply, call = std::move(call)]() mutable {
            if (!m_stopping)
                reply->set(call(*this));
        });
        return future;
    }

    CalendarAccess access() const { return m_access.load(); }

    QList<MeetingCalendar> calendars() const {
        QMutexLocker lock(&m_mutex);
        return m_calendars;
    }

    // Worker thread only, from here on.

    bool requestAccess() {
        if (m_registry == nullptr)
            probe();
        return m_registry != nullptr;
    }

    QList<MeetingEvent> events(qint64 startSeconds, qint64 endSeconds, const QByteArray& zoneId) {
        QList<MeetingEvent> events;
        if (m_registry == nullptr)
            return events;
        dropDeadClients();
        ICalTimezone* zone = floatingZone(zoneId);
        GList* sources = e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_CALENDAR);
        std::set<QString> listed;
        for (GList* item = sources; item != nullptr && !g_cancellable_is_cancelled(m_cancellable);
             item = item->next) {
            ESource* source = E_SOURCE(item->data);
            const MeetingCalendar calendar = calendarOf(source);
            listed.insert(calendar.id);
            ECalClient* client = clientFor(source, calendar.id);
            if (client == nullptr)
                continue;
            e_cal_client_set_default_timezone(client, zone);
            InstanceSink sink{&events, calendar, zone};
            e_cal_client_generate_instances_sync(client, static_cast<time_t>(startSeconds),
                                                 static_cast<time_t>(endSeconds), m_cancellable,
                                                 collectInstance, &sink);
        }
        g_list_free_full(sources, g_object_unref);
        // Calendars no longer enabled keep no connection open.
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (listed.count(it->first) == 0) {
                releaseClient(it->second);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
        return events;
    }

private:
    void post(std::function<void()> job) {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        // Never run in place (as g_main_context_invoke may do before the worker owns the context).
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

    void run() {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        releaseAll();
        // What EDS queued for this context while letting go of its objects.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        m_doneSignal.set_value();
    }

    // Opens the source registry. The registry service starts on demand; when it is missing the
    // registry still opens but lists no source at all (EDS always has its built-in ones).
    void probe() {
        if (m_registry != nullptr || m_stopping)
            return;
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, m_cancellable, &error);
        if (bus == nullptr) {
            deny(QStringLiteral("no session bus: ") + errorMessage(error));
            g_error_free(error);
            return;
        }
        // Losing the session bus must not end the whole application (GLib's default).
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);

        ESourceRegistry* registry = e_source_registry_new_sync(m_cancellable, &error);
        if (registry == nullptr) {
            deny(QStringLiteral("the source registry did not open: ") + errorMessage(error));
            g_error_free(error);
            return;
        }
        GList* all = e_source_registry_list_sources(registry, nullptr);
        const bool answered = all != nullptr;
        g_list_free_full(all, g_object_unref);
        if (!answered) {
            g_object_unref(registry);
            deny(QStringLiteral("the source registry service is not running"));
            return;
        }
        m_registry = registry;
        for (const char* signal :
             {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"}) {
            g_signal_connect(m_registry, signal, G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer self) {
                                 static_cast<CalendarWorker*>(self)->updateCalendars();
                             }),
                             this);
        }
        updateCalendars();
        m_access = CalendarAccess::Granted;
    }

    void deny(const QString& why) {
        if (!m_stopping)
            logLine(QStringLiteral("[Nolari] EdsCalendarProvider: no calendar access: ") + why);
        {
            QMutexLocker lock(&m_mutex);
            m_calendars.clear();
        }
        m_access = CalendarAccess::Denied;
    }

    static MeetingCalendar calendarOf(ESource* source) {
        return MeetingCalendar{QString::fromUtf8(e_source_get_uid(source)),
                               QString::fromUtf8(e_source_get_display_name(source))};
    }

    void updateCalendars() {
        QList<MeetingCalendar> calendars;
        GList* sources = e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item != nullptr; item = item->next)
            calendars.append(calendarOf(E_SOURCE(item->data)));
        g_list_free_full(sources, g_object_unref);
        QMutexLocker lock(&m_mutex);
        m_calendars = calendars;
    }

    // The open connection to a calendar, opened on first use. It does not wait for a remote
    // calendar to come online: until it has, EDS answers from its cache.
    ECalClient* clientFor(ESource* source, const QString& uid) {
        const auto found = m_clients.find(uid);
        if (found != m_clients.end())
            return found->second;
        GError* error = nullptr;
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    static_cast<guint32>(-1), m_cancellable, &error);
        if (client == nullptr) {
            // Said once per calendar, not at every refresh, until it opens again.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && m_unavailable.insert(uid).second)
                logLine(QStringLiteral("[Nolari] EdsCalendarProvider: calendar %1 skipped: %2")
                            .arg(uid, errorMessage(error)));
            g_error_free(error);
            return nullptr;
        }
        m_unavailable.erase(uid);
        auto* calendarClient = E_CAL_CLIENT(client);
        // A backend that went away (a crash, an update) is connected afresh on the next query.
        g_signal_connect(calendarClient, "backend-died", G_CALLBACK(+[](EClient* died, gpointer self) {
                             static_cast<CalendarWorker*>(self)->m_dead.insert(died);
                         }),
                         this);
        m_clients.emplace(uid, calendarClient);
        return calendarClient;
    }

    void dropDeadClients() {
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (m_dead.count(E_CLIENT(it->second)) > 0) {
                releaseClient(it->second);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
        m_dead.clear();
    }

    void releaseClient(ECalClient* client) {
        g_signal_handlers_disconnect_by_data(client, this);
        g_object_unref(client);
    }

    void releaseAll() {
        for (auto& [uid, client] : m_clients)
            releaseClient(client);
        m_clients.clear();
        m_dead.clear();
        if (m_registry != nullptr) {
            g_signal_handlers_disconnect_by_data(m_registry, this);
            keepUntilExit(m_registry);
            m_registry = nullptr;
        }
    }

    // A source registry that has listed sources cannot be let go of cleanly: its D-Bus signal
    // subscriptions are ended from its own thread after that thread has stopped, and GLib then
    // drops their data without freeing it. A closed provider therefore parks its registry here
    // for the rest of the process (one per provider; the application has one).
    static void keepUntilExit(ESourceRegistry* registry) {
        static QMutex mutex;
        static QList<ESourceRegistry*> parked;
        QMutexLocker lock(&mutex);
        parked.append(registry);
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    GCancellable* m_cancellable;
    std::thread m_thread;
    std::promise<void> m_doneSignal;
    std::future<void> m_done;
    std::atomic<bool> m_stopping{false};

    // The snapshots the provider reads on its own thread.
    std::atomic<CalendarAccess> m_access{CalendarAccess::NotDetermined};
    mutable QMutex m_mutex;
    QList<MeetingCalendar> m_calendars;

    // Worker thread only.
    ESourceRegistry* m_registry = nullptr;
    std::map<QString, ECalClient*> m_clients;
    std::set<EClient*> m_dead;
    std::set<QString> m_unavailable; // calendars that could not be opened, already logged
};

} // namespace nolari::eds

namespace nolari {

EdsCalendarProvider::EdsCalendarProvider() : m_worker(std::make_shared<eds::CalendarWorker>()) {
    m_worker->start();
}

EdsCalendarProvider::~EdsCalendarProvider() {
    m_worker->stop();
}

CalendarAccess EdsCalendarProvider::access() const {
    return m_worker->access();
}

QCoro::Task<bool> EdsCalendarProvider::requestAccess() {
    QFuture<bool> answer =
        m_worker->call<bool>([](eds::CalendarWorker& worker) { return worker.requestAccess(); });
    const bool granted = co_await answer;
    co_return granted;
}

QList<MeetingCalendar> EdsCalendarProvider::calendars() const {
    if (access() != CalendarAccess::Granted)
        return {};
    return sortedByTitle(m_worker->calendars());
}

QCoro::Task<QList<MeetingEvent>> EdsCalendarProvider::events(QDateTime from, double past, double future) {
    if (access() != CalendarAccess::Granted || !from.isValid())
        co_return QList<MeetingEvent>{};
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 startMs = fromMs - std::llround(past * 1000.0);
    const qint64 endMs = fromMs + std::llround(future * 1000.0);
    // Whole seconds that cover the window.
    const qint64 startSeconds = startMs >= 0 ? startMs / 1000 : -((-startMs + 999) / 1000);
    const qint64 endSeconds = endMs >= 0 ? (endMs + 999) / 1000 : -(-endMs / 1000);
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    QFuture<QList<MeetingEvent>> answer =
        m_worker->call<QList<MeetingEvent>>([startSeconds, endSeconds, zoneId](eds::CalendarWorker& worker) {
            return worker.events(startSeconds, endSeconds, zoneId);
        });
    const QList<MeetingEvent> events = co_await answer;
    co_return events;
}

} // namespace nolari
