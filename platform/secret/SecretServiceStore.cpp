// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/secret/SecretServiceStore.h"

#include <libsecret/secret.h>

namespace nolari {

namespace {

// How long the Secret Service may take to answer a ping, its start on demand included.
constexpr int pingTimeoutMs = 2000;

const char* const defaultBusName = "org.freedesktop.secrets";
const char* const servicePath = "/org/freedesktop/secrets";

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = SecretServiceStore::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// The status of a failed call: the error's code, or -1 when there is no code to tell, so that a
// failure never reads as 0.
qint32 failureStatus(const GError* error) {
    return error != nullptr && error->code != 0 ? error->code : -1;
}

// Whether the Secret Service answers on the session bus within the ping timeout. The bus name
// is the one libsecret itself talks to.
bool serviceAnswers(GError** error) {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (bus == nullptr)
        return false;
    const char* name = g_getenv("SECRET_SERVICE_BUS_NAME");
    if (name == nullptr)
        name = defaultBusName;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, name, servicePath, "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, pingTimeoutMs, nullptr, error);
    return reply != nullptr;
}

// The attributes of one item. The table borrows the texts, which must outlive it.
struct Attributes {
    Attributes(const QString& service, const QString& account)
        : serviceText(service.toUtf8()), accountText(account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"), serviceText.data());
        g_hash_table_insert(table, const_cast<char*>("account"), accountText.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    QByteArray serviceText;
    QByteArray accountText;
    GHashTable* table;
};

// How many items of any collection carry these attributes and our schema, asked of the Secret
// Service directly (libsecret's item objects are not made for it); nothing when it cannot tell.
std::optional<int> itemCount(const QString& service, const QString& account) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr)
        return std::nullopt;
    const char* name = g_getenv("SECRET_SERVICE_BUS_NAME");
    if (name == nullptr)
        name = defaultBusName;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", serviceText.constData());
    g_variant_builder_add(&attributes, "{ss}", "account", accountText.constData());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", SecretServiceStore::schemaName);
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, name, servicePath, "org.freedesktop.Secret.Service", "SearchItems",
                                    g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                    G_DBUS_CALL_FLAGS_NONE, pingTimeoutMs, nullptr, &error);
    if (reply == nullptr)
        return std::nullopt;
    g_autoptr(GVariant) unlocked = g_variant_get_child_value(reply, 0);
    g_autoptr(GVariant) locked = g_variant_get_child_value(reply, 1);
    return int(g_variant_n_children(unlocked) + g_variant_n_children(locked));
}

} // namespace

SecretServiceStore::SecretServiceStore(QString service, QByteArray collection)
    : m_service(std::move(service)), m_collection(std::move(collection)) {}

qint32 SecretServiceStore::replace(const QString& account, const QByteArray& data) const {
    g_autoptr(GError) error = nullptr;
    if (!serviceAnswers(&error))
        return failureStatus(error);
    const Attributes attributes(m_service, account);
    // Stored in place of the one item there is: clearing first would lose it whenever the store
    // fails (an unlock prompt dismissed, a service error). Only when an older or foreign writer
    // left several items are they all cleared first, so that exactly one remains.
    const std::optional<int> items = itemCount(m_service, account);
    if (items && *items > 1)
        secret_password_clearv_sync(schema(), attributes.table, nullptr, nullptr);
    // The Secret Service wants a label; nothing reads it back.
    const QByteArray label = (m_service + u'/' + account).toUtf8();
    const char* collection = m_collection.isEmpty() ? SECRET_COLLECTION_DEFAULT : m_collection.constData();
    g_autoptr(SecretValue) value = secret_value_new(data.constData(), data.size(), "text/plain");
    if (!secret_password_storev_binary_sync(schema(), attributes.table, collection, label.constData(), value,
                                            nullptr, &error))
        return failureStatus(error);
    return 0;
}

bool SecretServiceStore::remove(const QString& account) const {
    g_autoptr(GError) error = nullptr;
    if (!serviceAnswers(&error))
        return false;
    const Attributes attributes(m_service, account);
    // False with no error means there was nothing to delete.
    secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
    return error == nullptr;
}

std::optional<QByteArray> SecretServiceStore::find(const QString& account) const {
    g_autoptr(GError) error = nullptr;
    if (!serviceAnswers(&error))
        return std::nullopt;
    const Attributes attributes(m_service, account);
    g_autoptr(SecretValue) value =
        secret_password_lookupv_binary_sync(schema(), attributes.table, nullptr, &error);
    if (value == nullptr)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    return QByteArray(bytes, static_cast<qsizetype>(length));
}

} // namespace nolari
