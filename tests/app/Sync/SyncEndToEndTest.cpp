// Two devices of one account, each with its own library file and Secret Service items, syncing
// through the loopback hosted backend whose tables run on the test PostgreSQL.
#include "Sync/SupabaseSyncBackend.h"
#include "Sync/SyncKeyOwner.h"
#include "Sync/SyncStore.h"
#include "app/Auth/HostedTestSupport.h"
#include "backend/BackendTestDatabase.h"
#include "core/Persistence/CallRepository.h"
#include "core/Sync/SyncPayloadCodec.h"
#include "core/Text/Uuid.h"
#include "platform/secret/KeychainSecrets.h"
#include "support/TaskOutcome.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;
using State = SyncStore::State;

namespace {

const FakeHostedBackend::User owner{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), std::nullopt, {}};
const QString passphrase = QStringLiteral("una passphrase lunga è sicura");

// One computer: its library file, its Secret Service items, its sign-in and its sync controller.
struct Device {
    Device(FakeHostedBackend& hosted, const QString& folder, const QString& name)
        : service(QStringLiteral("nolari.test.sync.") + name + u'.' +
                  QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        repo = CallRepository::onDisk(folder + u'/' + name + QStringLiteral(".sqlite"));
        StoredSession stored;
        stored.put(hosted.issueSession(owner));
        client = stored.launch(hosted);
        backend = std::make_shared<SupabaseSyncBackend>(client.get());
        secrets = std::make_shared<KeychainSecrets>(service);
        restart();
    }
    ~Device() {
        store.reset();
        SecretServiceStore items(service);
        items.remove(QStringLiteral("syncDEK"));
        items.remove(SecretServiceSyncKeyOwner::accountName());
    }
    // The application starting again on this computer.
    void restart() {
        store = std::make_unique<SyncStore>(repo, secrets, backend);
        store->onSynced = [this] { ++synced; };
    }

    QString service;
    std::shared_ptr<CallRepository> repo;
    std::unique_ptr<HostedClient> client;
    std::shared_ptr<SupabaseSyncBackend> backend;
    std::shared_ptr<KeychainSecrets> secrets;
    std::unique_ptr<SyncStore> store;
    int synced = 0;
};

bool keyringWritable() {
    SecretServiceStore probe(QStringLiteral("nolari.test.sync.probe"));
    const bool ok = probe.replace(QStringLiteral("probe"), "x") == 0;
    probe.remove(QStringLiteral("probe"));
    return ok;
}

class SyncEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_POSTGRES();
        if (!keyringWritable()) {
            if (BackendTestDatabase::underCi())
                GTEST_FAIL()
                    << "the Secret Service is required under CI (run through scripts/with-test-services)";
            GTEST_SKIP() << "no writable Secret Service";
        }
        ASSERT_EQ(hosted.attachDatabase(), "");
        ASSERT_TRUE(hosted.listen());
        ASSERT_TRUE(folder.isValid());
    }

    // Every column of every row of both sync tables, as text.
    QString remoteText() {
        const QJsonArray notes = hosted.queryAsAdmin("select row_to_json(t)::text as r from sync_notes t");
        const QJsonArray keys = hosted.queryAsAdmin("select row_to_json(t)::text as r from sync_keys t");
        return QString::fromUtf8(QJsonDocument(notes).toJson() + QJsonDocument(keys).toJson());
    }

    FakeHostedBackend hosted;
    QTemporaryDir folder;
};

TEST_F(SyncEndToEndTest, TwoComputersShareCallsAndDeletionsThroughCiphertextOnly) {
    Device a(hosted, folder.path(), QStringLiteral("a"));
    Device b(hosted, folder.path(), QStringLiteral("b"));

    runTask(a.store->refresh());
    ASSERT_EQ(a.store->state(), State::NeedsSetup);
    runTask(a.store->setup(passphrase));
    ASSERT_EQ(a.store->state(), State::Ready) << a.store->errorTextOrEmpty().toStdString();

    runTask(b.store->refresh());
    ASSERT_EQ(b.store->state(), State::Locked);
    runTask(b.store->unlock(QStringLiteral("una passphrase lunga e sicura")));
    EXPECT_EQ(b.store->errorText(), QStringLiteral("Passphrase errata."));
    EXPECT_EQ(b.store->state(), State::Locked);
    runTask(b.store->unlock(passphrase));
    ASSERT_EQ(b.store->state(), State::Ready) << b.store->errorTextOrEmpty().toStdString();

    // A call recorded on A.
    const Call call{
        newUuid(), QStringLiteral("Riunione con Zoë — budget"), QDateTime::currentDateTimeUtc(), {}};
    a.repo->createCall(call);
    const Note note{newUuid(), call.id, QStringLiteral("- prezzo riservato 4200"),
                    QStringLiteral("## Sintesi\n- [ ] inviare l'offerta riservata")};
    const QList<TranscriptSegment> segments{
        {newUuid(), call.id, Speaker::me, QStringLiteral("Il margine segreto è del dodici"), 0, true},
        {newUuid(), call.id, Speaker::remote, QStringLiteral("Confermo la cifra confidenziale"), 1800, true}};
    a.repo->finalize(call.ended(call.startedAt.addSecs(60)), note, segments);
    runTask(a.store->syncNow());
    ASSERT_EQ(a.store->errorText(), std::nullopt);
    runTask(b.store->syncNow());
    ASSERT_EQ(b.store->errorText(), std::nullopt);

    ASSERT_TRUE(b.repo->loadCall(call.id).has_value());
    EXPECT_EQ(b.repo->loadCall(call.id), a.repo->loadCall(call.id));
    EXPECT_EQ(SyncPayloadCodec::encode(*b.repo->syncPayload(call.id)),
              SyncPayloadCodec::encode(*a.repo->syncPayload(call.id)));
    EXPECT_EQ(b.repo->callsForSync(), a.repo->callsForSync());

    // The hosted database never sees a title, a note, a transcript, the passphrase or the key.
    const QString remote = remoteText();
    for (const QString& secret :
         {QStringLiteral("Zoë"), QStringLiteral("budget"), QStringLiteral("riservat"),
          QStringLiteral("Sintesi"), QStringLiteral("segreto"), QStringLiteral("confidenziale"),
          QStringLiteral("passphrase"), a.secrets->get(SecretKey::syncDEK).value_or("-")}) {
        EXPECT_FALSE(remote.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    }
    EXPECT_TRUE(
        remote.contains(call.id.toString(QUuid::WithoutBraces))); // the id and time travel in the clear

    // A deletion on B reaches A as a tombstone.
    b.repo->deleteCall(call.id);
    runTask(b.store->syncNow());
    runTask(a.store->syncNow());
    EXPECT_EQ(a.repo->loadCall(call.id), std::nullopt);
    EXPECT_EQ(a.repo->callsForSync(), b.repo->callsForSync());
    EXPECT_TRUE(a.repo->callsForSync().front().deleted);
    EXPECT_EQ(a.repo->syncPayload(call.id)->note, std::nullopt);
    EXPECT_EQ(a.synced, 3);
    EXPECT_EQ(b.synced, 3);

    // A restart finds the key of this account in the Secret Service and runs without the passphrase.
    a.restart();
    runTask(a.store->refresh());
    EXPECT_EQ(a.store->state(), State::Ready);
    EXPECT_EQ(a.synced, 4);
}

// "Sincronizza ora" once the service has refused to renew the session: the run says that the user
// must sign in again and sends nothing with the public key, and so does the next one.
TEST_F(SyncEndToEndTest, AfterTheSessionWasRefusedARunAsksToSignInAgain) {
    Device a(hosted, folder.path(), QStringLiteral("a"));
    runTask(a.store->refresh());
    runTask(a.store->setup(passphrase));
    ASSERT_EQ(a.store->state(), State::Ready) << a.store->errorTextOrEmpty().toStdString();
    const QDateTime expires = a.client->auth()->storedSession()->expiresAt;
    a.client->auth()->setClock([expires] { return expires.addSecs(-30); });
    hosted.failNext(400,
                    QJsonObject{{"error", "invalid_grant"},
                                {"error_description", "Invalid Refresh Token: Refresh Token Not Found"}});
    const qsizetype rest = hosted.count("/rest/v1/sync_notes") + hosted.count("/rest/v1/sync_keys");

    runTask(a.store->syncNow());
    EXPECT_EQ(a.store->errorText(),
              QStringLiteral(
                  "Sync non riuscito: L'accesso all'account è scaduto. Accedi di nuovo per continuare."));
    EXPECT_FALSE(a.store->isBusy());
    runTask(a.store->syncNow());
    EXPECT_EQ(hosted.count("/rest/v1/sync_notes") + hosted.count("/rest/v1/sync_keys"), rest);
    EXPECT_EQ(a.synced, 1); // the run of the set-up only
}

} // namespace
