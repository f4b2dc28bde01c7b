#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace nolari {

// A "delay" lock on the computer's shutdown and sleep, taken from logind (org.freedesktop.login1)
// over the system bus while there is work that must be stored first. logind then waits for the
// lock to go (at most its InhibitDelayMaxSec) after announcing the shutdown or the sleep, which
// prepareForShutdown() and prepareForSleep() pass on. The lock is the file descriptor logind
// gives; closing it lets go.
//
// Without a system bus or logind nothing is held and nothing is reported: the computer then
// shuts down as it always would. Main thread only.
class ShutdownInhibitor : public QObject {
    Q_OBJECT

public:
    explicit ShutdownInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~ShutdownInhibitor() override;

    // Takes the lock (asynchronously) or lets it go at once; repeating a value does nothing.
    void setWanted(bool wanted);
    bool isWanted() const { return m_wanted; }
    // Whether logind's lock is held now.
    bool isHeld() const { return m_lock.isValid(); }

signals:
    // logind is about to shut the computer down, or to suspend it.
    void prepareForShutdown();
    void prepareForSleep();
    void heldChanged();

private slots:
    void onPrepareForShutdown(bool starting);
    void onPrepareForSleep(bool starting);

private:
    void request();
    void release();

    QDBusConnection m_bus;
    bool m_wanted = false;
    // Counts the requests sent, so a late answer to one that was withdrawn is dropped.
    quint64 m_generation = 0;
    bool m_pending = false;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace nolari
