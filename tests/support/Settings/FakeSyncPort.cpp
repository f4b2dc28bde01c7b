/*
 * setup, unlock and syncNow are logged in calls and share one coroutine. It clears the error,
 * turns busy, waits for the gate, and applies outcome except for syncNow. Then it turns idle.
 */
#include "support/Settings/FakeSyncPort.h"

namespace nolari::test {

void FakeSyncPort::deactivate() {
    calls.append(QStringLiteral("deactivate"));
    setState(State::Locked);
}

void FakeSyncPort::setState(State state) {
    currentState = state;
    emit stateChanged();
}

void FakeSyncPort::setBusy(bool on) {
    busy = on;
    emit isBusyChanged();
}

void FakeSyncPort::setError(std::optional<QString> text) {
    error = std::move(text);
    emit errorTextChanged();
}

QCoro::Task<void> FakeSyncPort::operation(QString call) {
    calls.append(call);
    setError(std::nullopt);
    setBusy(true);
    // The local copy keeps the awaited gate alive if the test replaces gate meanwhile.
    const std::shared_ptr<AnswerGate> waitFor = gate;
    co_await waitFor->wait();
    // outcome is not consumed, so it applies to every later setup or unlock.
    if (outcome && call != QLatin1String("syncNow")) {
        setState(outcome->first);
        setError(outcome->second);
    }
    setBusy(false);
}

} // namespace nolari::test
