// The configure step's check of the hosted configuration (app/Auth/HostedConfig.cmake) and the
// application's reader give the same verdict on every kind of file: a file the check lets into
// the build is one the application uses, and a file the application would refuse stops the build.
#include "Auth/SupabaseConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// A URL and key that pass on their own; the cases below vary the file's layout or one value around
// them.
const QByteArray goodUrl = "https://abcd.example.co";
const QByteArray goodKey = "eyJhbGciOiJIUzI1NiJ9.anon";

// Wraps a dict body in the XML declaration, DOCTYPE and plist element. The "bare dict root" case
// leaves the wrapper out to show it is not required.
QByteArray plist(const QByteArray& dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dictBody + "</dict>\n</plist>\n";
}

QByteArray entry(const QByteArray& key, const QByteArray& value) {
    return "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
}

QByteArray entries(const QByteArray& url, const QByteArray& key) {
    return entry("SUPABASE_URL", url) + entry("SUPABASE_ANON_KEY", key);
}

// Every case is written in turn to the same path in one temporary directory.
struct FileCase {
    const char* name;
    QByteArray content;
    bool serves; // the application has a hosted backend with this file
};

// When a key appears twice, the later entry decides: a blank later value refuses the file, a good
// one accepts it. Entries inside comments or nested dicts do not count.
const FileCase fileCases[] = {
    {"plain", plist(entries(goodUrl, goodKey)), true},
    {"values padded with blanks and line breaks",
     plist(entries("\n  " + goodUrl + " \t", " " + goodKey + "\n")), true},
    {"value in a CDATA section", plist(entries("<![CDATA[" + goodUrl + "]]>", goodKey)), true},
    {"other entries beside",
     plist("  <key>Other</key>\n  <array><string>x</string></array>\n" + entries(goodUrl, goodKey)), true},
    {"bare dict root", "<dict>" + entries(goodUrl, goodKey) + "</dict>", true},
    {"comment between key and value",
     plist("  <key>SUPABASE_URL</key><!-- project -->\n  <string>" + goodUrl + "</string>\n" +
           entry("SUPABASE_ANON_KEY", goodKey)),
     true},
    {"port in range", plist(entries(goodUrl + ":8443", goodKey)), true},
    {"key twice, the later one good", plist(entry("SUPABASE_URL", " ") + entries(goodUrl, goodKey)), true},
    {"port 99999", plist(entries(goodUrl + ":99999", goodKey)), false},
    {"space in the host", plist(entries("https://abcd example.co", goodKey)), false},
    {"percent-encoded host", plist(entries("https://%41bcd.example.co", goodKey)), false},
    {"line break inside the address", plist(entries("https://abcd.exa\nmple.co", goodKey)), false},
    {"no host", plist(entries("https://:443/rest", goodKey)), false},
    {"invalid escape in the path", plist(entries(goodUrl + "/%zz", goodKey)), false},
    {"key only inside a comment",
     plist("  <!-- " + entry("SUPABASE_URL", goodUrl) + " -->\n" + entry("SUPABASE_ANON_KEY", goodKey)),
     false},
    {"key only inside a nested dict",
     plist("  <key>nested</key>\n  <dict>\n" + entry("SUPABASE_URL", goodUrl) + "  </dict>\n" +
           entry("SUPABASE_ANON_KEY", goodKey)),
     false},
    {"key twice, the later one blank", plist(entries(goodUrl, goodKey) + entry("SUPABASE_URL", "  ")), false},
    {"key name padded", plist(entry(" SUPABASE_URL ", goodUrl) + entry("SUPABASE_ANON_KEY", goodKey)), false},
    {"element left open", plist(entries(goodUrl, goodKey) + "  <key>Extra</key>\n  <string>x\n"), false},
    {"http", plist(entries("http://abcd.example.co", goodKey)), false},
    {"placeholder key", plist(entries(goodUrl, "YOUR-ANON-KEY")), false},
    {"number instead of text",
     plist(entry("SUPABASE_URL", goodUrl) + "  <key>SUPABASE_ANON_KEY</key><integer>5</integer>\n"), false},
};

// The check as the configure step runs it on `path`: its exit status and what it printed.
std::pair<bool, QString> configureCheck(const QString& path) {
    // Runs cmake in script mode (-P) on HostedConfig.cmake. The file path and the reader tool are
    // passed as -D definitions, as the configure step does.
    QProcess cmake;
    cmake.start(QStringLiteral(NOLARI_CMAKE_COMMAND),
                {QStringLiteral("-DNOLARI_HOSTED_CONFIG=") + path,
                 QStringLiteral("-DNOLARI_HOSTED_CONFIG_TOOL=" NOLARI_HOSTED_CONFIG_TOOL),
                 QStringLiteral("-P"), QStringLiteral(NOLARI_SOURCE_DIR "/app/Auth/HostedConfig.cmake")});
    // A run that does not finish within 60 s counts as a refusal with its own message, so the
    // agreement check reports the hang.
    if (!cmake.waitForFinished(60000))
        return {false, QStringLiteral("cmake did not finish")};
    // Only stderr is kept, with its whitespace collapsed, so line wrapping in cmake's message
    // cannot split the text that contains() looks for.
    const QString output = QString::fromUtf8(cmake.readAllStandardError()).simplified();
    // Accepted only on a normal exit with code 0; a crash counts as a refusal.
    return {cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, output};
}

} // namespace

TEST(HostedConfigAgreement, TheBuildsCheckAndTheApplicationAgree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.name);
        // Opening with Truncate overwrites the previous case's file at the same path. fromBundle
        // is given the directory, not the file.
        const QString path = dir.filePath(QStringLiteral("SupabaseConfig.plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.content), c.content.size());
        file.close();

        const bool read = SupabaseConfig::fromBundle(dir.path()).has_value();
        const auto [checked, message] = configureCheck(path);
        EXPECT_EQ(read, c.serves);
        // Compared with the application's verdict rather than with c.serves. A disagreement is
        // then reported even in a case where the application itself is wrong.
        EXPECT_EQ(checked, read) << message.toStdString();
        // A refusal must name the file, prefixed by the variable's name.
        if (!checked) {
            EXPECT_TRUE(message.contains(QStringLiteral("NOLARI_HOSTED_CONFIG: ") + path))
                << message.toStdString();
        }
    }
}

// The configure step itself builds the reader and stops on a file the application would refuse,
// naming the file and its fault.
TEST(HostedConfigAgreement, TheConfigureStepStopsOnAFileThatCannotServe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SupabaseConfig.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The port 99999 case, which the first test shows the application refuses.
    file.write(plist(entries(goodUrl + ":99999", goodKey)));
    file.close();
    // A project whose configure step checks the file as the application's does.
    QDir(dir.path()).mkdir(QStringLiteral("project"));
    QFile project(dir.filePath(QStringLiteral("project/CMakeLists.txt")));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    // This project builds the reader itself through nolari_build_hosted_config_reader and hands it
    // to nolari_check_hosted_config. The first test, by contrast, receives the reader ready-made
    // through NOLARI_HOSTED_CONFIG_TOOL.
    project.write("cmake_minimum_required(VERSION 3.25)\n"
                  "project(HostedConfigCheck LANGUAGES CXX)\n"
                  "find_package(Qt6 REQUIRED COMPONENTS Core)\n"
                  "find_package(ICU REQUIRED COMPONENTS uc)\n"
                  "include(\"${NOLARI_SOURCE_DIR}/app/Auth/HostedConfigReader.cmake\")\n"
                  "nolari_build_hosted_config_reader(reader)\n"
                  "nolari_check_hosted_config(\"${NOLARI_HOSTED_CONFIG}\" \"${reader}\")\n");
    project.close();
    QProcess cmake;
    // Configure only (-S and -B), with no build step, so the failure has to come from the
    // configure step.
    cmake.start(QStringLiteral(NOLARI_CMAKE_COMMAND),
                {QStringLiteral("-S"), dir.filePath(QStringLiteral("project")), QStringLiteral("-B"),
                 dir.filePath(QStringLiteral("build")),
                 QStringLiteral("-DNOLARI_SOURCE_DIR=" NOLARI_SOURCE_DIR),
                 QStringLiteral("-DNOLARI_HOSTED_CONFIG=") + path});
    // 240 s, because compiling the reader happens inside this configure run.
    ASSERT_TRUE(cmake.waitForFinished(240000));
    const QString output = QString::fromUtf8(cmake.readAllStandardError()).simplified();
    EXPECT_NE(cmake.exitCode(), 0);
    // An out-of-range port is reported as an address without a host.
    EXPECT_TRUE(output.contains(QStringLiteral("NOLARI_HOSTED_CONFIG: ") + path +
                                QStringLiteral(" has a SUPABASE_URL that is not an address with a host")))
        << output.toStdString();
}
