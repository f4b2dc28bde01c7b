/*
 * Serves the portal Settings interface's Read method from a table in memory, on a session-bus
 * connection of its own. The constructor connects, exports this object's slots, then queues for
 * the portal's service name and waits up to 60 s to own it. isRegistered() reports whether that
 * worked. Read builds its reply with answer() and either sends it at once or, while replies are
 * held, keeps it for releaseReplies(). changeSetting() updates the table and broadcasts
 * SettingChanged for the new value.
 */
#include "support/FakeDesktopPortal.h"

#include <QAtomicInt>
#include <QDBusConnectionInterface>
#include <QTest>

namespace nolari::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Each object gets its own connection name, such as nolari-fake-portal-0 and then -1, because
// connectToBus with a name already in use returns that same connection.
QString nextConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("nolari-fake-portal-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

FakeDesktopPortal::FakeDesktopPortal(QObject* parent)
    : QObject(parent), m_connectionName(nextConnectionName()),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)) {
    // On any failure here, m_registered stays false.
    if (!m_connection.isConnected() ||
        !m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots))
        return;
    // Test processes share the bus and run in parallel: queue for the name and wait for it, so
    // that only one fake answers at a time and each test talks to its own.
    QDBusConnectionInterface* bus = m_connection.interface();
    const auto queued = bus->registerService(kService, QDBusConnectionInterface::QueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
    if (!queued.isValid())
        return;
    m_registered = QTest::qWaitFor(
        [&] { return bus->serviceOwner(kService).value() == m_connection.baseService(); }, 60000);
}

FakeDesktopPortal::~FakeDesktopPortal() {
    if (m_connection.isConnected()) {
        // Giving up the name lets the next queued test process own it.
        m_connection.unregisterService(kService);
        m_connection.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeDesktopPortal::setValue(const QString& nameSpace, const QString& key, const QVariant& value) {
    m_values.insert({nameSpace, key}, value);
}

void FakeDesktopPortal::changeSetting(const QString& nameSpace, const QString& key, const QVariant& value) {
    setValue(nameSpace, key, value);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    m_connection.send(signal);
}

void FakeDesktopPortal::releaseReplies() {
    m_holding = false;
    // The list is swapped out before sending, so held replies go in the order the calls arrived,
    // and the list starts empty for the next hold.
    const QList<QDBusMessage> held = std::exchange(m_held, {});
    for (const QDBusMessage& reply : held)
        m_connection.send(reply);
}

QDBusVariant FakeDesktopPortal::Read(const QString& nameSpace, const QString& key) {
    // With a delayed reply, the value returned below is not sent. The reply is built now from the
    // current table, which is why a held reply keeps the value the key had when it was asked for.
    setDelayedReply(true);
    const QDBusMessage reply = answer(message(), nameSpace, key);
    if (m_holding)
        m_held.append(reply);
    else
        m_connection.send(reply);
    return {};
}

QDBusMessage FakeDesktopPortal::answer(const QDBusMessage& call, const QString& nameSpace,
                                       const QString& key) const {
    const auto found = m_values.constFind({nameSpace, key});
    if (found == m_values.cend())
        return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                     QStringLiteral("Requested setting not found"));
    // The portal's Read answers a variant that holds the setting's variant.
    const QDBusVariant inner(*found);
    // For example, a stored uint 1 is answered as variant(variant(uint 1)).
    return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner))));
}

} // namespace nolari::test
