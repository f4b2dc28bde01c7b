#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>

namespace nolari::test {

// A stand-in for the desktop portal's settings interface on the tests' session bus: it owns
// org.freedesktop.portal.Desktop on a connection of its own and answers Read the way the real
// portal does (the value wrapped in two variants; NotFound for a missing key).
class FakeDesktopPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeDesktopPortal(QObject* parent = nullptr);
    ~FakeDesktopPortal() override;

    // True when the service name and the object are registered.
    bool isRegistered() const { return m_registered; }

    void setValue(const QString& nameSpace, const QString& key, const QVariant& value);
    // Sets the value and emits SettingChanged for it.
    void changeSetting(const QString& nameSpace, const QString& key, const QVariant& value);

    // While held, Read calls are answered only by releaseReplies(), with the value each key had
    // when it was asked for.
    void holdReplies() { m_holding = true; }
    void releaseReplies();

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

private:
    QDBusMessage answer(const QDBusMessage& call, const QString& nameSpace, const QString& key) const;

    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_registered = false;
    bool m_holding = false;
    QHash<QPair<QString, QString>, QVariant> m_values;
    QList<QDBusMessage> m_held;
};

} // namespace nolari::test
