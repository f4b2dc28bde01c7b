#pragma once

#include <QObject>

class QSocketNotifier;

namespace nolari {

// Turns SIGTERM, SIGINT and SIGHUP (the desktop's logout, Ctrl+C in a terminal, the terminal
// closing) into a Qt signal on the thread that installed it, so the process can store its work
// before it ends. The handler only writes the signal's number to a socket pair, which is all a
// signal handler may safely do; the notifier reads it in the event loop.
//
// One per process: install() gives the same object every time. While it is installed the three
// signals no longer end the process: whoever listens to received() must end it.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers on the first call; null when the socket pair cannot be made (the
    // signals then keep their default action, which is logged).
    static TerminationSignals* install();

    ~TerminationSignals() override;

signals:
    // One of the three signals arrived; `signalNumber` is SIGTERM, SIGINT or SIGHUP.
    void received(int signalNumber);

private:
    TerminationSignals(int readEnd, QObject* parent);
    void readPending();

    int m_readEnd;
    QSocketNotifier* m_notifier;
};

} // namespace nolari
