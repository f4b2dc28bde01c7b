/*
 * Adapts the sync controller (SyncStore) to the SyncPort interface that the sync section reads.
 * The constructor relays the store's four change signals as the port's own, and every getter and
 * action forwards straight to the store, so the section never depends on the store's type.
 */
#include "app/Views/Settings/SyncStorePort.h"

#include "app/Sync/SyncStore.h"

namespace nolari {

SyncStorePort::SyncStorePort(SyncStore& store, QObject* parent) : SyncPort(parent), m_store(store) {
    // Signal-to-signal connections: each store notification is re-emitted by the port with no
    // state of its own in between.
    connect(&store, &SyncStore::stateChanged, this, &SyncPort::stateChanged);
    connect(&store, &SyncStore::isBusyChanged, this, &SyncPort::isBusyChanged);
    connect(&store, &SyncStore::lastSyncedAtChanged, this, &SyncPort::lastSyncedAtChanged);
    connect(&store, &SyncStore::errorTextChanged, this, &SyncPort::errorTextChanged);
}

SyncPort::State SyncStorePort::state() const {
    switch (m_store.state()) {
    case SyncStore::State::NeedsSetup:
        return State::NeedsSetup;
    case SyncStore::State::Locked:
        return State::Locked;
    case SyncStore::State::Ready:
        return State::Ready;
    case SyncStore::State::Unavailable:
        break;
    }
    // Reached for Unavailable and for any store state outside the three cases above.
    return State::Unavailable;
}

bool SyncStorePort::isBusy() const {
    return m_store.isBusy();
}

std::optional<QDateTime> SyncStorePort::lastSyncedAt() const {
    return m_store.lastSyncedAt();
}

std::optional<QString> SyncStorePort::errorText() const {
    return m_store.errorText();
}

// The store's task is returned as it is; awaiting it awaits the store's own work.
QCoro::Task<void> SyncStorePort::setup(QString passphrase) {
    return m_store.setup(std::move(passphrase));
}

QCoro::Task<void> SyncStorePort::unlock(QString passphrase) {
    return m_store.unlock(std::move(passphrase));
}

QCoro::Task<void> SyncStorePort::syncNow() {
    return m_store.syncNow();
}

void SyncStorePort::deactivate() {
    m_store.deactivate();
}

} // namespace nolari
