/*
 * Tests AppContainer by starting it in a ContainerWorld, whose fake defaults, secrets, session and
 * library record what the container reads and writes. The tests check that start-up reads settings
 * without writing them back (only the one-time title migration marker is written), that later
 * assignments write and notify at once, and how the stored mode, the proxy URL and the stored keys
 * decide the effective back end. They also cover what still works when the library cannot be
 * opened, that factories build a fresh graph per call, and that the relay token is asked on each
 * use and never outlives the container.
 */
#include "app/App/AppContainer.h"

#include "ContainerWorld.h"
#include "app/Audio/AudioPipeline.h"
#include "app/Auth/HostedErrors.h"
#include "core/Calendar/CalendarProvider.h"
#include "core/Chat/CallChat.h"
#include "core/Coach/CallCoach.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Session/CallSession.h"
#include "core/Text/Uuid.h"
#include "platform/eds/EdsCalendarProvider.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// Parses with a host and a web scheme, so it counts as a usable relay. The tests that use it only
// build and compare configs and never send anything to it.
const QString kLoopbackRelay = QStringLiteral("http://127.0.0.1:9");

// Created through the repository so the template gets its own id. DefaultTemplateResolution
// expects it listed after the built-ins.
NoteTemplate customTemplate(CallRepository& repo, const QString& name) {
    return repo.createTemplate(name, QStringLiteral("Solo i numeri."));
}

// Lets the start-up's posted work (the sign-in restore) run.
void settle() {
    // A second pass gives a turn to events that the first pass posts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// With nothing stored, every accessor gives its default and the only write is the migration
// marker. In proxy mode hasKeys is true without any key being read.
TEST(AppContainer, FreshStartWritesOnlyTheMigrationMarker) {
    ContainerWorld world;
    auto container = world.start();

    EXPECT_EQ(container->startupError(), std::nullopt);
    ASSERT_NE(container->repo(), nullptr);
    EXPECT_TRUE(QFile::exists(world.libraryPath()));
    EXPECT_EQ(container->apiMode(), AppContainer::ApiMode::Proxy);
    EXPECT_EQ(container->effectiveApiMode(), AppContainer::ApiMode::Proxy);
    EXPECT_EQ(container->proxyBaseUrl(), QUrl(QStringLiteral("https://relay.nolari.app")));
    EXPECT_TRUE(container->hasKeys());
    EXPECT_TRUE(container->keyterms().isEmpty());
    EXPECT_EQ(container->defaultTemplate(), NoteTemplate::general());
    EXPECT_FALSE(container->proactiveCoach());
    EXPECT_FALSE(container->realtimeNotes());
    EXPECT_FALSE(container->echoCancellation());
    EXPECT_FALSE(container->recordingActive());
    EXPECT_FALSE(container->newCallRequested());
    EXPECT_EQ(container->opError(), std::nullopt);
    EXPECT_TRUE(container->calls().isEmpty());
    EXPECT_TRUE(container->folders().isEmpty());
    EXPECT_EQ(container->templates(), NoteTemplate::allCases());
    EXPECT_EQ(container->scope(), LibraryScope::unfiled());
    EXPECT_TRUE(container->upcomingMeetings().isEmpty());
    EXPECT_FALSE(container->calendarEnabled());
    EXPECT_TRUE(container->selectedCalendarIDs().isEmpty());
    ASSERT_NE(container->auth(), nullptr);
    ASSERT_NE(container->sync(), nullptr);
    EXPECT_EQ(container->sync()->state(), SyncStore::State::Unavailable);
    // The container sets the sync store's hook at start. TheSyncHookReloads… below checks what
    // that hook does.
    EXPECT_TRUE(container->sync()->onSynced);
    EXPECT_EQ(AppContainer::shared(), container.get());
    // writes() lists each key the container wrote, in order; values placed by the test with put()
    // are not counted.
    EXPECT_EQ(world.defaults->writes(), QStringList{QStringLiteral("nolari.didMigrateAutoTitles")});
    EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.didMigrateAutoTitles")), QVariant(true));

    // The stored sign-in is restored after the constructor has returned.
    EXPECT_EQ(container->auth()->state(), AuthState::loading());
    // Before settle() the sign-in state is still loading. The restore only runs on a turn of the
    // event loop.
    settle();
    EXPECT_EQ(container->auth()->state(), AuthState::signedOut())
        << "the stand-alone provider restores nobody";

    // Destroying the container clears shared(), so nothing keeps a pointer to a dead container.
    container.reset();
    EXPECT_EQ(AppContainer::shared(), nullptr);
}

// The marker is already stored, so a start that only reads settings must write nothing at all.
TEST(AppContainer, SettingsAreReadWithoutWritingThemBack) {
    ContainerWorld world;
    world.defaults->put(QStringLiteral("nolari.keyterms"), QStringList{"Nolari", "a, b \"c\""});
    world.defaults->put(QStringLiteral("nolari.proactiveCoach"), true);
    world.defaults->put(QStringLiteral("nolari.realtimeNotes"), QStringLiteral("true"));
    world.defaults->put(QStringLiteral("nolari.echoCancellation"), QStringLiteral("yes")); // mistyped
    world.defaults->put(QStringLiteral("nolari.calendarEnabled"), true);
    world.defaults->put(QStringLiteral("nolari.selectedCalendars"), QStringList{"b", "a"});
    world.defaults->put(QStringLiteral("nolari.didMigrateAutoTitles"), true);
    auto container = world.start();

    EXPECT_EQ(container->keyterms(), (QStringList{"Nolari", "a, b \"c\""}));
    EXPECT_TRUE(container->proactiveCoach());
    // The text "true" is read as true, while the text "yes" reads as false. Only these two text
    // values are pinned here.
    EXPECT_TRUE(container->realtimeNotes());
    EXPECT_FALSE(container->echoCancellation());
    EXPECT_TRUE(container->calendarEnabled());
    // Selected calendar ids come back sorted: {"b", "a"} is read as {"a", "b"}.
    EXPECT_EQ(container->selectedCalendarIDList(), (QStringList{"a", "b"}));
    EXPECT_TRUE(world.defaults->writes().isEmpty());

    // Later assignments write at once.
    container->setKeyterms({QStringLiteral("x")});
    container->setEchoCancellation(true);
    container->setSelectedCalendarIDs({QStringLiteral("z")});
    container->setCalendarEnabled(false);
    container->setApiMode(AppContainer::ApiMode::OwnKeys);
    // Each setter writes its own key immediately, in call order, including
    // setCalendarEnabled(false) and the mode change.
    EXPECT_EQ(world.defaults->writes(),
              (QStringList{"nolari.keyterms", "nolari.echoCancellation", "nolari.selectedCalendars",
                           "nolari.calendarEnabled", "nolari.apiMode"}));
    // ApiMode::OwnKeys is stored as the text "ownKeys", the same text that the mode rows below
    // expect to read back.
    EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.apiMode")), QVariant(QStringLiteral("ownKeys")));
    EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.selectedCalendars")), QVariant(QStringList{"z"}));
}

// Each row fixes the stored mode, the stored proxy URL and the stored keys. It then checks the
// effective mode, hasKeys before and after a refresh, which graphs can be built, and which secrets
// were read at start.
TEST(AppContainer, ModeAndBackEnd) {
    enum Keys { none, anthropicOnly, both };
    struct Row {
        const char* name;
        std::optional<QVariant> storedMode;
        std::optional<QString> proxyUrl;
        Keys keys;
        AppContainer::ApiMode effective;
        bool hasKeysAtStart;
        bool hasKeysAfterRefresh;
        bool activeCall;
        bool chat;
        QList<SecretKey> askedAtStart;
    };
    using M = AppContainer::ApiMode;
    const QList<SecretKey> nothing;
    const QList<SecretKey> deepgramOnly{SecretKey::deepgram};
    const QList<SecretKey> deepgramThenAnthropic{SecretKey::deepgram, SecretKey::anthropic};
    // Only the exact text "ownKeys" selects own keys; other case, a leading blank, empty text or a
    // number all mean proxy. A stored proxy mode with an unusable URL (unparsable, no host, not
    // http or https) is effectively OwnKeys. Its hasKeys is still true at start without reading
    // secrets, and only the refresh recomputes it from the keys. Example: "unparsable url, no
    // keys" starts true and becomes false after the refresh.
    const QList<Row> rows = {
        {"nothing stored", std::nullopt, std::nullopt, none, M::Proxy, true, true, true, true, nothing},
        {"proxy, empty url: the built-in relay", QString("proxy"), QString(""), none, M::Proxy, true, true,
         true, true, nothing},
        {"proxy, loopback url", QString("proxy"), kLoopbackRelay, none, M::Proxy, true, true, true, true,
         nothing},
        {"own keys, none stored", QString("ownKeys"), std::nullopt, none, M::OwnKeys, false, false, false,
         false, deepgramOnly},
        {"own keys, only Anthropic", QString("ownKeys"), std::nullopt, anthropicOnly, M::OwnKeys, false,
         false, false, true, deepgramOnly},
        {"own keys, both", QString("ownKeys"), std::nullopt, both, M::OwnKeys, true, true, true, true,
         deepgramThenAnthropic},
        {"other letter case is proxy", QString("OwnKeys"), std::nullopt, none, M::Proxy, true, true, true,
         true, nothing},
        {"leading blank is proxy", QString(" ownKeys"), std::nullopt, none, M::Proxy, true, true, true, true,
         nothing},
        {"empty text is proxy", QString(""), std::nullopt, none, M::Proxy, true, true, true, true, nothing},
        {"a number is proxy", QVariant(1), std::nullopt, both, M::Proxy, true, true, true, true, nothing},
        {"unparsable url, no keys", QString("proxy"), QString("relay senza schema"), none, M::OwnKeys, true,
         false, false, false, nothing},
        {"url without host, both keys", std::nullopt, QString("https://"), both, M::OwnKeys, true, true, true,
         true, nothing},
        {"not a web url", std::nullopt, QString("ftp://relay.example"), anthropicOnly, M::OwnKeys, true,
         false, false, true, nothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerWorld world;
        if (row.storedMode)
            world.defaults->put(QStringLiteral("nolari.apiMode"), *row.storedMode);
        if (row.proxyUrl)
            world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), *row.proxyUrl);
        // anthropicOnly stores just the Anthropic key; both adds the Deepgram key at 425.
        if (row.keys != none)
            world.secrets->set(QStringLiteral("sk-ant"), SecretKey::anthropic);
        if (row.keys == both)
            world.secrets->set(QStringLiteral("dg-key"), SecretKey::deepgram);
        auto container = world.start();

        EXPECT_EQ(container->hasKeys(), row.hasKeysAtStart);
        // In own-keys mode the Deepgram key is read first, and the Anthropic key is read only when
        // Deepgram's was found. In proxy mode no secret is read.
        EXPECT_EQ(world.secrets->asked, row.askedAtStart)
            << "the Anthropic key is asked only after Deepgram's";
        EXPECT_EQ(container->effectiveApiMode(), row.effective);
        // Made after start, so only the refresh's own signal is counted.
        QSignalSpy hasKeysChanged(container.get(), &AppContainer::hasKeysChanged);
        container->refreshHasKeys();
        EXPECT_EQ(container->hasKeys(), row.hasKeysAfterRefresh);
        EXPECT_EQ(hasKeysChanged.count(), 1) << "refreshHasKeys always notifies";

        // An active call needs both keys or a usable relay. Chat, coach, enhancement and the
        // Anthropic config need only the Anthropic side, which is why "own keys, only Anthropic"
        // builds a chat but no call.
        const std::optional<ActiveCall> call = container->makeActiveCall(std::nullopt, {});
        EXPECT_EQ(call.has_value(), row.activeCall);
        EXPECT_EQ(container->makeChat() != nullptr, row.chat);
        EXPECT_EQ(container->makeCoach() != nullptr, row.chat);
        EXPECT_EQ(container->makeEnhancement() != nullptr, row.chat);
        EXPECT_EQ(container->anthropicConfig().has_value(), row.chat);
        // In proxy mode both client configs derive from one base: the stored URL when it is
        // non-empty, otherwise the built-in relay.
        if (row.effective == M::Proxy) {
            const QUrl base = row.proxyUrl && !row.proxyUrl->isEmpty() ? QUrl(*row.proxyUrl)
                                                                       : QUrl("https://relay.nolari.app");
            EXPECT_EQ(container->anthropicConfig()->endpoint, AnthropicClientConfig::proxyEndpoint(base));
            // Only the base is compared. The Deepgram proxy config is built here with no keyterms,
            // while the container's carries the stored ones.
            EXPECT_EQ(container->deepgramConfig()->base, DeepgramClientConfig::proxy(base, {}).base);
        } else if (row.chat) {
            // Own keys with an Anthropic key talk to the provider directly rather than through the
            // relay.
            EXPECT_EQ(container->anthropicConfig()->endpoint, AnthropicClientConfig::directEndpoint());
        }
    }
}

// The URL is read from the defaults at each use, not kept from start. Unparsable text gives no
// base URL and an effective OwnKeys mode, and with no stored keys the refresh turns hasKeys false.
TEST(AppContainer, AProxyUrlEditedByHandIsSeenAtItsNextUse) {
    ContainerWorld world;
    auto container = world.start();
    EXPECT_EQ(container->effectiveApiMode(), AppContainer::ApiMode::Proxy);
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), QStringLiteral("non è un indirizzo"));
    EXPECT_EQ(container->proxyBaseUrl(), std::nullopt);
    EXPECT_EQ(container->effectiveApiMode(), AppContainer::ApiMode::OwnKeys);
    container->refreshHasKeys();
    EXPECT_FALSE(container->hasKeys());
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), kLoopbackRelay);
    EXPECT_EQ(container->proxyBaseUrl(), QUrl(kLoopbackRelay));
}

// A built-in id matches only in its exact case, so "OneOnOne" falls back to general. An existing
// custom template's id is accepted and written back once. An id that matches nothing falls back to
// general and is left stored as it was.
TEST(AppContainer, DefaultTemplateResolution) {
    struct Row {
        const char* name;
        // "<custom>" is replaced by the id of a custom template made before the start.
        std::optional<QString> stored;
        bool expectCustom;
        NoteTemplate expectedBuiltIn;
        bool writesTheId;
    };
    const QList<Row> rows = {
        {"nothing stored", std::nullopt, false, NoteTemplate::general(), false},
        {"a built-in", QString("oneOnOne"), false, NoteTemplate::oneOnOne(), false},
        {"a built-in in other case", QString("OneOnOne"), false, NoteTemplate::general(), false},
        {"an existing custom template", QString("<custom>"), true, {}, true},
        {"a deleted custom template", QString("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), false,
         NoteTemplate::general(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerWorld world;
        // Made in the library before start, so the container's first load sees it.
        const NoteTemplate custom = customTemplate(*world.openLibrary(), QStringLiteral("Vendite Q3"));
        std::optional<QString> stored = row.stored;
        if (stored == QStringLiteral("<custom>"))
            stored = custom.id;
        if (stored)
            world.defaults->put(QStringLiteral("nolari.defaultTemplate"), *stored);
        auto container = world.start();

        EXPECT_EQ(container->defaultTemplate(), row.expectCustom ? custom : row.expectedBuiltIn);
        // Templates are the built-ins followed by the library's custom ones.
        EXPECT_EQ(container->templates(), NoteTemplate::allCases() + QList<NoteTemplate>{custom});
        EXPECT_EQ(world.defaults->writes().count(QStringLiteral("nolari.defaultTemplate")),
                  row.writesTheId ? 1 : 0);
        // In every row the stored value ends as it began: either unchanged or written back with
        // the same id.
        EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.defaultTemplate")),
                  stored ? QVariant(*stored) : QVariant())
            << "a stale identifier stays stored";
    }
}

// Only titles of the old automatic form are renamed, and the new title is built from startedAt in
// local time, not from the time written in the old title. For example, "Call 5 Mar at 9:30 AM"
// becomes the 14:07 title. Titles in lower case, with another first word, without a date, or with
// extra words stay as they are.
TEST(AppContainer, OldAutomaticTitlesAreRenamedOnce) {
    // Run with TZ=Europe/Rome: 13:07 UTC is 14:07 there.
    const QDateTime startedAt(QDate(2024, 3, 5), QTime(13, 7), Qt::UTC);
    struct Row {
        QString title;
        QString expected;
    };
    const QList<Row> rows = {
        {"Call Mar 5, 2024 at 1:07 PM", "Call del 5 mar 2024, 14:07"},
        {"Call 5 Mar at 9:30 AM", "Call del 5 mar 2024, 14:07"},
        {"Call at noon", "Call at noon"},
        {"Call del 5 mar 2024, 14:07", "Call del 5 mar 2024, 14:07"},
        {"call 3 Mar at 3 PM", "call 3 Mar at 3 PM"},
        {"Riunione at 3 PM", "Riunione at 3 PM"},
        {"Call with Anna at 3 pm", "Call with Anna at 3 pm"},
    };
    ContainerWorld world;
    {
        // The repository is dropped before start, so the container opens the library on its own.
        auto repo = world.openLibrary();
        for (int i = 0; i < rows.size(); ++i)
            repo->createCall(Call{uuid(i), rows[i].title, startedAt, std::nullopt});
    }
    auto container = world.start();
    {
        auto repo = world.openLibrary();
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(repo->loadCall(uuid(i))->call.title, rows[i].expected) << rows[i].title.toStdString();
        // A title of the old form written later is not renamed by the next start.
        repo->renameCall(uuid(2), QStringLiteral("Call Mar 5 at 2:00 PM"));
    }
    container.reset();
    container = world.start();
    EXPECT_EQ(world.openLibrary()->loadCall(uuid(2))->call.title, QStringLiteral("Call Mar 5 at 2:00 PM"));
    // Across both starts the marker is written only once.
    EXPECT_EQ(world.defaults->writes().count(QStringLiteral("nolari.didMigrateAutoTitles")), 1);
}

// The marker is stored even when the library's calls cannot be read or there is no library, so a
// failed migration is not attempted again at each start.
TEST(AppContainer, TheMigrationMarkerIsSetEvenWhenNothingCouldBeRead) {
    struct Row {
        const char* name;
        bool corruptRow;
        bool dataDirectory;
    };
    for (const Row& row :
         QList<Row>{{"a row that cannot be read", true, true}, {"no library", false, false}}) {
        SCOPED_TRACE(row.name);
        ContainerWorld world;
        world.hasDataDirectory = row.dataDirectory;
        if (row.corruptRow) {
            auto repo = world.openLibrary();
            repo->createCall(
                Call{uuid(1), QStringLiteral("Call Mar 5 at 2:00 PM"), *world.now, std::nullopt});
            // A row whose startedAt is text that is not a timestamp makes loading the calls fail.
            repo->dbQueue().write([](Db& db) {
                db.execute(
                    "INSERT INTO call (id, title, startedAt, updatedAt) VALUES ('x', 't', 'ieri', 'ieri')");
            });
        }
        auto container = world.start();
        EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.didMigrateAutoTitles")), QVariant(true));
        if (row.corruptRow) {
            EXPECT_EQ(storedTitle(*world.openLibrary(), uuid(1)), QStringLiteral("Call Mar 5 at 2:00 PM"))
                << "a failed read renames nothing";
        }
    }
}

// A library that cannot be opened leaves a startupError with a fixed prefix and no repository.
// Everything that needs no library is still built.
TEST(AppContainer, ALibraryThatCannotBeOpenedLeavesTheRestBuilt) {
    struct Row {
        const char* name;
        bool dataDirectory;
        QString errorEnd; // empty: any text after the prefix
    };
    for (const Row& row : QList<Row>{{"a file where the folder should be", true, {}},
                                     {"no data folder", false, "cartella dei dati non trovata"}}) {
        SCOPED_TRACE(row.name);
        ContainerWorld world;
        world.hasDataDirectory = row.dataDirectory;
        // A plain file at the path where the library's folder goes blocks creating that folder.
        QFile blocker(QDir(world.dataPath()).filePath(QStringLiteral("Nolari")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        world.defaults->put(QStringLiteral("nolari.defaultTemplate"), QStringLiteral("sales"));
        auto container = world.start();

        ASSERT_TRUE(container->startupError().has_value());
        const QString prefix = QStringLiteral("Impossibile inizializzare il database locale: ");
        EXPECT_TRUE(container->startupError()->startsWith(prefix))
            << container->startupError()->toStdString();
        EXPECT_GT(container->startupError()->size(), prefix.size());
        if (!row.errorEnd.isEmpty()) {
            EXPECT_EQ(*container->startupError(), prefix + row.errorEnd);
        }
        EXPECT_EQ(container->repo(), nullptr);
        EXPECT_TRUE(container->calls().isEmpty());
        EXPECT_TRUE(container->folders().isEmpty());
        EXPECT_EQ(container->templates(), NoteTemplate::allCases());
        // The stored built-in default resolves without a library.
        EXPECT_EQ(container->defaultTemplate(), NoteTemplate::sales());
        // An active call needs the library, so none is built.
        EXPECT_FALSE(container->makeActiveCall(std::nullopt, {}).has_value());
        EXPECT_NE(container->makeChat(), nullptr) << "the AI features need no library";
        EXPECT_NE(container->auth(), nullptr);
        EXPECT_NE(container->sync(), nullptr);
        EXPECT_EQ(container->sync()->repo(), nullptr);
        EXPECT_EQ(AppContainer::shared(), container.get());

        // The operations change nothing but their lists.
        container->createFolder(QStringLiteral("Lavoro"));
        container->rename(uuid(1), QStringLiteral("Titolo"));
        container->createTemplate(QStringLiteral("Mio"), QString());
        EXPECT_TRUE(container->folders().isEmpty());
        EXPECT_EQ(container->templates(), NoteTemplate::allCases());
        EXPECT_EQ(container->opError(), std::nullopt);
        EXPECT_EQ(container->loadDetail(uuid(1)), std::nullopt);
        // Deleting the folder on screen still moves the list to the calls in no folder.
        container->setScope(LibraryScope::folder(uuid(5)));
        container->deleteFolder(uuid(5));
        EXPECT_EQ(container->scope(), LibraryScope::unfiled());
        EXPECT_EQ(container->opError(), std::nullopt);
    }
}

// Each factory call builds new objects with a fresh id. A call given no template takes the stored
// default, and an explicit template overrides it.
TEST(AppContainer, FactoriesBuildNewGraphsEachTime) {
    ContainerWorld world;
    world.defaults->put(QStringLiteral("nolari.defaultTemplate"), QStringLiteral("standup"));
    auto container = world.start();
    const auto first = container->makeActiveCall(std::nullopt, {QStringLiteral("Anna")});
    const auto second = container->makeActiveCall(NoteTemplate::sales(), {});
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->id.isNull());
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->session, second->session);
    EXPECT_NE(first->pipeline, second->pipeline);
    EXPECT_EQ(first->session->noteTemplate(), NoteTemplate::standup()) << "the default template";
    EXPECT_EQ(second->session->noteTemplate(), NoteTemplate::sales());
    // Making a call only builds the graph; the session stays idle until start().
    EXPECT_EQ(first->session->state(), CallState::idle()) << "nothing is started";
    EXPECT_NE(container->makeChat(), container->makeChat());
    EXPECT_NE(container->makeEnhancement(), container->makeEnhancement());
}

// Start a graph in proxy mode against a loopback relay: the transcription sockets carry the
// call's query and the account token, asked afresh for every connection.
TEST(AppContainer, AStartedGraphReachesTheRelayWithTheAccountToken) {
    // Declared first so it is destroyed last, after the container and the call that hold sockets
    // to it.
    FakeLiveListenServer relay;
    ASSERT_TRUE(relay.listen());
    ContainerWorld world;
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), relay.httpBase().toString());
    world.defaults->put(QStringLiteral("nolari.keyterms"), QStringList{"Nolari", "Q3 budget"});
    auto container = world.start();

    auto call = container->makeActiveCall(std::nullopt, {});
    ASSERT_TRUE(call);
    ASSERT_FALSE(runTask(call->session->start(QStringLiteral("Call di prova"))).failed());
    EXPECT_EQ(call->session->state(), CallState::recording());
    // The started call opens two sockets, and the token is asked once per socket (asked is 2
    // below).
    ASSERT_TRUE(relay.waitForConnections(2));
    for (int i = 0; i < 2; ++i) {
        const auto& connection = relay.connection(i);
        EXPECT_EQ(connection.path, QStringLiteral("/v1/deepgram/listen"));
        EXPECT_EQ(connection.queryValues("language"), QStringList{"multi"});
        EXPECT_EQ(connection.queryValues("sample_rate"), QStringList{"16000"});
        EXPECT_EQ(connection.queryValues("keyterm"), (QStringList{"Nolari", "Q3 budget"}));
        // token-1 is the token ContainerWorld's session hands out.
        EXPECT_EQ(connection.authorization, QByteArray("Bearer token-1"));
    }
    EXPECT_EQ(world.session->asked, 2);
    // Ends the start so the sockets close before the test's objects go out of scope.
    call->session->abortStart(QStringLiteral("fine della prova"));
}

TEST(AppContainer, AssistantsReachTheMessagesRelayWithTheModel) {
    FakeMessagesServer relay;
    ASSERT_TRUE(relay.listen());
    ContainerWorld world;
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), relay.baseUrl().toString());
    auto container = world.start();

    auto chat = container->makeChat();
    ASSERT_NE(chat, nullptr);
    relay.enqueue(ScriptedResponse::text(QStringLiteral("Il cliente.")));
    runTask(chat->ask(QStringLiteral("Chi paga?"), QString(), QString()));
    ASSERT_EQ(relay.requestCount(), 1);
    const RecordedRequest request = relay.lastRequest();
    EXPECT_EQ(request.path(), QByteArray("/v1/anthropic/messages"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(request.json().value("model").toString(), QStringLiteral("claude-sonnet-5"));
    // The question and its answer each count as a turn.
    EXPECT_EQ(chat->turns().size(), 2);
}

// Signed in on a session whose token cannot be renewed now: a call through the relay says that the
// account cannot be reached, and nothing goes to the relay without the account's token.
TEST(AppContainer, ARelayCallWhileTheAccountCannotBeReachedSaysSo) {
    FakeMessagesServer relay;
    ASSERT_TRUE(relay.listen());
    ContainerWorld world;
    world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), relay.baseUrl().toString());
    auto container = world.start();
    // Set after start, so only the chat's request for a token throws.
    world.session->unreachable = [] { throw AccountUnreachableError(); };

    auto chat = container->makeChat();
    ASSERT_NE(chat, nullptr);
    runTask(chat->ask(QStringLiteral("Chi paga?"), QString(), QString()));
    // The chat shows the account error's display text instead of sending without a token.
    EXPECT_EQ(chat->errorTextOrEmpty(), AccountUnreachableError().displayText());
    EXPECT_EQ(relay.requestCount(), 0);
}

TEST(AppContainer, TheTokenIsAskedAfreshAndNeverOutlivesTheContainer) {
    ContainerWorld world;
    auto container = world.start();
    const AnthropicClientConfig config = *container->anthropicConfig();
    // Each call of the lambda resolves the Authorization header through the config afresh.
    const auto header = [&] { return runTask(config.authorize()).value.value(); };

    EXPECT_EQ(header(), (AnthropicHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")}));
    world.session->token = QStringLiteral("token-2");
    EXPECT_EQ(header()->value, QStringLiteral("Bearer token-2")) << "never cached";
    world.session->signedIn = false;
    EXPECT_EQ(header(), std::nullopt) << "signed out: no credential";
    world.session->signedIn = true;
    const int askedBefore = world.session->asked;
    // The copied config outlives the container. Its authorize() then gives no header and does not
    // ask the session, as the unchanged asked count shows.
    container.reset();
    EXPECT_EQ(header(), std::nullopt) << "the container is gone";
    EXPECT_EQ(world.session->asked, askedBefore);
}

// The second pass assigns the same values again and still notifies. Each setScope also reloads the
// calls, so callsChanged fires twice.
TEST(AppContainer, EveryAssignmentNotifiesAndAScopeReloadsTheCalls) {
    ContainerWorld world;
    auto container = world.start();
    QSignalSpy keyterms(container.get(), &AppContainer::keytermsChanged);
    QSignalSpy scope(container.get(), &AppContainer::scopeChanged);
    QSignalSpy calls(container.get(), &AppContainer::callsChanged);
    QSignalSpy requested(container.get(), &AppContainer::newCallRequestedChanged);
    QSignalSpy recording(container.get(), &AppContainer::recordingActiveChanged);
    for (int i = 0; i < 2; ++i) {
        container->setKeyterms({});
        container->setScope(LibraryScope::unfiled());
        container->setNewCallRequested(true);
        container->setRecordingActive(false);
    }
    EXPECT_EQ(keyterms.count(), 2);
    EXPECT_EQ(scope.count(), 2);
    EXPECT_EQ(calls.count(), 2) << "each scope assignment reloads the list";
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(recording.count(), 2);
}

TEST(AppContainer, TheSyncHookReloadsCallsAndFoldersWhileTheContainerLives) {
    ContainerWorld world;
    auto container = world.start();
    // A copy of the hook, kept so it can be called after the container is gone.
    const std::function<void()> hook = container->sync()->onSynced;
    {
        // A sync run imports a call and a folder behind the container's back.
        auto repo = world.openLibrary();
        repo->createCall(Call{uuid(1), QStringLiteral("Dal telefono"), *world.now, std::nullopt});
        repo->createFolder(QStringLiteral("Clienti"));
    }
    EXPECT_TRUE(container->calls().isEmpty());
    // Calling the hook reloads both calls and folders from the library.
    hook();
    ASSERT_EQ(container->calls().size(), 1);
    EXPECT_EQ(container->calls()[0].title, QStringLiteral("Dal telefono"));
    ASSERT_EQ(container->folders().size(), 1);
    container.reset();
    hook(); // holds the container weakly: nothing happens
}

// A quit needs confirmation while recording or while any save token is held. Each begin and each
// effective release changes the count and emits pendingSavesChanged.
TEST(AppContainer, AQuitIsGuardedWhileRecordingAndWhileASaveIsPending) {
    ContainerWorld world;
    auto container = world.start();
    QSignalSpy pending(container.get(), &AppContainer::pendingSavesChanged);
    EXPECT_FALSE(container->quitNeedsConfirmation());
    container->setRecordingActive(true);
    EXPECT_TRUE(container->quitNeedsConfirmation());
    container->setRecordingActive(false);
    {
        AppContainer::SaveToken first = container->beginSave();
        AppContainer::SaveToken second = container->beginSave();
        EXPECT_EQ(container->pendingSaves(), 2);
        EXPECT_TRUE(container->quitNeedsConfirmation());
        AppContainer::SaveToken moved = std::move(first);
        first.release(); // moved from: releases nothing
        EXPECT_EQ(container->pendingSaves(), 2);
        // An explicit release counts down once; the token's destruction afterwards does not count
        // again.
        second.release();
        EXPECT_EQ(container->pendingSaves(), 1);
    }
    // moved is destroyed at the end of the block and releases the first save, giving four signals
    // in all: up, up, down, down.
    EXPECT_EQ(container->pendingSaves(), 0);
    EXPECT_FALSE(container->quitNeedsConfirmation());
    EXPECT_EQ(pending.count(), 4);

    // A token still held when the container is destroyed.
    AppContainer::SaveToken late = container->beginSave();
    container.reset();
    late.release(); // the container is gone: nothing to count down
}

// The production dependencies: every factory is set, and building them asks the user for nothing.
TEST(ContainerDeps, TheSystemOnesAreCompleteAndAskNothingWhenBuilt) {
    const ContainerDeps deps = ContainerDeps::system();
    ASSERT_TRUE(deps.defaults && deps.secrets && deps.network && deps.clock && deps.dataDirectory &&
                deps.makeCalendar && deps.makeAuthProvider && deps.makeSyncBackend);
    EXPECT_EQ(deps.dataDirectory(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The desktop's calendars; building the provider only starts its worker, which answers later.
    const std::shared_ptr<CalendarProvider> calendar = deps.makeCalendar();
    EXPECT_NE(dynamic_cast<EdsCalendarProvider*>(calendar.get()), nullptr);
    EXPECT_EQ(deps.makeAuthProvider(), nullptr) << "no hosted account service yet: the stand-alone sign-in";
    EXPECT_EQ(deps.makeSyncBackend(), nullptr);
    // Without the hosted account nothing can authorise the proxy: the user's own keys are used.
    EXPECT_FALSE(deps.accessToken) << "no hosted service: no token source";
    // The clock is the real UTC clock, within five seconds of now.
    EXPECT_LE(qAbs(deps.clock().msecsTo(QDateTime::currentDateTimeUtc())), 5000);
}

} // namespace
