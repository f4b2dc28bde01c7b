#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace nolari::test {

// A session bus of a test's own, run by dbus-daemon from a temporary folder. It starts no service
// on demand, except those whose .service files a test drops into servicesFolder().
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon and waits for its address; false when it cannot.
    bool start();

    const QString& address() const { return m_address; }
    QString folder() const { return m_dir.path(); }
    QString servicesFolder() const;

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/nolari-bus-XXXXXX")};
    QProcess m_daemon;
    QString m_address;
};

} // namespace nolari::test
