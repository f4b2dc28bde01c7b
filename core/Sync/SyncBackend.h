#pragma once

#include "core/Sync/NoteCrypto.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace nolari {

// One remote record: a call sealed under the data key. The update time and the flag travel in
// the clear; the flag is bound to the ciphertext through its additional data.
struct EncryptedRow {
    QString id;           // the call's identifier; rows made here carry the upper-case form
    QDateTime updatedAt;  // the call's update time, UTC to the millisecond
    bool deleted = false; // a tombstone
    QByteArray ciphertext;

    bool operator==(const EncryptedRow&) const = default;
};

// The remote store of the sync: the signed-in user's encrypted records and wrapped data key.
// Every operation runs on the main thread and may fail with the store's own errors.
class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    // Writes every row in one operation, each replacing the user's record with the same id.
    virtual QCoro::Task<void> push(QList<EncryptedRow> rows) = 0;
    // The user's records: all of them without `since`, else those updated after it.
    virtual QCoro::Task<QList<EncryptedRow>> pull(std::optional<QDateTime> since) = 0;
    // The user's wrapped data key, or nothing when none is stored.
    virtual QCoro::Task<std::optional<WrappedKey>> fetchWrappedKey() = 0;
    // Stores the user's wrapped data key, replacing any earlier one.
    virtual QCoro::Task<void> storeWrappedKey(WrappedKey key) = 0;
    // Stores `key` as the user's wrapped data key only when the user has none, in one step that
    // another device cannot come between: nothing when it was stored, else the key the user
    // already has (left as it is).
    virtual QCoro::Task<std::optional<WrappedKey>> createWrappedKey(WrappedKey key) = 0;

    // The id of the signed-in account whose records and key this store reads and writes, as this
    // device knows it without asking the remote side (upper-case UUID text); nothing when nobody
    // is signed in. A data key cached on the device belongs to one account.
    virtual std::optional<QString> accountID() = 0;
};

} // namespace nolari
