#include "core/Sync/SyncEngine.h"

#include "core/Background.h"
#include "core/Sync/SyncMergePolicy.h"
#include "core/Sync/SyncPayloadCodec.h"
#include "core/Text/Uuid.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <utility>
#include <vector>

namespace nolari {

namespace {

// A pulled record whose payload is another call than its row's.
class ForeignPayloadError : public std::exception {};

std::optional<SyncRecordMeta> metaOf(const CallSyncState* state) {
    if (!state)
        return std::nullopt;
    return SyncRecordMeta{state->updatedAt, state->deleted};
}

std::optional<SyncRecordMeta> metaOf(const EncryptedRow* row) {
    if (!row)
        return std::nullopt;
    return SyncRecordMeta{row->updatedAt, row->deleted};
}

template <class T> const T* find(const QHash<QUuid, T>& index, const QUuid& id) {
    const auto it = index.constFind(id);
    return it == index.constEnd() ? nullptr : &it.value();
}

// Pulled records are written many to a transaction: each commit costs a sync of the log and
// rewrites the pages that every batch touches (the identifier indexes), about as much as a few
// dozen records' own writes. The first batch is small, so that the first calls land soon and the
// next batch is being opened meanwhile; each next one doubles, up to the largest. A batch is
// written in as many transactions as its size asks for (SyncEngine::maxPullSegmentsPerTransaction,
// kMaxPullCharactersPerTransaction), so that no transaction holds the library for more than a few
// hundred milliseconds however long the calls are: a recording's writes wait for it meanwhile.
constexpr qsizetype kFirstPullBatch = 16;
constexpr qsizetype kLargestPullBatch = 256;
// The text one transaction writes at most (titles, notes and segments, in UTF-16 code units).
constexpr qsizetype kMaxPullCharactersPerTransaction = 8 * 1024 * 1024;

// What a pulled call writes, in segments and in characters of text.
std::pair<qsizetype, qsizetype> writeSize(const CallRepository::PulledCall& pulled) {
    const SyncPayload& payload = pulled.payload;
    qsizetype characters = payload.call.title.size();
    if (pulled.deleted)
        return {0, characters};
    if (payload.note)
        characters += payload.note->rawBullets.size() + payload.note->enhanced.value_or(QString()).size();
    for (const TranscriptSegment& segment : payload.segments)
        characters += segment.text.size();
    return {payload.segments.size(), characters};
}

// Opens a pulled record for writing. The import writes under the payload's own call; that row is
// the one that must not have changed since the run began.
CallRepository::PulledCall openPulled(const SymmetricKey& dek, const QUuid& id, const EncryptedRow& row,
                                      const QHash<QUuid, CallSyncState>& localIndex) {
    const QByteArray plaintext =
        NoteCrypto::decrypt(row.ciphertext, dek, SyncEngine::additionalData(id, row.deleted));
    SyncPayload payload = SyncPayloadCodec::decode(plaintext);
    // The merge was decided for the row's call: a payload of any other call is not written (it
    // would replace that call with whatever the row carries).
    if (payload.call.id != id)
        throw ForeignPayloadError();
    const CallSyncState* seen = find(localIndex, id);
    return CallRepository::PulledCall{std::move(payload), row.updatedAt, row.deleted,
                                      seen ? std::optional<CallSyncState>(*seen) : std::nullopt};
}

// Pulled records opened for writing, with the rows of those whose call is new here.
struct OpenedBatch {
    std::vector<CallRepository::PulledCall> calls;
    std::vector<std::shared_ptr<const CallRepository::NewCallRows>> newCallRows;
};

// Opens the pulled records [start, end): those that cannot be opened are left out.
OpenedBatch openBatch(const SymmetricKey& dek, const QList<std::pair<QUuid, const EncryptedRow*>>& toPull,
                      const QHash<QUuid, CallSyncState>& localIndex, qsizetype start, qsizetype end) {
    OpenedBatch batch;
    batch.calls.reserve(size_t(end - start));
    batch.newCallRows.reserve(size_t(end - start));
    for (qsizetype i = start; i < end; ++i) {
        try {
            batch.calls.push_back(openPulled(dek, toPull[i].first, *toPull[i].second, localIndex));
        } catch (const std::exception&) {
            continue;
        }
        // A call new here is written from rows made now, off the thread that writes. When they
        // cannot be made, its write finds the same fault and leaves this call out alone.
        std::shared_ptr<const CallRepository::NewCallRows> rows;
        if (!batch.calls.back().seenAtStart) {
            try {
                rows = CallRepository::newCallRows(batch.calls.back());
            } catch (const std::exception&) {
            }
        }
        batch.newCallRows.push_back(std::move(rows));
    }
    return batch;
}

// Opens and writes pulled records a batch at a time, each unless its call changed here since the
// index was read. A record that cannot be opened or written is left as it is on both sides, and
// the next run tries it again. Opening (decryption and JSON decoding) is about as much work as
// writing, so the next batch is opened on a thread of its own while this one is written.
void applyPulled(CallRepository& repo, const SymmetricKey& dek,
                 const QList<std::pair<QUuid, const EncryptedRow*>>& toPull,
                 const QHash<QUuid, CallSyncState>& localIndex) {
    const auto openFrom = [&](qsizetype start, qsizetype size) {
        // Opened here when no thread can be started.
        return std::async(std::launch::async | std::launch::deferred, openBatch, std::cref(dek),
                          std::cref(toPull), std::cref(localIndex), start,
                          std::min(toPull.size(), start + size));
    };
    if (toPull.isEmpty())
        return;
    qsizetype size = kFirstPullBatch;
    auto next = openFrom(0, size);
    for (qsizetype start = 0; start < toPull.size();) {
        OpenedBatch batch = next.get();
        start += size;
        size = std::min(size * 2, kLargestPullBatch);
        if (start < toPull.size())
            next = openFrom(start, size);
        // Each call whole in one transaction; as many calls to a transaction as its bounds allow
        // (at least one).
        for (size_t first = 0; first < batch.calls.size();) {
            size_t end = first;
            qsizetype segments = 0;
            qsizetype characters = 0;
            while (end < batch.calls.size()) {
                const auto [callSegments, callCharacters] = writeSize(batch.calls[end]);
                if (end > first && (segments + callSegments > SyncEngine::maxPullSegmentsPerTransaction ||
                                    characters + callCharacters > kMaxPullCharactersPerTransaction))
                    break;
                segments += callSegments;
                characters += callCharacters;
                ++end;
            }
            std::vector<CallRepository::PulledCall> calls(
                std::make_move_iterator(batch.calls.begin() + first),
                std::make_move_iterator(batch.calls.begin() + end));
            std::vector<std::shared_ptr<const CallRepository::NewCallRows>> rows(
                batch.newCallRows.begin() + first, batch.newCallRows.begin() + end);
            first = end;
            try {
                repo.applyFromSync(calls, rows);
            } catch (const std::exception&) {
            }
        }
    }
}

std::optional<EncryptedRow> sealLocal(CallRepository& repo, const SymmetricKey& dek,
                                      const CallSyncState& local) {
    const auto payload = repo.syncPayload(local.id);
    if (!payload)
        return std::nullopt;
    const QByteArray plaintext = SyncPayloadCodec::encode(*payload);
    QByteArray ciphertext =
        NoteCrypto::encrypt(plaintext, dek, SyncEngine::additionalData(local.id, local.deleted));
    return EncryptedRow{uuidText(local.id), local.updatedAt, local.deleted, std::move(ciphertext)};
}

// Resolves every identifier of both sides, applies what is pulled and gives the rows to push.
QList<EncryptedRow> reconcile(CallRepository& repo, const SymmetricKey& dek,
                              const QList<CallSyncState>& local, const QList<EncryptedRow>& pulled) {
    QHash<QUuid, CallSyncState> localIndex;
    localIndex.reserve(local.size());
    for (const auto& state : local)
        localIndex.insert(state.id, state);

    // In the order received: a later row with the same identifier replaces an earlier one.
    QHash<QUuid, EncryptedRow> remoteIndex;
    remoteIndex.reserve(pulled.size());
    for (const auto& row : pulled) {
        if (const auto id = parseUuid(QStringView(row.id)))
            remoteIndex.insert(*id, row);
    }

    QSet<QUuid> ids;
    ids.reserve(localIndex.size() + remoteIndex.size());
    for (auto it = localIndex.cbegin(); it != localIndex.cend(); ++it)
        ids.insert(it.key());
    for (auto it = remoteIndex.cbegin(); it != remoteIndex.cend(); ++it)
        ids.insert(it.key());

    QList<EncryptedRow> toPush;
    QList<std::pair<QUuid, const EncryptedRow*>> toPull;
    for (const QUuid& id : ids) {
        const CallSyncState* here = find(localIndex, id);
        const EncryptedRow* there = find(remoteIndex, id);
        try {
            switch (SyncMergePolicy::resolve(metaOf(here), metaOf(there))) {
            case SyncAction::pullRemote:
                toPull.append({id, there});
                break;
            case SyncAction::pushLocal:
                if (auto row = sealLocal(repo, dek, *here))
                    toPush.append(std::move(*row));
                break;
            case SyncAction::inSync:
                break;
            }
        } catch (const std::exception&) {
            // This call is left as it is on both sides; the next run tries it again.
        }
    }
    applyPulled(repo, dek, toPull, localIndex);
    return toPush;
}

} // namespace

SyncEngine::SyncEngine(std::shared_ptr<CallRepository> repo, std::shared_ptr<SyncBackend> backend,
                       SymmetricKey dek)
    : m_repo(std::move(repo)), m_backend(std::move(backend)), m_dek(std::move(dek)) {}

QCoro::Task<void> SyncEngine::sync() {
    return run(m_repo, m_backend, m_dek);
}

QByteArray SyncEngine::additionalData(const QUuid& id, bool deleted) {
    return uuidText(id).toLatin1() + (deleted ? "|1" : "|0");
}

QCoro::Task<void> SyncEngine::run(std::shared_ptr<CallRepository> repo, std::shared_ptr<SyncBackend> backend,
                                  SymmetricKey dek) {
    auto indexTask = runInBackground([repo] { return repo->callsForSync(); });
    QList<CallSyncState> local = co_await std::move(indexTask);

    auto pullTask = backend->pull(std::nullopt);
    QList<EncryptedRow> pulled = co_await std::move(pullTask);

    auto reconcileTask = runInBackground([repo, dek, local = std::move(local), pulled = std::move(pulled)] {
        return reconcile(*repo, dek, local, pulled);
    });
    QList<EncryptedRow> toPush = co_await std::move(reconcileTask);

    if (!toPush.isEmpty()) {
        auto pushTask = backend->push(std::move(toPush));
        co_await std::move(pushTask);
    }
}

} // namespace nolari
