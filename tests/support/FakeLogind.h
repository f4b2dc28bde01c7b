#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

namespace nolari::test {

// logind's manager as far as inhibitors go: each Inhibit() hands out the write end of a new pipe
// and keeps the read end, which reads end-of-file once every copy of the lock has been closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Request {
        QString what, who, why, mode;
        int readEnd;
    };

    explicit FakeLogind(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~FakeLogind() override;

    QList<Request> requests;

    // Whether the lock of request `index` has been let go by everyone who held it.
    bool released(qsizetype index) const;

    // Sends logind's PrepareForShutdown or PrepareForSleep signal with `true`.
    void announce(const QString& name);

    // Serves on `bus` under logind's name and path; false when it cannot.
    bool registerOn(QDBusConnection& bus);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QDBusConnection m_bus;
};

} // namespace nolari::test
