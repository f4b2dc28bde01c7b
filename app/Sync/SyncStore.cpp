#include "Sync/SyncStore.h"

#include "Sync/SyncKeyOwner.h"
#include "core/Background.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/SecretsStore.h"
#include "core/Sync/StrictBase64.h"
#include "core/Sync/SyncBackend.h"
#include "core/Sync/SyncEngine.h"
#include "core/Text/Error.h"
#include "core/Text/Timestamp.h"
#include "platform/secret/KeychainSecrets.h"

#include <QPointer>
#include <openssl/crypto.h>

namespace nolari {

namespace {

const QString setupFailedPrefix = QStringLiteral("Impossibile attivare il sync: ");
const QString wrongPassphrase = QStringLiteral("Passphrase errata.");
const QString unlockFailedPrefix = QStringLiteral("Sblocco non riuscito: ");
const QString runFailedPrefix = QStringLiteral("Sync non riuscito: ");

// A sign-out between storing the key and caching it: the key cannot be bound to an account.
class NoAccountError : public Error {};

// The cached key when it counts for `account`: 32 bytes of strict Base64, recorded for it.
std::optional<SymmetricKey> readCachedKey(const std::shared_ptr<SecretsStore>& secrets,
                                          const std::shared_ptr<SyncKeyOwner>& owner,
                                          const std::optional<QString>& account) {
    if (!account || !secrets)
        return std::nullopt;
    const std::optional<QString> text = secrets->get(SecretKey::syncDEK);
    if (!text || text->isEmpty())
        return std::nullopt;
    std::optional<QByteArray> bytes = decodeStrictBase64(*text);
    if (!bytes)
        return std::nullopt;
    std::optional<SymmetricKey> key;
    if (bytes->size() == NoteCrypto::keySize && owner->get() == account)
        key.emplace(*bytes);
    OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    return key;
}

// Caches the key for the account. The record is cleared before the key changes, so that a
// failure half-way never leaves one account's key recorded for another. Raises the store's error.
void writeCachedKey(SecretsStore& secrets, SyncKeyOwner& owner, const SymmetricKey& key,
                    const QString& account) {
    owner.set(QString());
    secrets.set(key.toBase64(), SecretKey::syncDEK);
    owner.set(account);
}

std::shared_ptr<SyncKeyOwner> keyOwnerBeside(const std::shared_ptr<SecretsStore>& secrets) {
    if (const auto* keychain = dynamic_cast<const KeychainSecrets*>(secrets.get()))
        return std::make_shared<SecretServiceSyncKeyOwner>(keychain->service());
    return std::make_shared<InMemorySyncKeyOwner>();
}

} // namespace

SyncStore::SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
                     std::shared_ptr<SyncBackend> backend, QObject* parent)
    : SyncStore(std::move(repo), secrets, std::move(backend), keyOwnerBeside(secrets), parent) {}

SyncStore::SyncStore(std::shared_ptr<CallRepository> repo, std::shared_ptr<SecretsStore> secrets,
                     std::shared_ptr<SyncBackend> backend, std::shared_ptr<SyncKeyOwner> keyOwner,
                     QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_secrets(std::move(secrets)), m_backend(std::move(backend)),
      m_keyOwner(std::move(keyOwner)) {}

SyncStore::~SyncStore() = default;

QCoro::Task<void> SyncStore::refresh() {
    const QPointer<SyncStore> self(this);
    const std::shared_ptr<SyncBackend> backend = m_backend;
    if (!backend) {
        setState(State::Unavailable);
        co_return;
    }
    const std::optional<QString> account = backend->accountID();
    auto reading = runInBackground([secrets = m_secrets, owner = m_keyOwner, account] {
        return readCachedKey(secrets, owner, account);
    });
    std::optional<SymmetricKey> cached = co_await std::move(reading);
    if (!self)
        co_return;
    if (cached) {
        m_dek = std::move(*cached);
        m_dekAccount = *account;
        setState(State::Ready);
        auto running = syncNow();
        co_await std::move(running);
        co_return;
    }

    std::optional<WrappedKey> stored;
    try {
        auto fetching = backend->fetchWrappedKey();
        stored = co_await std::move(fetching);
    } catch (const std::exception&) {
        // The error is dropped: the state says sync cannot be used now.
        if (self)
            setState(State::Unavailable);
        co_return;
    }
    if (self)
        setState(stored ? State::Locked : State::NeedsSetup);
}

QCoro::Task<void> SyncStore::setup(QString passphrase) {
    const QPointer<SyncStore> self(this);
    const std::shared_ptr<SyncBackend> backend = m_backend;
    if (!backend)
        co_return;
    setErrorText(std::nullopt);
    setBusy(true);
    try {
        auto making = runInBackground(
            [passphrase] { return NoteCrypto::makeWrappedKey(passphrase, NoteCrypto::defaultIterations); });
        const NoteCrypto::NewWrappedKey made = co_await std::move(making);
        // The key is created only where the account has none, in one step: a key another device
        // stored first is never replaced (every record sealed under it would be lost to the
        // account's other devices). The passphrase then opens that key, or the state asks for
        // the one it was made with.
        auto creating = backend->createWrappedKey(made.wrapped);
        const std::optional<WrappedKey> existing = co_await std::move(creating);
        if (!self)
            co_return;
        if (!existing) {
            auto adopting = adoptKey(made.dek);
            co_await std::move(adopting);
        } else {
            auto opening =
                runInBackground([passphrase, wrapped = *existing]() -> std::optional<SymmetricKey> {
                    try {
                        return NoteCrypto::unwrapDEK(passphrase, wrapped);
                    } catch (const NoteCryptoError& error) {
                        if (error.kind() == NoteCryptoError::Kind::decryption)
                            return std::nullopt;
                        throw;
                    }
                });
            const std::optional<SymmetricKey> opened = co_await std::move(opening);
            if (!self)
                co_return;
            if (!opened) {
                setState(State::Locked);
                setBusy(false);
                co_return;
            }
            auto adopting = adoptKey(*opened);
            co_await std::move(adopting);
        }
    } catch (const std::exception& error) {
        if (self) {
            setErrorText(setupFailedPrefix + nolari::errorText(error));
            setBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    auto running = syncNow();
    co_await std::move(running);
    if (self)
        setBusy(false);
}

QCoro::Task<void> SyncStore::unlock(QString passphrase) {
    const QPointer<SyncStore> self(this);
    const std::shared_ptr<SyncBackend> backend = m_backend;
    if (!backend)
        co_return;
    setErrorText(std::nullopt);
    setBusy(true);
    try {
        auto fetching = backend->fetchWrappedKey();
        const std::optional<WrappedKey> stored = co_await std::move(fetching);
        if (!self)
            co_return;
        if (!stored) {
            setState(State::NeedsSetup);
            setBusy(false);
            co_return;
        }
        auto opening = runInBackground(
            [passphrase, wrapped = *stored] { return NoteCrypto::unwrapDEK(passphrase, wrapped); });
        const SymmetricKey dek = co_await std::move(opening);
        if (!self)
            co_return;
        auto adopting = adoptKey(dek);
        co_await std::move(adopting);
    } catch (const std::exception& error) {
        if (self) {
            const auto* crypto = dynamic_cast<const NoteCryptoError*>(&error);
            setErrorText(crypto && crypto->kind() == NoteCryptoError::Kind::decryption
                             ? wrongPassphrase
                             : unlockFailedPrefix + nolari::errorText(error));
            setBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    auto running = syncNow();
    co_await std::move(running);
    if (self)
        setBusy(false);
}

QCoro::Task<void> SyncStore::syncNow() {
    const QPointer<SyncStore> self(this);
    if (!m_repo || !m_backend || !m_dek || m_state != State::Ready)
        co_return;
    // The key in memory belongs to the account it was unlocked for; with another account (or
    // none) signed in now it is never used: the state is decided again for that account.
    if (m_backend->accountID().value_or(QString()) != m_dekAccount) {
        m_dek.reset();
        m_dekAccount.clear();
        auto deciding = refresh();
        co_await std::move(deciding);
        co_return;
    }

    setBusy(true);
    setErrorText(std::nullopt);
    SyncEngine engine(m_repo, m_backend, *m_dek);
    try {
        auto running = engine.sync();
        co_await std::move(running);
    } catch (const std::exception& error) {
        if (self) {
            setErrorText(runFailedPrefix + nolari::errorText(error));
            setBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    m_lastSyncedAt = nowUtc();
    emit lastSyncedAtChanged();
    if (onSynced)
        onSynced();
    if (self)
        setBusy(false);
}

void SyncStore::deactivate() {
    try {
        if (m_secrets)
            m_secrets->set(QString(), SecretKey::syncDEK);
    } catch (const std::exception&) {
        // The key is forgotten in memory all the same; an unreadable cache counts as none.
    }
    m_dek.reset();
    m_dekAccount.clear();
    setState(State::Locked);
}

void SyncStore::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void SyncStore::setBusy(bool busy) {
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    emit isBusyChanged();
}

void SyncStore::setErrorText(std::optional<QString> text) {
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    emit errorTextChanged();
}

QCoro::Task<void> SyncStore::adoptKey(SymmetricKey key) {
    const QPointer<SyncStore> self(this);
    const std::optional<QString> account = m_backend->accountID();
    if (!account)
        throw NoAccountError();
    // The Secret Service may wait for its unlock prompt: not on the window's thread.
    auto caching = runInBackground([secrets = m_secrets, owner = m_keyOwner, key, account = *account] {
        writeCachedKey(*secrets, *owner, key, account);
    });
    co_await std::move(caching);
    if (!self)
        co_return;
    m_dek = key;
    m_dekAccount = *account;
    setState(State::Ready);
}

} // namespace nolari
