/*
 * Stands in for logind's Inhibit method in tests. Each call makes a non-blocking pipe, records the
 * request with the pipe's read end, and hands the write end to the caller as the lock. released()
 * probes that read end. announce() emits manager signals on the bus given at construction. The
 * destructor closes every read end.
 */
#include "support/FakeLogind.h"

#include <QDBusMessage>
#include <fcntl.h>
#include <unistd.h>

namespace nolari::test {

FakeLogind::~FakeLogind() {
    for (const Request& request : requests)
        ::close(request.readEnd);
}

bool FakeLogind::released(qsizetype index) const {
    // The pipe is non-blocking, so read returns 0 only at end-of-file, once every write end is
    // closed. While a holder remains it returns -1 and the answer is false; a stray byte written
    // into the lock also gives false.
    char byte;
    return ::read(requests.at(index).readEnd, &byte, 1) == 0;
}

void FakeLogind::announce(const QString& name) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"), name);
    signal << true;
    m_bus.send(signal);
}

bool FakeLogind::registerOn(QDBusConnection& bus) {
    return bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    requests.append(Request{what, who, why, mode, ends[0]});
    QDBusUnixFileDescriptor lock(ends[1]); // a copy goes to the caller
    ::close(ends[1]);
    return lock;
}

} // namespace nolari::test
