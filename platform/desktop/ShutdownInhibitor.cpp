/*
 * Holds a logind delay lock on shutdown and sleep while it is wanted, and passes on logind's
 * announcements that either is starting. setWanted() drives request() and release(). m_pending
 * keeps at most one Inhibit call in flight, and m_generation drops a reply that arrives after a
 * release.
 */
#include "platform/desktop/ShutdownInhibitor.h"

#include "core/Text/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace nolari {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

ShutdownInhibitor::ShutdownInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // Without a connected bus no signal is hooked, and request() returns early, so nothing is ever
    // held.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                  SLOT(onPrepareForShutdown(bool)));
    m_bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
}

ShutdownInhibitor::~ShutdownInhibitor() = default;

void ShutdownInhibitor::setWanted(bool wanted) {
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (wanted)
        request();
    else
        release();
}

void ShutdownInhibitor::request() {
    // When a call is already pending, no second one is sent; the reply handler sends again if the
    // lock is still wanted.
    if (!m_bus.isConnected() || m_pending || isHeld())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Nolari")
         << QStringLiteral("Salvataggio della call in corso") << QStringLiteral("delay");
    m_pending = true;
    // Example: request 1 is sent, release() raises the generation to 2, and setWanted(true) then
    // finds a call pending. The reply to 1 mismatches and is dropped, and request() sends a new
    // call.
    const quint64 generation = ++m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                m_pending = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                if (reply.isError()) {
                    // No logind on this system (or it refused): nothing to hold.
                    return;
                }
                if (generation != m_generation || !m_wanted) {
                    // Withdrawn meanwhile: the descriptor in the reply closes with it.
                    if (m_wanted)
                        request();
                    return;
                }
                m_lock = reply.value();
                emit heldChanged();
            });
}

void ShutdownInhibitor::release() {
    // The generation is raised even when nothing is held, so a reply still pending is dropped.
    ++m_generation;
    if (!isHeld())
        return;
    m_lock = QDBusUnixFileDescriptor();
    emit heldChanged();
}

// Only the `true` announcement is passed on; `false` is ignored.
void ShutdownInhibitor::onPrepareForShutdown(bool starting) {
    if (starting)
        emit prepareForShutdown();
}

void ShutdownInhibitor::onPrepareForSleep(bool starting) {
    if (starting)
        emit prepareForSleep();
}

} // namespace nolari
