/*
 * Opening sets the flag before emitting opened, so resumed waiters and any later wait find it
 * open.
 */
#include "support/AnswerGate.h"

#include <QCoroSignal>

namespace nolari::test {

void AnswerGate::open() {
    m_open = true;
    emit opened();
}

QCoro::Task<void> AnswerGate::wait() {
    if (!m_open)
        co_await qCoro(this, &AnswerGate::opened);
}

} // namespace nolari::test
