// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/secret/KeychainSecrets.h"

#include "BusName.h"
#include "core/Secrets/KeychainError.h"
#include "platform/secret/SecretServiceStore.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

using namespace nolari;

namespace {

bool keyringOnBus() {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus != nullptr && test::busNameOwned(bus, "org.freedesktop.secrets");
}

// Every item with these two attributes, whatever wrote it, locked ones included.
int itemCount(const QString& service, const QString& account) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (secretService == nullptr) {
        ADD_FAILURE() << error->message;
        return -1;
    }
    QByteArray serviceText = service.toUtf8();
    QByteArray accountText = account.toUtf8();
    g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), serviceText.data());
    g_hash_table_insert(attributes, const_cast<char*>("account"), accountText.data());
    GList* items =
        secret_service_search_sync(secretService, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Adds an item with our attributes to the default collection without replacing one that is
// already there, as an older or foreign writer could have left.
void addDuplicate(const QString& service, const QString& account, const QByteArray& data) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(secretService, nullptr) << error->message;
    g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    QByteArray serviceText = service.toUtf8();
    QByteArray accountText = account.toUtf8();
    g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), serviceText.data());
    g_hash_table_insert(attributes, const_cast<char*>("account"), accountText.data());
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                        const_cast<char*>(SecretServiceStore::schemaName));
    g_autoptr(SecretValue) value = secret_value_new(data.constData(), data.size(), "text/plain");
    g_autoptr(SecretItem) item = secret_item_create_sync(collection, nullptr, attributes, "duplicate", value,
                                                         SECRET_ITEM_CREATE_NONE, nullptr, &error);
    ASSERT_NE(item, nullptr) << error->message;
}

// A service name of its own for each test, so that tests running side by side never meet.
QString freshService() {
    return QStringLiteral("nolari.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class KeychainSecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside scripts/with-test-services the session bus may be the user's own: its keyring is
        // left alone.
        if (qEnvironmentVariableIsSet("WTS_DIR") && keyringOnBus())
            return;
        const char* why = "GNOME Keyring is not running on the private test bus; run the tests through "
                          "scripts/with-test-services (scripts/test)";
        if (qgetenv("CI") == "true")
            FAIL() << why;
        GTEST_SKIP() << why;
    }
};

} // namespace

TEST_F(KeychainSecretsTest, ASecondSetReplacesTheValueAndLeavesOneItem) {
    KeychainSecrets secrets(freshService());
    EXPECT_EQ(secrets.get(SecretKey::deepgram), std::nullopt);

    secrets.set(QStringLiteral("dg-first"), SecretKey::deepgram);
    EXPECT_EQ(secrets.get(SecretKey::deepgram), QStringLiteral("dg-first"));
    EXPECT_EQ(itemCount(secrets.service(), QStringLiteral("deepgram")), 1);

    secrets.set(QStringLiteral("dg-second"), SecretKey::deepgram);
    EXPECT_EQ(secrets.get(SecretKey::deepgram), QStringLiteral("dg-second"));
    EXPECT_EQ(itemCount(secrets.service(), QStringLiteral("deepgram")), 1);

    // The other keys are still unset, and a fresh store reads what the first one wrote.
    EXPECT_EQ(secrets.get(SecretKey::anthropic), std::nullopt);
    EXPECT_EQ(secrets.get(SecretKey::syncDEK), std::nullopt);
    EXPECT_EQ(KeychainSecrets(secrets.service()).get(SecretKey::deepgram), QStringLiteral("dg-second"));
}

TEST_F(KeychainSecretsTest, SetRemovesEveryEarlierItemOfTheKey) {
    KeychainSecrets secrets(freshService());
    const QString account = QStringLiteral("syncDEK");
    addDuplicate(secrets.service(), account, "old-1");
    addDuplicate(secrets.service(), account, "old-2");
    ASSERT_EQ(itemCount(secrets.service(), account), 2);

    secrets.set(QStringLiteral("new"), SecretKey::syncDEK);
    EXPECT_EQ(itemCount(secrets.service(), account), 1);
    EXPECT_EQ(secrets.get(SecretKey::syncDEK), QStringLiteral("new"));
}

// A store that fails (here into a collection that does not exist, as a dismissed unlock prompt or
// a service error would) leaves the earlier value in place.
TEST_F(KeychainSecretsTest, AFailedSetKeepsTheEarlierValue) {
    const QString service = freshService();
    KeychainSecrets secrets(service);
    secrets.set(QStringLiteral("dg-old"), SecretKey::deepgram);
    KeychainSecrets failing(service, "/org/freedesktop/secrets/collection/nolari_assente");

    EXPECT_THROW(failing.set(QStringLiteral("dg-new"), SecretKey::deepgram), KeychainError);
    EXPECT_EQ(secrets.get(SecretKey::deepgram), QStringLiteral("dg-old"));
    EXPECT_EQ(itemCount(service, QStringLiteral("deepgram")), 1);
}

TEST_F(KeychainSecretsTest, ValuesComeBackUnchanged) {
    const QString values[] = {QStringLiteral("è"),
                              QString(),
                              QStringLiteral("sk-ant-api03-\u00e8\u4e2d\U0001F511 con spazi\t\n"),
                              QStringLiteral("\uFEFFwith a leading byte order mark"),
                              QString::fromUtf16(u"a\0b", 3),
                              QString(4096, u'x'),
                              QStringLiteral("q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c=")};
    KeychainSecrets secrets(freshService());
    for (const QString& value : values) {
        SCOPED_TRACE(value.left(40).toStdString());
        secrets.set(value, SecretKey::syncDEK);
        const std::optional<QString> read = secrets.get(SecretKey::syncDEK);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
        EXPECT_EQ(read->size(), value.size());
    }
    EXPECT_EQ(itemCount(secrets.service(), QStringLiteral("syncDEK")), 1);
}

TEST_F(KeychainSecretsTest, TwoServicesKeepSeparateValues) {
    KeychainSecrets first(freshService());
    KeychainSecrets second(freshService());
    first.set(QStringLiteral("first key"), SecretKey::anthropic);
    second.set(QStringLiteral("second key"), SecretKey::anthropic);
    second.set(QStringLiteral("second key, again"), SecretKey::anthropic);

    EXPECT_EQ(first.get(SecretKey::anthropic), QStringLiteral("first key"));
    EXPECT_EQ(second.get(SecretKey::anthropic), QStringLiteral("second key, again"));
    EXPECT_EQ(itemCount(first.service(), QStringLiteral("anthropic")), 1);
    EXPECT_EQ(itemCount(second.service(), QStringLiteral("anthropic")), 1);
}

TEST_F(KeychainSecretsTest, BytesThatAreNotUtf8ReadAsNothing) {
    const QByteArray invalid[] = {
        QByteArray("\xff"),
        QByteArray("abc\xc3"),         // cut in the middle of a character
        QByteArray("\xc0\xaf"),        // overlong
        QByteArray("\xed\xa0\x80"),    // a surrogate
        QByteArray("\xf4\x90\x80\x80") // beyond U+10FFFF
    };
    const QString service = freshService();
    SecretServiceStore items(service);
    KeychainSecrets secrets(service);
    for (const QByteArray& bytes : invalid) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        ASSERT_EQ(items.replace(QStringLiteral("anthropic"), bytes), 0);
        ASSERT_EQ(items.find(QStringLiteral("anthropic")), bytes);
        EXPECT_EQ(secrets.get(SecretKey::anthropic), std::nullopt);
    }
    // The same path gives the text for bytes that are UTF-8.
    ASSERT_EQ(items.replace(QStringLiteral("anthropic"), QByteArray("\xc3\xa8")), 0);
    EXPECT_EQ(secrets.get(SecretKey::anthropic), QStringLiteral("è"));
}
