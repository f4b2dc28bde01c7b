/*
 * Implements the in-memory sync store: push merges rows by identifier, pull returns stored rows
 * newer than a time, and the key operations read, overwrite or create-once the single wrapped key.
 * Each operation runs its hook first where it has one (onPull, beforeKeyWrite), pulls and fetches
 * then wait on the gate when one is set, and only then is the configured failure raised, before
 * any record or key is touched. Counters and the pushes list are updated as shown in each method,
 * so a failed pull still counts.
 */
#include "support/FakeSyncBackend.h"

#include "core/Text/Uuid.h"

namespace nolari::test {

namespace {

// Two identifiers that both parse as UUIDs compare by value, so "6f96…" and "6F96…" are the same
// record; if either fails to parse, the strings must match exactly.
bool sameRecord(const QString& a, const QString& b) {
    const auto left = parseUuid(QStringView(a));
    const auto right = parseUuid(QStringView(b));
    return left && right ? *left == *right : a == b;
}

} // namespace

QCoro::Task<void> FakeSyncBackend::push(QList<EncryptedRow> pushed) {
    if (pushFailure)
        throw FakeSyncBackendError(*pushFailure);
    pushes.append(pushed);
    for (const auto& row : pushed) {
        bool replaced = false;
        // Every stored row with a matching identifier is overwritten, not only the first; an
        // unmatched row goes to the end, so pulls list records in the order they were first
        // pushed.
        for (auto& stored : rows) {
            if (sameRecord(stored.id, row.id)) {
                stored = row;
                replaced = true;
            }
        }
        if (!replaced)
            rows.append(row);
    }
    co_return;
}

QCoro::Task<QList<EncryptedRow>> FakeSyncBackend::pull(std::optional<QDateTime> since) {
    ++pullCount;
    if (onPull)
        onPull();
    // The wait comes after the count and the hook, so a test can see the pull counted while it is
    // still held.
    if (gate) {
        auto waiting = gate->wait();
        co_await std::move(waiting);
    }
    if (pullFailure)
        throw FakeSyncBackendError(*pullFailure);
    QList<EncryptedRow> answer;
    for (const auto& row : rows) {
        // The comparison is strict: a row updated exactly at `since` is left out, and no `since`
        // returns every row.
        if (!since || row.updatedAt > *since)
            answer.append(row);
    }
    co_return answer;
}

QCoro::Task<std::optional<WrappedKey>> FakeSyncBackend::fetchWrappedKey() {
    ++fetchCount;
    if (gate) {
        auto waiting = gate->wait();
        co_await std::move(waiting);
    }
    if (fetchFailure)
        throw FakeSyncBackendError(*fetchFailure);
    std::optional<WrappedKey> answer = key;
    co_return answer;
}

QCoro::Task<void> FakeSyncBackend::storeWrappedKey(WrappedKey wrapped) {
    if (beforeKeyWrite)
        beforeKeyWrite();
    if (storeFailure)
        throw FakeSyncBackendError(*storeFailure);
    storedKeys.append(wrapped);
    key = wrapped;
    co_return;
}

QCoro::Task<std::optional<WrappedKey>> FakeSyncBackend::createWrappedKey(WrappedKey wrapped) {
    if (beforeKeyWrite)
        beforeKeyWrite();
    if (storeFailure)
        throw FakeSyncBackendError(*storeFailure);
    // The previous key is returned; when one exists it stays as it was and storedKeys is not
    // extended, so nullopt tells the caller its own key was written.
    std::optional<WrappedKey> existing = key;
    if (!existing) {
        storedKeys.append(wrapped);
        key = wrapped;
    }
    co_return existing;
}

} // namespace nolari::test
