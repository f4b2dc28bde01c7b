#pragma once

#include "core/Persistence/CallRepository.h"
#include "core/Sync/NoteCrypto.h"
#include "core/Sync/SyncBackend.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUuid>
#include <memory>

namespace nolari {

// One two-way sync run between the local library and the remote store, decided call by call by
// update time. The engine holds the repository and the backend by shared pointer and its own
// copy of the data key, so a run finishes with what it was given whatever its owner does
// meanwhile. Database and crypto work runs on the thread pool (pulled records are opened a batch
// ahead on a thread of their own while the one before is written); the backend is called on the
// thread that awaits sync().
class SyncEngine {
public:
    SyncEngine(std::shared_ptr<CallRepository> repo, std::shared_ptr<SyncBackend> backend, SymmetricKey dek);

    // Pulls every remote record, applies the newer ones (each call whole in one transaction, as
    // many calls to a transaction as its bounds of size allow), seals the calls that are newer
    // here or missing remotely and pushes them in one request. A record that cannot be opened,
    // decoded, read or written is skipped and the run goes on. Fails with the error of the local
    // index, of the pull or of the push.
    QCoro::Task<void> sync();

    // The most segments one transaction of a pull writes, unless a single call holds more (a call
    // is always written whole): about two hundred milliseconds of holding the library.
    static constexpr qsizetype maxPullSegmentsPerTransaction = 20000;

    // The additional data of a record: the upper-case identifier, "|" and "1" for a deleted call
    // or "0" (38 bytes).
    static QByteArray additionalData(const QUuid& id, bool deleted);

private:
    static QCoro::Task<void> run(std::shared_ptr<CallRepository> repo, std::shared_ptr<SyncBackend> backend,
                                 SymmetricKey dek);

    std::shared_ptr<CallRepository> m_repo;
    std::shared_ptr<SyncBackend> m_backend;
    SymmetricKey m_dek;
};

} // namespace nolari
