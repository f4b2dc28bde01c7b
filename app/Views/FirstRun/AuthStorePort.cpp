/*
 * Adapts the application's AuthStore to AuthPort. Each query and sign-in call is forwarded to the
 * held reference, and the store's three change signals are relayed.
 */
#include "app/Views/FirstRun/AuthStorePort.h"

#include "app/App/AuthStore.h"

namespace nolari {

AuthStorePort::AuthStorePort(AuthStore& store, QObject* parent) : AuthPort(parent), m_store(store) {
    // Signal-to-signal connections, so the port emits each time the store does.
    connect(&store, &AuthStore::stateChanged, this, &AuthPort::stateChanged);
    connect(&store, &AuthStore::isBusyChanged, this, &AuthPort::isBusyChanged);
    connect(&store, &AuthStore::errorTextChanged, this, &AuthPort::errorTextChanged);
}

AuthState AuthStorePort::state() const {
    return m_store.state();
}

bool AuthStorePort::isBusy() const {
    return m_store.isBusy();
}

std::optional<QString> AuthStorePort::errorText() const {
    return m_store.errorText();
}

// The store's task is returned as it is, so awaiting the port awaits the store's sign-in.
QCoro::Task<void> AuthStorePort::signInApple() {
    return m_store.signInApple();
}

QCoro::Task<void> AuthStorePort::signInGoogle() {
    return m_store.signInGoogle();
}

} // namespace nolari
