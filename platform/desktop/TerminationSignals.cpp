#include "platform/desktop/TerminationSignals.h"

#include "core/Text/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nolari {

namespace {

// The write end of the socket pair, written by the handler; -1 until installed.
volatile sig_atomic_t writeEnd = -1;
TerminationSignals* installed = nullptr;

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the pair is full, the signals already waiting there say enough.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals* TerminationSignals::install() {
    if (installed)
        return installed;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        logLine(QStringLiteral("[Nolari] segnali di chiusura non gestiti: ") +
                QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    writeEnd = pair[0];
    installed = new TerminationSignals(pair[1], QCoreApplication::instance());

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    return installed;
}

TerminationSignals::TerminationSignals(int readEnd, QObject* parent)
    : QObject(parent), m_readEnd(readEnd),
      m_notifier(new QSocketNotifier(readEnd, QSocketNotifier::Read, this)) {
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() {
    // The handlers stay (a late signal then only fills the pair); the pair stays open with them.
    m_notifier->setEnabled(false);
    if (installed == this)
        installed = nullptr;
}

void TerminationSignals::readPending() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
    }
}

} // namespace nolari
