/*
 * Drives the sync controller through its states: Unavailable, NeedsSetup, Locked and Ready. It
 * uses an in-memory library, a fake backend, secrets whose writes can be made to fail, and an
 * in-memory record of which account owns the cached key. Each test awaits refresh, setup, unlock,
 * syncNow or deactivate with runTask. It then reads the state, errorText, isBusy, the backend's
 * counters and the cached data key. A finished run is counted through onSynced, and the assertions
 * match the Italian user texts exactly.
 */
#include "Sync/SyncStore.h"

#include "Sync/SyncKeyOwner.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/InMemorySecrets.h"
#include "core/Secrets/KeychainError.h"
#include "core/Sync/StrictBase64.h"
#include "core/Text/Uuid.h"
#include "support/FakeSyncBackend.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;
using State = SyncStore::State;

namespace {

const QString accountA = QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF");
const QString accountB = QStringLiteral("A1B2C3D4-0000-4000-8000-0000000000B2");
// This is the text shown after its prefix for unexpected failures, such as a secrets write that
// throws.
const QString generic = QStringLiteral("Si è verificato un errore imprevisto.");

// Secrets in memory whose writes can be made to fail.
class FlakySecrets final : public SecretsStore {
public:
    // The main-thread check comes before the failure, so even a failed write made there is
    // recorded.
    void set(const QString& value, SecretKey key) override {
        // The Secret Service may wait for its unlock prompt: never on the window's thread.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            wroteOnMainThread = true;
        // The tests expect this keychain error to surface as the generic text.
        if (failWrites)
            throw KeychainError::unexpectedStatus(-1);
        m_store.set(value, key);
    }
    std::optional<QString> get(SecretKey key) const override { return m_store.get(key); }
    bool failWrites = false;
    bool wroteOnMainThread = false;

private:
    InMemorySecrets m_store;
};

class SyncStoreTest : public ::testing::Test {
protected:
    SyncStoreTest() {
        store.onSynced = [this] { ++synced; };
    }

    // A key stored remotely under `passphrase`, and the data key inside it.
    NoteCrypto::NewWrappedKey storeRemoteKey(const QString& passphrase, qint64 iterations = 100000) {
        // Returns the wrapped key put on the backend together with the data key inside it, so
        // tests can compare what gets cached.
        auto made = NoteCrypto::makeWrappedKey(passphrase, iterations);
        backend->key = made.wrapped;
        return made;
    }
    void cache(const QString& text, const QString& owner) {
        secrets->set(text, SecretKey::syncDEK);
        keyOwner->set(owner);
    }
    QString cached() const { return secrets->get(SecretKey::syncDEK).value_or(QStringLiteral("<none>")); }

    std::shared_ptr<CallRepository> repo = CallRepository::inMemory();
    std::shared_ptr<FlakySecrets> secrets = std::make_shared<FlakySecrets>();
    std::shared_ptr<InMemorySyncKeyOwner> keyOwner = std::make_shared<InMemorySyncKeyOwner>();
    std::shared_ptr<FakeSyncBackend> backend = std::make_shared<FakeSyncBackend>();
    // Declared after its four dependencies, so they are already built when it is constructed.
    SyncStore store{repo, secrets, backend, keyOwner};
    int synced = 0;
};

TEST_F(SyncStoreTest, WithoutRemoteStoreNothingChanges) {
    // With a null backend every call must do nothing, even with a valid key of accountA cached.
    SyncStore alone(repo, secrets, nullptr, keyOwner);
    cache(SymmetricKey(QByteArray(32, 'k')).toBase64(), accountA);
    QSignalSpy changes(&alone, &SyncStore::errorTextChanged);
    runTask(alone.refresh());
    runTask(alone.setup(QStringLiteral("passphrase")));
    runTask(alone.unlock(QStringLiteral("passphrase")));
    runTask(alone.syncNow());
    EXPECT_EQ(alone.state(), State::Unavailable);
    EXPECT_EQ(alone.errorText(), std::nullopt);
    EXPECT_FALSE(alone.isBusy());
    // No signal is emitted at all, not merely no final error.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SyncStoreTest, RefreshUsesOnlyAValidKeyOfTheSignedInAccount) {
    const QString valid = SymmetricKey(QByteArray(32, 'k')).toBase64();
    struct Case {
        const char* name;
        QString cachedText;
        QString owner;
        std::optional<QString> signedIn;
        bool remoteKey;
        State state;
    };
    // Ready needs three things: a cached text that decodes to 32 bytes, an owner equal to the
    // signed-in account, and someone signed in. Otherwise the remote key decides: Locked if one
    // exists, NeedsSetup if not.
    const Case cases[] = {
        {"valid key of this account", valid, accountA, accountA, true, State::Ready},
        {"16-byte key", QString::fromLatin1(QByteArray(16, 'k').toBase64()), accountA, accountA, true,
         State::Locked},
        {"not base64", QStringLiteral("non è base64"), accountA, accountA, true, State::Locked},
        {"forgotten", QString(), accountA, accountA, false, State::NeedsSetup},
        {"key of another account", valid, accountA, accountB, true, State::Locked},
        {"key of another account, none for this one", valid, accountA, accountB, false, State::NeedsSetup},
        {"nobody signed in", valid, accountA, std::nullopt, true, State::Locked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeSyncBackend>();
        fresh->account = c.signedIn;
        if (c.remoteKey)
            fresh->key = WrappedKey{"salt", 210000, "wrapped"};
        auto owner = std::make_shared<InMemorySyncKeyOwner>();
        owner->set(c.owner);
        // The fixture's secrets are shared by every case, so each case overwrites the cached text
        // before building its own store.
        secrets->set(c.cachedText, SecretKey::syncDEK);
        SyncStore s(repo, secrets, fresh, owner);
        int runs = 0;
        s.onSynced = [&] { ++runs; };

        EXPECT_FALSE(runTask(s.refresh()).failed());
        EXPECT_EQ(s.state(), c.state);
        // Ready starts a run at once, giving one pull and no key fetch. Every other state fetches
        // the key once and never pulls.
        EXPECT_EQ(runs, c.state == State::Ready ? 1 : 0);
        EXPECT_EQ(fresh->pullCount, c.state == State::Ready ? 1 : 0);
        EXPECT_EQ(fresh->fetchCount, c.state == State::Ready ? 0 : 1);
        EXPECT_FALSE(s.isBusy());
    }
}

TEST_F(SyncStoreTest, RefreshThatCannotAskTheRemoteStoreIsUnavailableAndKeepsTheErrorText) {
    backend->storeFailure = QStringLiteral("scrittura rifiutata");
    runTask(store.setup(QStringLiteral("passphrase")));
    ASSERT_EQ(store.errorText(), QStringLiteral("Impossibile attivare il sync: scrittura rifiutata"));

    // A refresh that cannot fetch the key goes Unavailable but keeps the earlier setup error.
    backend->fetchFailure = QStringLiteral("rete assente");
    runTask(store.refresh());
    EXPECT_EQ(store.state(), State::Unavailable);
    EXPECT_EQ(store.errorText(), QStringLiteral("Impossibile attivare il sync: scrittura rifiutata"));
}

TEST_F(SyncStoreTest, SetupStoresANewKeyCachesItAndRuns) {
    runTask(store.refresh());
    ASSERT_EQ(store.state(), State::NeedsSetup);
    QSignalSpy busy(&store, &SyncStore::isBusyChanged);

    runTask(store.setup(QStringLiteral("la mia passphrase")));
    ASSERT_EQ(backend->storedKeys.size(), 1);
    const WrappedKey stored = backend->storedKeys.front();
    // The assertions pin these sizes: a 16-byte salt, 210000 iterations and a 60-byte wrapped key.
    // The cached 32-byte key takes 44 base64 characters, since ceil(32/3)*4 = 44.
    EXPECT_EQ(stored.salt.size(), 16);
    EXPECT_EQ(stored.iterations, 210000);
    EXPECT_EQ(stored.wrappedDEK.size(), 60);
    EXPECT_EQ(cached().size(), 44);
    // Unwrapping with the same passphrase gives exactly the cached key.
    EXPECT_EQ(QString::fromLatin1(NoteCrypto::unwrapDEK(QStringLiteral("la mia passphrase"), stored)
                                      .bytes()
                                      .toByteArray()
                                      .toBase64()),
              cached());
    EXPECT_EQ(keyOwner->get(), accountA);
    // The cached key is written from a thread other than the main one.
    EXPECT_FALSE(secrets->wroteOnMainThread);
    EXPECT_EQ(store.state(), State::Ready);
    EXPECT_EQ(backend->pullCount, 1);
    EXPECT_EQ(synced, 1);
    EXPECT_FALSE(store.isBusy());
    // Busy must go on at least once and come back off.
    EXPECT_GE(busy.count(), 2); // busy from the start to the end of the run
    EXPECT_EQ(store.errorText(), std::nullopt);
}

// Two devices setting up at once must not split the account: the second finds the first's key.
TEST_F(SyncStoreTest, SetupNeverReplacesAKeyStoredMeanwhile) {
    runTask(store.refresh());
    ASSERT_EQ(store.state(), State::NeedsSetup);
    // The remote key appears after refresh chose NeedsSetup, so setup starts from a stale state.
    const auto other = storeRemoteKey(QStringLiteral("dell'altro computer"));

    runTask(store.setup(QStringLiteral("la mia passphrase")));
    // Setup reads the key again, writes nothing, caches nothing and goes Locked without an error.
    EXPECT_TRUE(backend->storedKeys.isEmpty());
    EXPECT_EQ(backend->key, other.wrapped);
    EXPECT_EQ(store.state(), State::Locked);
    EXPECT_EQ(store.errorText(), std::nullopt);
    EXPECT_EQ(cached(), QStringLiteral("<none>"));
    EXPECT_FALSE(store.isBusy());

    runTask(store.unlock(QStringLiteral("dell'altro computer")));
    EXPECT_EQ(store.state(), State::Ready);
    // The other computer's passphrase opens the kept key.
    EXPECT_EQ(cached(), other.dek.toBase64());
}

// The other device's key lands between this device's read and its write: it is kept, and this
// device takes it when the passphrase opens it.
TEST_F(SyncStoreTest, SetupAgainstAKeyStoredBetweenReadAndWriteKeepsThatKey) {
    struct Case {
        const char* name;
        QString otherPassphrase;
        State state;
    };
    const Case cases[] = {
        {"same passphrase", QStringLiteral("la passphrase comune"), State::Ready},
        {"other passphrase", QStringLiteral("dell'altro computer"), State::Locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto remote = std::make_shared<FakeSyncBackend>();
        auto owner = std::make_shared<InMemorySyncKeyOwner>();
        auto localSecrets = std::make_shared<FlakySecrets>();
        SyncStore device(repo, localSecrets, remote, owner);
        runTask(device.refresh());
        ASSERT_EQ(device.state(), State::NeedsSetup);
        const auto other = NoteCrypto::makeWrappedKey(c.otherPassphrase, 100000);
        // Runs just before setup's write and stores the other key only if none exists yet. It
        // captures loop locals by reference, which stay alive until setup ends.
        remote->beforeKeyWrite = [&] {
            if (!remote->key)
                remote->key = other.wrapped;
        };

        runTask(device.setup(QStringLiteral("la passphrase comune")));
        EXPECT_EQ(remote->key, other.wrapped);
        // The same passphrase unwraps the other key and caches it. A different passphrase leaves
        // this device Locked with nothing cached.
        EXPECT_EQ(device.state(), c.state);
        EXPECT_EQ(device.errorText(), std::nullopt);
        EXPECT_FALSE(device.isBusy());
        EXPECT_EQ(localSecrets->get(SecretKey::syncDEK).value_or(QString()),
                  c.state == State::Ready ? other.dek.toBase64() : QString());
    }
}

TEST_F(SyncStoreTest, SetupFailuresLeaveTheStateAndSayWhy) {
    runTask(store.refresh());
    backend->storeFailure = QStringLiteral("scrittura rifiutata");
    runTask(store.setup(QStringLiteral("passphrase")));
    EXPECT_EQ(store.errorText(), QStringLiteral("Impossibile attivare il sync: scrittura rifiutata"));
    EXPECT_EQ(store.state(), State::NeedsSetup);
    EXPECT_FALSE(store.isBusy());

    // The key is stored remotely but cannot be cached here.
    backend->storeFailure.reset();
    // Here the remote write succeeds but caching throws. The key stays stored remotely, yet the
    // state remains NeedsSetup and no run starts.
    secrets->failWrites = true;
    runTask(store.setup(QStringLiteral("passphrase")));
    EXPECT_EQ(store.errorText(), QStringLiteral("Impossibile attivare il sync: ") + generic);
    EXPECT_EQ(backend->storedKeys.size(), 1);
    EXPECT_EQ(store.state(), State::NeedsSetup);
    EXPECT_EQ(backend->pullCount, 0);
    EXPECT_FALSE(store.isBusy());
}

TEST_F(SyncStoreTest, UnlockOutcomes) {
    struct Case {
        const char* name;
        std::optional<qint64> remoteIterations; // nothing: no key stored
        QString passphrase;
        State state;
        std::optional<QString> error;
        bool signedIn = true;
    };
    // 100000 iterations open the key while 99999 are refused with the generic text, so these cases
    // pin 100000 as the floor.
    const Case cases[] = {
        {"right passphrase", 100000, QStringLiteral("giusta"), State::Ready, std::nullopt},
        // The key could not be bound to an account: it is neither cached nor used.
        {"nobody signed in", 100000, QStringLiteral("giusta"), State::Locked,
         QStringLiteral("Sblocco non riuscito: ") + generic, false},
        {"wrong passphrase", 100000, QStringLiteral("sbagliata"), State::Locked,
         QStringLiteral("Passphrase errata.")},
        {"too few iterations", 99999, QStringLiteral("giusta"), State::Locked,
         QStringLiteral("Sblocco non riuscito: ") + generic},
        {"no key stored", std::nullopt, QStringLiteral("giusta"), State::NeedsSetup, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeSyncBackend>();
        std::optional<SymmetricKey> dek;
        if (c.remoteIterations) {
            auto made = NoteCrypto::makeWrappedKey(QStringLiteral("giusta"), *c.remoteIterations);
            fresh->key = made.wrapped;
            dek = made.dek;
        }
        if (!c.signedIn)
            fresh->account.reset();
        auto secretsHere = std::make_shared<InMemorySecrets>();
        SyncStore s(repo, secretsHere, fresh, std::make_shared<InMemorySyncKeyOwner>());
        runTask(s.refresh());

        runTask(s.unlock(c.passphrase));
        EXPECT_EQ(s.state(), c.state);
        EXPECT_EQ(s.errorText(), c.error);
        EXPECT_FALSE(s.isBusy());
        // Only Ready leaves a cached key; every failure caches nothing.
        EXPECT_EQ(secretsHere->get(SecretKey::syncDEK).has_value(), c.state == State::Ready);
        if (c.state == State::Ready) {
            EXPECT_EQ(secretsHere->get(SecretKey::syncDEK), dek->toBase64());
            EXPECT_EQ(fresh->pullCount, 1);
        }
    }
}

TEST_F(SyncStoreTest, RunsOnlyWhenReadyAndReportTheirOutcome) {
    storeRemoteKey(QStringLiteral("giusta"));
    runTask(store.refresh());
    ASSERT_EQ(store.state(), State::Locked);
    runTask(store.syncNow());
    // A Locked store starts no run on syncNow.
    EXPECT_EQ(backend->pullCount, 0);

    backend->pullFailure = QStringLiteral("rete assente");
    runTask(store.unlock(QStringLiteral("giusta")));
    EXPECT_EQ(store.state(), State::Ready);
    // Unlock still reaches Ready when its first run fails. The run's error is shown, there is no
    // sync time and onSynced does not fire.
    EXPECT_EQ(store.errorText(), QStringLiteral("Sync non riuscito: rete assente"));
    EXPECT_EQ(store.lastSyncedAt(), std::nullopt);
    EXPECT_EQ(synced, 0);
    EXPECT_FALSE(store.isBusy());

    backend->pullFailure.reset();
    QSignalSpy errors(&store, &SyncStore::errorTextChanged);
    // Set one millisecond earlier, so a run within the same millisecond still passes the lower
    // bound.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    runTask(store.syncNow());
    EXPECT_EQ(store.errorText(), std::nullopt);
    // Clearing the error emits exactly one change.
    EXPECT_EQ(errors.count(), 1);
    ASSERT_TRUE(store.lastSyncedAt().has_value());
    EXPECT_GE(*store.lastSyncedAt(), before);
    EXPECT_LE(*store.lastSyncedAt(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(synced, 1);
}

TEST_F(SyncStoreTest, DeactivateDuringARunLocksAtOnceAndTheRunStillFinishes) {
    cache(SymmetricKey(QByteArray(32, 'k')).toBase64(), accountA);
    repo->createCall(Call{newUuid(), QStringLiteral("Da spedire"), QDateTime::currentDateTimeUtc(), {}});
    AnswerGate gate;
    // The gate holds back the backend's answers, which keeps the run open after its pull.
    backend->gate = &gate;

    auto refreshing = store.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->pullCount == 1; }));
    EXPECT_TRUE(store.isBusy());
    // Deactivate acts while the run is still waiting: the store is Locked at once and the cache
    // reads back as empty, not absent.
    store.deactivate();
    EXPECT_EQ(store.state(), State::Locked);
    EXPECT_EQ(cached(), QString());

    gate.open();
    EXPECT_FALSE(runTask(std::move(refreshing)).failed());
    EXPECT_EQ(backend->pushes.size(), 1); // with the key it was given
    EXPECT_TRUE(store.lastSyncedAt().has_value());
    EXPECT_EQ(synced, 1);
    // The run finishing afterwards does not undo the deactivation.
    EXPECT_EQ(store.state(), State::Locked);
    EXPECT_FALSE(store.isBusy());
}

// Another account signing in on this device never runs under the key of the first.
TEST_F(SyncStoreTest, AnotherAccountNeverSyncsUnderTheKeyInMemory) {
    const auto made = storeRemoteKey(QStringLiteral("giusta"));
    runTask(store.refresh());
    runTask(store.unlock(QStringLiteral("giusta")));
    ASSERT_EQ(store.state(), State::Ready);
    ASSERT_EQ(backend->pullCount, 1);

    // Account B is now signed in with no remote key, while the key in memory is A's.
    backend->account = accountB;
    backend->key = std::nullopt; // B has set nothing up
    repo->createCall(Call{newUuid(), QStringLiteral("Di A"), QDateTime::currentDateTimeUtc(), {}});
    runTask(store.syncNow());
    // The run checks the account before pulling, so it reaches NeedsSetup with no pull and no push
    // of A's call.
    EXPECT_EQ(store.state(), State::NeedsSetup);
    EXPECT_EQ(backend->pullCount, 1);
    EXPECT_TRUE(backend->pushes.isEmpty());
    // The store is not Ready, so a second run does nothing either.
    runTask(store.syncNow());
    EXPECT_EQ(backend->pullCount, 1);

    // A signs in again: the cached key is theirs and counts once more.
    backend->account = accountA;
    backend->key = made.wrapped;
    // Unlock bound the cached key to A, so refresh goes Ready from the cache and runs again.
    runTask(store.refresh());
    EXPECT_EQ(store.state(), State::Ready);
    EXPECT_EQ(backend->pullCount, 2);
}

} // namespace
