/*
 * Writes a session-bus configuration into its temporary folder, then runs dbus-daemon in the
 * foreground and reads the address it prints as its first line of output. address() stays empty
 * until start() succeeds. The destructor stops the daemon before the temporary folder is removed
 * with its members.
 */
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>

namespace nolari::test {

PrivateBus::~PrivateBus() {
    m_daemon.terminate();
    // Waits at most five seconds for the daemon to exit.
    m_daemon.waitForFinished(5000);
}

QString PrivateBus::servicesFolder() const {
    return m_dir.filePath(QStringLiteral("services"));
}

bool PrivateBus::start() {
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // If the configuration cannot be written, start() fails before any daemon is started.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The listening socket and the service folder both lie inside the temporary folder, so each
    // bus is separate from the desktop's and from other tests'.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                              "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                              "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_dir.filePath(QStringLiteral("bus")), servicesFolder())
                   .toUtf8());
    file.close();
    // Created before the daemon starts, since the configuration names it as its service folder.
    QDir(m_dir.path()).mkdir(QStringLiteral("services"));
    // The daemon's errors go to the test output, while stdout stays readable for the address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --nofork keeps the daemon as this QProcess's child, so it can be terminated.
    // --print-address=1 writes the address to stdout.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // Waits for a complete line; fails if no data arrives within five seconds, for example when
    // the daemon exits.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(5000))
            return false;
    }
    // Trimmed to drop the newline; an empty line counts as failure.
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

} // namespace nolari::test
