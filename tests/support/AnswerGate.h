#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

namespace nolari::test {

// Holds back a fake's answer until the test opens the gate, so a test can look at the state
// while a request is under way. Opening resumes every waiter; while open, waits pass at once.
class AnswerGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open();
    void close() { m_open = false; }

    // Finishes once the gate is open.
    QCoro::Task<void> wait();

signals:
    void opened();

private:
    bool m_open = false;
};

} // namespace nolari::test
