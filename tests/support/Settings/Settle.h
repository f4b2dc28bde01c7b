#pragma once

#include "support/AnswerGate.h"

#include <QCoreApplication>

namespace nolari::test {

// Lets the coroutines that an opened gate or a finished fake resumed run to their next wait
// (they resume through the event loop).
inline void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Opens the gate and lets what waited on it run.
inline void release(AnswerGate& gate) {
    gate.open();
    settle();
}

} // namespace nolari::test
