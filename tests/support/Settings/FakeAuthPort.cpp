/*
 * Fakes a sign-in that a test holds open with the gate, then completes as a success or an error,
 * emitting the busy and error signals in order.
 */
#include "support/Settings/FakeAuthPort.h"

namespace nolari::test {

QCoro::Task<void> FakeAuthPort::signIn(QString provider) {
    signIns.append(provider);
    error.reset();
    emit errorTextChanged();
    busy = true;
    emit isBusyChanged();
    // This copy keeps the current gate alive for this wait even if the test replaces `gate`; a
    // later sign-in waits on the new one.
    const std::shared_ptr<AnswerGate> waitFor = gate;
    co_await waitFor->wait();
    if (nextError) {
        error = nextError;
        emit errorTextChanged();
    } else {
        assignState(AuthState::signedIn(nextUser));
    }
    busy = false;
    emit isBusyChanged();
}

} // namespace nolari::test
