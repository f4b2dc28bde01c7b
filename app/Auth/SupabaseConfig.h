#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QIODevice;

namespace nolari {

struct SupabaseConfigReading;

// Where the hosted backend (authentication service and REST tables) is: its base address and its
// public key, read from the configuration file built into the application.
struct SupabaseConfig {
    // The base address; always an absolute "https" URL with a host.
    QUrl url;
    // The backend's public (anonymous) key; never empty.
    QString anonKey;

    // The file name of the configuration inside a bundle directory.
    static QString fileName() { return QStringLiteral("SupabaseConfig.plist"); }
    // The bundle built into the application: the resource root, holding ":/SupabaseConfig.plist"
    // when the build was given a configuration file.
    static QString mainBundle() { return QStringLiteral(":/"); }

    // The configuration in `directory`/SupabaseConfig.plist; nothing when the file is missing or
    // anything in it is wrong (never raises, reports nothing).
    static std::optional<SupabaseConfig> fromBundle(const QString& directory);
    // The same for an open device holding the file's content.
    static std::optional<SupabaseConfig> fromBundle(QIODevice& device);
    // The same, saying why a file gives no configuration. The build's check of the file it builds
    // in runs this very reading (app/Auth/HostedConfigCheck.cpp), so that it accepts exactly what
    // the application will.
    static SupabaseConfigReading read(QIODevice& device);

    // The base address joined with `path` ("auth/v1/token"), without a doubled "/" when the base
    // address ends in one.
    QUrl endpoint(const QString& path) const;

    bool operator==(const SupabaseConfig&) const = default;
};

// What reading a configuration file gave: the configuration, or why the file gives none (an
// English phrase for the build's messages, "has no text value for the key SUPABASE_URL"; the
// application itself never shows it).
struct SupabaseConfigReading {
    std::optional<SupabaseConfig> config;
    QString fault;
};

} // namespace nolari
