#pragma once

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

// The controller of the encrypted sync of the library: whether sync can be used on this device
// and the state of its data key, whether a run is under way, when the last run succeeded and
// the last error. Main thread only.
//
// It holds its collaborators and its published state; setting up, unlocking and running are
// not built yet, so the state stays unavailable.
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
    // hosted service. Starts unavailable, not busy, without last sync time, error or hook.
    SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
              std::shared_ptr<SyncBackend> backend, QObject* parent = nullptr);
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

    // Called on the main thread after every successful sync run; set once by the composition
    // root.
    std::function<void()> onSynced;

signals:
    void stateChanged();
    void isBusyChanged();
    void lastSyncedAtChanged();
    void errorTextChanged();

private:
    const std::shared_ptr<CallRepository> m_repo;
    const std::shared_ptr<SecretsStore> m_secrets;
    const std::shared_ptr<SyncBackend> m_backend;
    State m_state = State::Unavailable;
    bool m_isBusy = false;
    std::optional<QDateTime> m_lastSyncedAt;
    std::optional<QString> m_errorText;
};

} // namespace nolari
