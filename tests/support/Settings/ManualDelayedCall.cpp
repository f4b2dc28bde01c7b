/*
 * Calls are queued in shared state with due time now plus delay. advance() runs them earliest
 * first, moving now to each due time, and drops calls whose context was destroyed.
 */
#include "support/Settings/ManualDelayedCall.h"

#include <algorithm>

namespace nolari::test {

DelayedCall ManualDelayedCall::delayedCall() {
    return
        [state = m_state](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
            state->pending.push_back({state->now + delay, context, std::move(action)});
        };
}

void ManualDelayedCall::advance(std::chrono::milliseconds step) {
    const auto target = m_state->now + step;
    for (;;) {
        auto next = std::min_element(m_state->pending.begin(), m_state->pending.end(),
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (next == m_state->pending.end() || next->due > target)
            break;
        Pending call = std::move(*next);
        m_state->pending.erase(next);
        m_state->now = call.due;
        if (call.context)
            call.action();
    }
    m_state->now = target;
}

} // namespace nolari::test
