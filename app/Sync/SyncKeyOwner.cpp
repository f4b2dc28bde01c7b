/*
 * Keeps the account id that owns the cached data key as a Secret Service item named by
 * accountName(), stored as UTF-8 text.
 */
#include "Sync/SyncKeyOwner.h"

#include "core/Secrets/KeychainError.h"

namespace nolari {

SecretServiceSyncKeyOwner::SecretServiceSyncKeyOwner(QString service) : m_items(std::move(service)) {}

std::optional<QString> SecretServiceSyncKeyOwner::get() const {
    const auto data = m_items.find(accountName());
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

void SecretServiceSyncKeyOwner::set(const QString& accountID) {
    // A nonzero status from replace means the write failed and is raised as KeychainError.
    if (const qint32 status = m_items.replace(accountName(), accountID.toUtf8()); status != 0)
        throw KeychainError::unexpectedStatus(status);
}

} // namespace nolari
