#pragma once

#include "core/Sync/SyncBackend.h"
#include "core/Text/Error.h"
#include "support/AnswerGate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace nolari::test {

// The error the fake raises when told to fail; its description is the text it was given.
class FakeSyncBackendError : public Error {
public:
    explicit FakeSyncBackendError(QString text) : m_text(std::move(text)) {}
    std::optional<QString> description() const override { return m_text; }

private:
    QString m_text;
};

// An in-memory remote store for one user: records replace each other by identifier (either
// letter case, as the hosted table's uuid column does), the wrapped key is replaced on every
// store and created only where there is none (storedKeys lists the keys written). Counts and records what it
// is asked; can fail each operation, hold pulls and fetches behind a gate, and run a hook while a pull is
// under way.
class FakeSyncBackend : public SyncBackend {
public:
    QCoro::Task<void> push(QList<EncryptedRow> rows) override;
    QCoro::Task<QList<EncryptedRow>> pull(std::optional<QDateTime> since) override;
    QCoro::Task<std::optional<WrappedKey>> fetchWrappedKey() override;
    QCoro::Task<void> storeWrappedKey(WrappedKey key) override;
    QCoro::Task<std::optional<WrappedKey>> createWrappedKey(WrappedKey key) override;
    std::optional<QString> accountID() override { return account; }

    // The signed-in account; nothing when signed out.
    std::optional<QString> account = QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF");

    // The stored records in the order a pull returns them.
    QList<EncryptedRow> rows;
    std::optional<WrappedKey> key;

    // Every push as received, and how often each operation was called.
    QList<QList<EncryptedRow>> pushes;
    QList<WrappedKey> storedKeys;
    int pullCount = 0;
    int fetchCount = 0;

    // When set, the operation raises FakeSyncBackendError with this text (and changes nothing).
    std::optional<QString> pushFailure, pullFailure, fetchFailure, storeFailure;

    // When set, pulls and fetches wait until the gate opens before answering.
    QPointer<AnswerGate> gate;
    // Runs when a pull has been asked for, before it answers (a user editing meanwhile).
    std::function<void()> onPull;
    // Runs when a key write arrives, before it is applied (another device's write landing first).
    std::function<void()> beforeKeyWrite;
};

} // namespace nolari::test
