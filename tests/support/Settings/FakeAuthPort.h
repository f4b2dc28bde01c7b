#pragma once

#include "app/Views/FirstRun/AuthPort.h"
#include "support/AnswerGate.h"

#include <memory>

namespace nolari::test {

// The account store as the first-run card sees it. A sign-in clears the error and turns busy,
// waits until the test opens `gate`, then signs in as `nextUser` or fails with `nextError`.
class FakeAuthPort final : public AuthPort {
    Q_OBJECT
public:
    AuthState currentState = AuthState::signedOut();
    bool busy = false;
    std::optional<QString> error;
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
    AuthUser nextUser{QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt};
    std::optional<QString> nextError;
    QStringList signIns;

    AuthState state() const override { return currentState; }
    bool isBusy() const override { return busy; }
    std::optional<QString> errorText() const override { return error; }
    QCoro::Task<void> signInApple() override { return signIn(QStringLiteral("apple")); }
    QCoro::Task<void> signInGoogle() override { return signIn(QStringLiteral("google")); }

    // Assigns the state and notifies, also when it is the same, as the store does.
    void assignState(AuthState state) {
        currentState = std::move(state);
        emit stateChanged();
    }

private:
    QCoro::Task<void> signIn(QString provider);
};

} // namespace nolari::test
