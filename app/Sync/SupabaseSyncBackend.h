#pragma once

#include "core/Sync/SyncBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <memory>

namespace nolari {

class HostedClient;

// The remote store of the sync in two tables of the hosted backend: "sync_notes" (one sealed
// record per user and call) and "sync_keys" (one wrapped data key per user). It only maps fields:
// records arrive sealed and the key arrives wrapped. Writes carry the signed-in user's id and fail
// before any request when nobody is signed in; reads go out with whatever sign-in there is and
// the backend's row-level security decides what they see. Main thread only; no state.
class SupabaseSyncBackend final : public SyncBackend {
public:
    // `client` must outlive the store (the shared client lives as long as the process).
    explicit SupabaseSyncBackend(HostedClient* client);

    // A store over the process's shared hosted client; nothing when the application carries no
    // backend configuration.
    static std::shared_ptr<SupabaseSyncBackend> make();

    QCoro::Task<void> push(QList<EncryptedRow> rows) override;
    QCoro::Task<QList<EncryptedRow>> pull(std::optional<QDateTime> since) override;
    QCoro::Task<std::optional<WrappedKey>> fetchWrappedKey() override;
    QCoro::Task<void> storeWrappedKey(WrappedKey key) override;
    QCoro::Task<std::optional<WrappedKey>> createWrappedKey(WrappedKey key) override;
    // The user of the session the client holds (no request is made).
    std::optional<QString> accountID() override;

    // The decoding of the two reads' answers. A row with a missing column, a null or a value of
    // the wrong type, or a date that cannot be read fails the whole answer with
    // HostedDecodingError. A ciphertext that is not strict base64 gives empty bytes; a key whose
    // salt or wrapped key is not strict base64 counts as no key.
    static QList<EncryptedRow> pulledRows(const QJsonArray& rows);
    static std::optional<WrappedKey> fetchedKey(const QJsonArray& rows);
    // One page of a pull, as read after the id `after` (none for the first page), with the count
    // the answer gives of the rows that remain from there: given back when its ids are strictly
    // ascending, all above `after`, no more than pullPageSize, and, when it is empty, the count
    // (if given) is 0. Anything else raises HostedDecodingError.
    static QList<EncryptedRow> checkedPage(QList<EncryptedRow> rows, const std::optional<QString>& after,
                                           std::optional<qint64> total);

    // Rows asked for per request of a pull; the service may give fewer (its own cap). Small
    // enough for a page of long calls to stay under the ceiling of one answer.
    static constexpr int pullPageSize = 100;

private:
    // The signed-in user's id in upper-case UUID text; raises the authentication client's error.
    QCoro::Task<QString> currentUserID();

    QPointer<HostedClient> m_client;
};

} // namespace nolari
