#pragma once

#include "app/Views/Settings/DelayedCall.h"

#include <QPointer>
#include <memory>
#include <vector>

namespace nolari::test {

// Delayed calls on a clock the test moves by hand.
class ManualDelayedCall {
public:
    // The DelayedCall to hand to a model; it stays valid while this object lives.
    DelayedCall delayedCall();
    // Moves the clock on, running the calls that fall due in their order.
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds now() const { return m_state->now; }

private:
    struct Pending {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::vector<Pending> pending;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace nolari::test
