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

// Deletes every item with these attributes except one that holds `data`. Failures are ignored:
// the new data is stored already.
void removeOthers(GHashTable* attributes, const QByteArray& data) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr)
        return;
    GList* items = secret_service_search_sync(
        service, schema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    bool kept = false;
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        g_autoptr(SecretValue) secret = secret_item_get_secret(item);
        gsize length = 0;
        const gchar* bytes = secret != nullptr ? secret_value_get(secret, &length) : nullptr;
        const bool same = bytes != nullptr && QByteArray(bytes, qsizetype(length)) == data;
        if (same && !kept) {
            kept = true;
            continue;
        }
        secret_item_delete_sync(item, nullptr, nullptr);
    }
    g_list_free_full(items, g_object_unref);
}

} // namespace

SecretServiceStore::SecretServiceStore(QString service, QByteArray collection)
    : m_service(std::move(service)), m_collection(std::move(collection)) {}

qint32 SecretServiceStore::replace(const QString& account, const QByteArray& data) const {
    g_autoptr(GError) error = nullptr;
    if (!serviceAnswers(&error))
        return failureStatus(error);
    const Attributes attributes(m_service, account);
    // Stored first: clearing first would lose the earlier item whenever the store fails (an unlock
    // prompt dismissed, a service error).
    // The Secret Service wants a label; nothing reads it back.
    const QByteArray label = (m_service + u'/' + account).toUtf8();
    const char* collection = m_collection.isEmpty() ? SECRET_COLLECTION_DEFAULT : m_collection.constData();
    g_autoptr(SecretValue) value = secret_value_new(data.constData(), data.size(), "text/plain");
    if (!secret_password_storev_binary_sync(schema(), attributes.table, collection, label.constData(), value,
                                            nullptr, &error))
        return failureStatus(error);
    removeOthers(attributes.table, data);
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
