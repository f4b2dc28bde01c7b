/*
 * Supplies the application's DelayedCall: one precise Qt single-shot timer per call.
 */
#include "app/Views/Settings/DelayedCall.h"

#include <QTimer>

namespace nolari {

DelayedCall timerDelayedCall() {
    return [](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
        // Qt skips `action` if `context` is destroyed before the timer fires.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
    };
}

} // namespace nolari
