// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "support/Calendar/EdsFixtureCalendar.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <libecal/libecal.h>

namespace nolari::test::eds {

namespace {

// Returns the GError's message and frees the error, so the caller's pointer must not be used
// afterwards; a null error gives "unknown error".
QString takeMessage(GError* error) {
    const QString text =
        error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return text;
}

// The outcome of opening the registry: either a registry with an empty reason, or null with the
// reason it is unavailable.
struct Opened {
    ESourceRegistry* registry = nullptr;
    QString unavailable;
};

Opened openRegistry() {
    Opened opened;
    GError* error = nullptr;
    opened.registry = e_source_registry_new_sync(nullptr, &error);
    if (opened.registry == nullptr) {
        opened.unavailable = QStringLiteral("no source registry: ") + takeMessage(error);
        return opened;
    }
    // Without the registry service the registry still opens, but lists nothing, not even the
    // built-in calendar.
    if (ESource* builtin = e_source_registry_ref_builtin_calendar(opened.registry)) {
        g_object_unref(builtin);
    } else {
        opened.unavailable = QStringLiteral("the source registry service is not running");
        // The registry is dropped, so registry() reports null and tests skip or fail instead of
        // working against a registry that lists nothing.
        g_clear_object(&opened.registry);
    }
    return opened;
}

} // namespace

ESourceRegistry* registry(QString* unavailable) {
    // A function-local static: the registry is opened once, on the first call, and that result, a
    // failure included, is kept for the rest of the process, so a service that starts later is not
    // seen.
    static const Opened opened = openRegistry();
    if (unavailable != nullptr)
        *unavailable = opened.unavailable;
    return opened.registry;
}

// Only the exact value "true" counts: CI unset or set to "1" counts as not in CI.
bool inCi() {
    return qgetenv("CI") == "true";
}

FixtureCalendar::FixtureCalendar(QString title)
    : m_uid(QStringLiteral("nolari-test-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_title(std::move(title)) {}

FixtureCalendar::~FixtureCalendar() {
    ESourceRegistry* sources = registry();
    if (sources == nullptr)
        return;
    // Only a source that the registry lists is removed, so a calendar that create() never
    // registered is left alone.
    if (ESource* source = e_source_registry_ref_source(sources, m_uid.toUtf8().constData())) {
        GError* error = nullptr;
        if (!e_source_remove_sync(source, nullptr, &error)) {
            // The source registry can exit in the middle of the call (the bus starts it again on
            // demand): the calendar is gone once its key file is, which is then removed here so
            // that the registry does not bring it back for a later test.
            const QString message = takeMessage(error);
            // The key file is looked for as evolution/sources/<uid>.source under XDG_CONFIG_HOME;
            // a file already gone counts as removed, and a failure is reported only when it stays.
            const QString file =
                QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                    .filePath(QStringLiteral("evolution/sources/") + m_uid + QStringLiteral(".source"));
            if (QFile::exists(file) && !QFile::remove(file))
                ADD_FAILURE() << "could not remove the test calendar: " << message.toStdString();
        }
        g_object_unref(source);
    }
}

QString FixtureCalendar::create(const QStringList& vevents) {
    ESourceRegistry* sources = registry();
    if (sources == nullptr)
        return QStringLiteral("no Evolution Data Server");
    GError* error = nullptr;
    // The source takes this object's unique uid, so the destructor and setEnabled() can find it
    // again by that uid alone.
    ESource* source = e_source_new_with_uid(m_uid.toUtf8().constData(), nullptr, &error);
    if (source == nullptr)
        return takeMessage(error);
    e_source_set_display_name(source, m_title.toUtf8().constData());
    e_source_set_parent(source, "local-stub");
    e_source_backend_set_backend_name(
        static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR)), "local");
    // The list holds the only reference to the new source, and g_list_free_full drops it once the
    // registry has made its own source from it.
    GList* list = g_list_append(nullptr, source);
    const bool created = e_source_registry_create_sources_sync(sources, list, nullptr, &error);
    g_list_free_full(list, g_object_unref);
    if (!created)
        return QStringLiteral("create the calendar: ") + takeMessage(error);

    // The source is looked up again, and the client connects through the registry's own object for
    // it.
    ESource* registered = e_source_registry_ref_source(sources, m_uid.toUtf8().constData());
    if (registered == nullptr)
        return QStringLiteral("the registry does not list the new calendar");
    // The calendar factory learns of the new source from its own registry a moment later and
    // answers "No such source" until then; a busy machine can take seconds.
    EClient* client = nullptr;
    QString openError;
    // At most 100 attempts, with a 100 ms pause before each attempt after the first: about 9.9 s
    // of waiting in all. Only the last attempt's error is kept for the message.
    for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt) {
        if (attempt > 0)
            g_usleep(100 * 1000);
        client = e_cal_client_connect_sync(registered, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, -1, nullptr, &error);
        if (client == nullptr)
            openError = takeMessage(error);
    }
    g_object_unref(registered);
    if (client == nullptr)
        return QStringLiteral("open the calendar: ") + openError;
    QString failure;
    for (const QString& vevent : vevents) {
        // Each text is wrapped as given, so "SUMMARY:Standup\r\n" becomes
        // "BEGIN:VEVENT\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n". A text without a trailing CRLF runs
        // straight into END:VEVENT.
        const QByteArray text = QStringLiteral("BEGIN:VEVENT\r\n%1END:VEVENT\r\n").arg(vevent).toUtf8();
        ICalComponent* component = i_cal_component_new_from_string(text.constData());
        if (component == nullptr) {
            failure = QStringLiteral("unreadable event: ") + vevent;
            // The first unreadable or rejected event stops the loop, and the events added before
            // it stay in the calendar.
            break;
        }
        gchar* uid = nullptr;
        const bool added = e_cal_client_create_object_sync(E_CAL_CLIENT(client), component,
                                                           E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
        // The uid the server gives the event is not used, only freed.
        g_free(uid);
        g_object_unref(component);
        if (!added) {
            failure = QStringLiteral("add an event: ") + takeMessage(error);
            break;
        }
    }
    g_object_unref(client);
    return failure;
}

// Returns an empty string once the flag is written to the registry, else the reason. The calendar
// must already be registered, that is create() must have got past creating the source.
QString FixtureCalendar::setEnabled(bool enabled) {
    ESourceRegistry* sources = registry();
    if (sources == nullptr)
        return QStringLiteral("no Evolution Data Server");
    ESource* source = e_source_registry_ref_source(sources, m_uid.toUtf8().constData());
    if (source == nullptr)
        return QStringLiteral("no such calendar");
    e_source_set_enabled(source, enabled);
    GError* error = nullptr;
    const bool written = e_source_write_sync(source, nullptr, &error);
    g_object_unref(source);
    return written ? QString() : takeMessage(error);
}

} // namespace nolari::test::eds
