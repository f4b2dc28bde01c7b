#pragma once

#include "platform/secret/SecretServiceStore.h"

#include <QString>
#include <optional>

namespace nolari {

// The record, kept on this device beside the cached data key, of the account that key belongs
// to: a cached key counts only for that account.
class SyncKeyOwner {
public:
    virtual ~SyncKeyOwner() = default;

    // The recorded account id; nothing when none is recorded or it cannot be read.
    virtual std::optional<QString> get() const = 0;
    // Replaces the record (an empty text records no account). Raises the store's error when it
    // cannot be written.
    virtual void set(const QString& accountID) = 0;
};

// The record in the Secret Service, as an item of the application's service under the account
// "syncDEKOwner" next to "syncDEK".
class SecretServiceSyncKeyOwner final : public SyncKeyOwner {
public:
    static QString accountName() { return QStringLiteral("syncDEKOwner"); }

    explicit SecretServiceSyncKeyOwner(QString service);

    std::optional<QString> get() const override;
    // Raises KeychainError when the item cannot be added.
    void set(const QString& accountID) override;

private:
    SecretServiceStore m_items;
};

// The record in memory, for a store whose secrets do not outlive the process.
class InMemorySyncKeyOwner final : public SyncKeyOwner {
public:
    std::optional<QString> get() const override { return m_owner; }
    void set(const QString& accountID) override { m_owner = accountID; }

private:
    std::optional<QString> m_owner;
};

} // namespace nolari
