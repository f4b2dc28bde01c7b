/*
 * Tests how a Supabase URL and anon key are read from a property-list file in a bundle directory
 * or from an open device, how endpoints are joined onto the base URL, and how the shared hosted
 * client is built from that file. The table test writes each case's bytes into a temporary
 * directory, reads them back with fromBundle, and for accepted cases reads the same bytes again
 * through a QBuffer, which must give an equal result. The shared-client fixture resets the factory
 * and points it at its own directory before each test, then resets it and restores the main bundle
 * afterwards, so no cached client passes from one test to the next.
 */
#include "Auth/SupabaseConfig.h"

#include "Auth/HostedClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Wraps the given entries in an XML plist header with a dict root, so each case only has to spell
// out its key/value pairs.
QByteArray plist(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           entries + "</dict></plist>\n";
}

// Inserts the URL and key verbatim, with no escaping or trimming, so any padding in a case reaches
// the parser unchanged.
QByteArray entries(const QByteArray& url, const QByteArray& key) {
    return "<key>SUPABASE_URL</key><string>" + url + "</string><key>SUPABASE_ANON_KEY</key><string>" + key +
           "</string>";
}

// The name also becomes the gtest parameter name through the lambda at the end of the
// instantiation, so it must be a valid test-name identifier.
struct ConfigCase {
    const char* name;
    QByteArray file;                                     // empty: no file at all
    // nullopt means the input must be rejected.
    std::optional<std::pair<QString, QString>> expected; // url, key
};

class SupabaseConfigTable : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(SupabaseConfigTable, ReadsOnlyAValidConfiguration) {
    const ConfigCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty byte array writes no file at all, which is how the missingFile case is expressed;
    // an existing but empty file cannot be expressed in this table.
    if (!c.file.isEmpty()) {
        QFile file(QDir(dir.path()).filePath(SupabaseConfig::fileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
    }
    const std::optional<SupabaseConfig> config = SupabaseConfig::fromBundle(dir.path());
    if (!c.expected) {
        // gtest builds the streamed message only when the expectation fails, that is when a config
        // was returned, so config-> only runs on an engaged optional.
        EXPECT_FALSE(config.has_value()) << config->url.toString().toStdString();
        return;
    }
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->url, QUrl(c.expected->first));
    EXPECT_EQ(config->anonKey, c.expected->second);

    // The same file through a device.
    QBuffer buffer;
    // Only accepted cases get here, so missingFile never reaches the device read.
    buffer.setData(c.file);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Both reads must produce equal configurations, which relies on SupabaseConfig comparing by
    // value.
    EXPECT_EQ(SupabaseConfig::fromBundle(buffer), config);
}

// The one result that every accepted case except the lowercase placeholder must produce; "padded"
// shows that spaces, tabs and newlines around both values are trimmed away.
const std::pair<QString, QString> valid{QStringLiteral("https://abc.example.co"), QStringLiteral("anon.key")};

// The rejected cases show the rules: the scheme must be exactly lowercase https ("http" and
// "HTTPS" both fail), a host is required, the uppercase YOUR- placeholders are refused while the
// lowercase spelling counts as a real value, both values must be strings, the root must be a dict,
// a document cut off after 120 bytes fails, and binary-format input is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, SupabaseConfigTable,
    ::testing::Values(
        ConfigCase{"valid", plist(entries("https://abc.example.co", "anon.key")), valid},
        ConfigCase{"padded", plist(entries(" \n\thttps://abc.example.co \n", "\n anon.key\t ")), valid},
        ConfigCase{"extraEntriesIgnored",
                   plist("<key>OTHER</key><integer>3</integer>" +
                         entries("https://abc.example.co", "anon.key") +
                         "<key>LIST</key><array><string>x</string></array>"),
                   valid},
        ConfigCase{"bareDictRoot",
                   "<?xml version=\"1.0\"?><dict>" + entries("https://abc.example.co", "anon.key") +
                       "</dict>",
                   valid},
        ConfigCase{"blankUrl", plist(entries(" \n ", "anon.key")), std::nullopt},
        ConfigCase{"blankKey", plist(entries("https://abc.example.co", "\t")), std::nullopt},
        ConfigCase{"http", plist(entries("http://abc.example.co", "anon.key")), std::nullopt},
        ConfigCase{"capitalScheme", plist(entries("HTTPS://abc.example.co", "anon.key")), std::nullopt},
        ConfigCase{"notAUrl", plist(entries("https://exa mple.co/%zz", "anon.key")), std::nullopt},
        ConfigCase{"noHost", plist(entries("https:/just-a-path", "anon.key")), std::nullopt},
        ConfigCase{"placeholderUrl", plist(entries("https://YOUR-PROJECT.example.co", "anon.key")),
                   std::nullopt},
        ConfigCase{"placeholderKey", plist(entries("https://abc.example.co", "key-YOUR-ANON-KEY")),
                   std::nullopt},
        ConfigCase{
            "placeholderLowerCaseIsAValue", plist(entries("https://your-project.example.co", "anon.key")),
            std::make_pair(QStringLiteral("https://your-project.example.co"), QStringLiteral("anon.key"))},
        ConfigCase{"integerValues",
                   plist("<key>SUPABASE_URL</key><integer>1</integer><key>SUPABASE_ANON_KEY</key><integer>2</"
                         "integer>"),
                   std::nullopt},
        ConfigCase{"integerKeyOnly",
                   plist("<key>SUPABASE_URL</key><string>https://abc.example.co</string>"
                         "<key>SUPABASE_ANON_KEY</key><integer>2</integer>"),
                   std::nullopt},
        ConfigCase{"missingKey", plist("<key>SUPABASE_URL</key><string>https://abc.example.co</string>"),
                   std::nullopt},
        ConfigCase{"rootIsArray", "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>",
                   std::nullopt},
        ConfigCase{"unparsable", plist(entries("https://abc.example.co", "anon.key")).left(120),
                   std::nullopt},
        ConfigCase{"binaryPlist", QByteArray("bplist00\xd1\x01\x02", 11), std::nullopt},
        ConfigCase{"missingFile", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// A trailing slash on the base and a leading slash on the path yield a single slash, and a base
// path such as /base/ is kept in front of the joined path.
TEST(SupabaseConfig, EndpointJoinsWithoutADoubledSlash) {
    const SupabaseConfig plain{QUrl(QStringLiteral("https://abc.example.co")), QStringLiteral("k")};
    const SupabaseConfig slashed{QUrl(QStringLiteral("https://abc.example.co/")), QStringLiteral("k")};
    const SupabaseConfig withPath{QUrl(QStringLiteral("https://abc.example.co/base/")), QStringLiteral("k")};
    EXPECT_EQ(plain.endpoint(QStringLiteral("auth/v1/token")).toString(),
              QStringLiteral("https://abc.example.co/auth/v1/token"));
    EXPECT_EQ(slashed.endpoint(QStringLiteral("/auth/v1/token")).toString(),
              QStringLiteral("https://abc.example.co/auth/v1/token"));
    EXPECT_EQ(withPath.endpoint(QStringLiteral("rest/v1/sync_notes")).toString(),
              QStringLiteral("https://abc.example.co/base/rest/v1/sync_notes"));
}

// Reads through SupabaseClientFactory::shared() from a private temporary bundle directory.
class SharedClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Resetting before redirecting the bundle keeps a client cached by an earlier test from
        // answering here.
        SupabaseClientFactory::resetForTesting();
        SupabaseClientFactory::setBundleForTesting(m_dir.path());
    }
    void TearDown() override {
        SupabaseClientFactory::resetForTesting();
        // Later tests in the same binary then see the factory as it normally is.
        SupabaseClientFactory::setBundleForTesting(SupabaseConfig::mainBundle());
    }
    void writeConfig(const QByteArray& content) {
        QFile file(QDir(m_dir.path()).filePath(SupabaseConfig::fileName()));
        // Truncate ensures that a shorter rewrite leaves no tail of the earlier, longer content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir m_dir;
};

// A missing or rejected file caches nothing: the first two calls return nullptr, and the third
// call reads the newly written valid file.
TEST_F(SharedClientTest, WithoutConfigurationEveryCallReadsAgain) {
    EXPECT_EQ(SupabaseClientFactory::shared(), nullptr);
    writeConfig(plist(entries("https://YOUR-PROJECT.example.co", "anon.key")));
    EXPECT_EQ(SupabaseClientFactory::shared(), nullptr);
    // A valid file written later is found by the next call.
    writeConfig(plist(entries("https://abc.example.co", "anon.key")));
    HostedClient* client = SupabaseClientFactory::shared();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->config().url, QUrl(QStringLiteral("https://abc.example.co")));
}

// Once built, the client is cached: deleting the file does not change the pointer that later calls
// return.
TEST_F(SharedClientTest, AfterSuccessTheSameClientEveryTime) {
    writeConfig(plist(entries("https://abc.example.co", "anon.key")));
    HostedClient* first = SupabaseClientFactory::shared();
    ASSERT_NE(first, nullptr);
    // The file is not read again once a client exists.
    QFile::remove(QDir(m_dir.path()).filePath(SupabaseConfig::fileName()));
    EXPECT_EQ(SupabaseClientFactory::shared(), first);
    EXPECT_EQ(SupabaseClientFactory::shared(), first);
}

} // namespace
