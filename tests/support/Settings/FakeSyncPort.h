#pragma once

#include "app/Views/Settings/SyncPort.h"
#include "support/AnswerGate.h"

#include <QStringList>
#include <memory>

namespace nolari::test {

// The sync controller as the section sees it. set-up, unlocking and runs turn busy, wait until
// the test opens `gate`, then apply `outcome` (when given) and turn idle again.
class FakeSyncPort final : public SyncPort {
    Q_OBJECT
public:
    State currentState = State::NeedsSetup;
    bool busy = false;
    std::optional<QDateTime> lastSync;
    std::optional<QString> error;
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
    // What the next set-up or unlocking leaves: the state and the error.
    std::optional<std::pair<State, std::optional<QString>>> outcome;
    // "setup:<passphrase>", "unlock:<passphrase>", "syncNow", "deactivate".
    QStringList calls;

    State state() const override { return currentState; }
    bool isBusy() const override { return busy; }
    std::optional<QDateTime> lastSyncedAt() const override { return lastSync; }
    std::optional<QString> errorText() const override { return error; }
    QCoro::Task<void> setup(QString passphrase) override {
        return operation(QStringLiteral("setup:") + passphrase);
    }
    QCoro::Task<void> unlock(QString passphrase) override {
        return operation(QStringLiteral("unlock:") + passphrase);
    }
    QCoro::Task<void> syncNow() override { return operation(QStringLiteral("syncNow")); }
    // Forgets the key on this device at once, also during a run.
    void deactivate() override;

    void setState(State state);
    void setBusy(bool on);
    void setError(std::optional<QString> text);

private:
    QCoro::Task<void> operation(QString call);
};

} // namespace nolari::test
