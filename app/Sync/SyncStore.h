#pragma once

#include "core/Sync/NoteCrypto.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

class CallRepository;
class SecretsStore;
class SyncBackend;
class SyncKeyOwner;

// The controller of the encrypted sync of the library: whether sync can be used on this device
// and the state of its data key, whether a run is under way, when the last run succeeded and
// the last error. It sets up a new data key under a passphrase, unlocks the account's key on a
// further device, starts runs and forgets the key on this device. Main thread only.
//
// The data key is cached in the secrets store ("syncDEK", Base64 of its 32 bytes) together with
// the id of the account it belongs to; a cached key of another account counts as no key, and a
// run starts only with a key of the account signed in now.
class SyncStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAtOrInvalid NOTIFY lastSyncedAtChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)

public:
    // No remote store (or asking it failed); the account has no data key yet; the account has
    // one and this device does not hold it; this device holds it and runs are allowed.
    enum class State { Unavailable, NeedsSetup, Locked, Ready };
    Q_ENUM(State)

    // `repo` is absent when the local database failed to open, `backend` when the build has no
    // hosted service. The owner of the cached key is kept in the Secret Service next to the key
    // when `secrets` is the Secret Service store, else in memory. Starts unavailable, not busy,
    // without last sync time, error, data key or hook.
    SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
              std::shared_ptr<SyncBackend> backend, QObject* parent = nullptr);
    // The same with the record of the key's owner given.
    SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
              std::shared_ptr<SyncBackend> backend, std::shared_ptr<SyncKeyOwner> keyOwner,
              QObject* parent = nullptr);
    ~SyncStore() override;

    State state() const { return m_state; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QDateTime>& lastSyncedAt() const { return m_lastSyncedAt; }
    QDateTime lastSyncedAtOrInvalid() const { return m_lastSyncedAt.value_or(QDateTime()); }
    const std::optional<QString>& errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }

    const std::shared_ptr<CallRepository>& repo() const { return m_repo; }
    const std::shared_ptr<SecretsStore>& secrets() const { return m_secrets; }
    const std::shared_ptr<SyncBackend>& backend() const { return m_backend; }

    // Decides the state: with a cached key of the signed-in account, unlocks and runs; else asks
    // the remote store whether the account has a key. Never fails.
    QCoro::Task<void> refresh();
    // Makes a new data key under the passphrase, stores it wrapped, caches it and runs. When the
    // account turns out to have a key already (another device set up meanwhile) nothing is
    // stored: the passphrase opens that key (ready, a run follows), else the state becomes
    // locked. Never fails: errors end in errorText.
    QCoro::Task<void> setup(QString passphrase);
    // Fetches and unwraps the account's key with the passphrase, caches it and runs. Never fails.
    QCoro::Task<void> unlock(QString passphrase);
    // One sync run, only in the ready state. Never fails.
    QCoro::Task<void> syncNow();
    // Forgets the data key on this device; the account's key and records stay remote.
    void deactivate();

    // Called on the main thread after every successful sync run; set once by the composition
    // root.
    std::function<void()> onSynced;

signals:
    void stateChanged();
    void isBusyChanged();
    void lastSyncedAtChanged();
    void errorTextChanged();

private:
    void setState(State state);
    void setBusy(bool busy);
    void setErrorText(std::optional<QString> text);
    // Caches the key for the account signed in now (off the window's thread) and makes it the key
    // of the runs (state ready); raises when nobody is signed in or the cache cannot be written.
    QCoro::Task<void> adoptKey(SymmetricKey key);

    const std::shared_ptr<CallRepository> m_repo;
    const std::shared_ptr<SecretsStore> m_secrets;
    const std::shared_ptr<SyncBackend> m_backend;
    const std::shared_ptr<SyncKeyOwner> m_keyOwner;
    State m_state = State::Unavailable;
    bool m_isBusy = false;
    std::optional<QDateTime> m_lastSyncedAt;
    std::optional<QString> m_errorText;
    std::optional<SymmetricKey> m_dek;
    // The account the key in memory belongs to.
    QString m_dekAccount;
};

} // namespace nolari
