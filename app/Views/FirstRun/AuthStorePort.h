#pragma once

#include "app/Views/FirstRun/AuthPort.h"

namespace nolari {

class AuthStore;

// The first-run card's view of the application's account store.
class AuthStorePort final : public AuthPort {
    Q_OBJECT
public:
    // `store` outlives the port.
    explicit AuthStorePort(AuthStore& store, QObject* parent = nullptr);

    AuthState state() const override;
    bool isBusy() const override;
    std::optional<QString> errorText() const override;
    QCoro::Task<void> signInApple() override;
    QCoro::Task<void> signInGoogle() override;

private:
    AuthStore& m_store;
};

} // namespace nolari
