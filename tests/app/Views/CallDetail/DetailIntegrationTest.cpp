/*
 * Integration tests that drive the call detail, as a view model or as its QML view, over a real
 * app container and check what reaches the library file. The fixture's relay and defaults exist
 * before any test body runs. Each test seeds calls through `repo` before calling `world.start()`,
 * so the container finds those rows already stored. Actions that reach the relay need a scripted
 * response queued on it first. Results are read back through `storedNote` or compared as
 * whole-table `snapshot` dumps, so a step that must write nothing is checked row by row.
 */
#include "ContainerWorld.h"
#include "DetailFixtures.h"
#include "Views/CallDetail/CallDetailViewModel.h"
#include "Views/CallDetail/ContainerDetailServices.h"
#include "Views/CallDetail/NoteGrammar.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "support/FakeMessagesServer.h"
#include "support/Gui/QuickHarness.h"

#include <QQmlProperty>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;
using namespace nolari::test;

namespace {

// The detail over a real container in proxy mode, whose relay is a loopback Messages fake, and a
// library on a temporary file that the test also reads and changes through `repo`.
class DetailIntegrationTest : public ::testing::Test {
protected:
    // The relay listens before its base URL is written into the defaults. All defaults are put
    // here, before any test calls `world.start()`, so the container built there reads them.
    DetailIntegrationTest() {
        EXPECT_TRUE(relay.listen());
        world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), relay.baseUrl().toString());
        world.defaults->put(QStringLiteral("nolari.didMigrateAutoTitles"), true);
        repo = world.openLibrary();
    }

    // Stores a call like the sample one, with these notes (none: no note row).
    QUuid seed(std::optional<Note> note = std::nullopt, bool sampleNote = true) {
        // The sample call is created and then finalized with its own note and segments. With
        // `sampleNote` true the `note` argument is ignored. With it false, every note row is
        // deleted, those of calls seeded earlier included, and only then is the given note
        // attached to this call, if there is one.
        const QUuid id = QUuid::createUuid();
        LoadedCall call = sampleCall(id);
        repo->createCall(call.call);
        repo->finalize(call.call, *call.note, call.segments);
        if (!sampleNote) {
            repo->dbQueue().write([](Db& db) { db.execute("DELETE FROM note"); });
            if (note) {
                note->callID = id;
                repo->upsertNote(*note);
            }
        }
        return id;
    }

    // Needs a started `container`, since the services are built over `container.get()`. Copying
    // goes to a no-op, so no test touches the clipboard. The view model is loaded before it is
    // returned, so it already shows what the library holds.
    std::unique_ptr<CallDetailViewModel> detail(const QUuid& id) {
        DetailPlatform platform;
        platform.copyText = [](const QString&) {};
        auto vm = std::make_unique<CallDetailViewModel>(
            id, std::make_shared<ContainerDetailServices>(container.get()), platform);
        vm->load();
        return vm;
    }

    // Empty both when the call is gone and when it has no note, so callers that dereference it
    // rely on a seeded note.
    std::optional<Note> storedNote(const QUuid& id) {
        const std::optional<LoadedCall> loaded = repo->loadCall(id);
        return loaded ? loaded->note : std::nullopt;
    }

    // Each row of call, note and segment, in rowid order, becomes its stored column texts joined
    // by '|' with one line per row. Two equal dumps therefore mean that no row of those tables
    // changed, appeared or went away in between.
    QString snapshot() {
        return repo->dbQueue().read([](Db& db) {
            QString dump;
            for (const char* table : {"call", "note", "segment"}) {
                db.forEachRow(std::string("SELECT * FROM ") + table + " ORDER BY rowid", {},
                              [&](const SqlRow& row) {
                                  for (int i = 0; i < row.columnCount(); ++i)
                                      dump += row.storedText(i) + u'|';
                                  dump += u'\n';
                              });
            }
            return dump;
        });
    }

    // Members are built in this order, so the relay exists when the constructor calls `listen`.
    // They are destroyed in reverse, so the container goes before the repository, the world and
    // the relay.
    FakeMessagesServer relay;
    ContainerWorld world;
    std::unique_ptr<CallRepository> repo;
    // Null until a test calls `world.start()`.
    std::unique_ptr<AppContainer> container;
};

// Each click goes through the QML view. The stored enhanced notes must change in exactly the
// clicked line, while the rough notes stay as seeded.
TEST_F(DetailIntegrationTest, AClickOnTheTickBoxOfLineNTogglesExactlyThatLineInTheLibrary) {
    const QUuid id = seed();
    container = world.start();
    QuickHarness gui;
    // Built as the library window builds it: from the call id alone, over the container.
    gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/CallDetail/CallDetailView.qml")),
             {{QStringLiteral("callId"), uuidText(id)}}, QSize(760, 680));
    gui.settle();
    const QStringList before = notes::splitLines(sampleNotes());

    struct Click {
        int line;
        const char* becomes;
    };
    const Click clicks[] = {{sampleOpenBoxLine, "- [x] Preparare l'offerta entro venerd\u00EC"},
                            {14, "  - [ ] Condividere le slide"},
                            {sampleOpenBoxLine, "- [ ] Preparare l'offerta entro venerd\u00EC"}};
    QStringList expected = before;
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.line);
        // Each tick box in the view is named by the index of its line in `notes::splitLines` of
        // the shown text.
        const QString name = QStringLiteral("markdown.check.%1").arg(click.line);
        const bool wasChecked = QQmlProperty::read(gui.find(name), "checked").toBool();
        gui.click(gui.find(name));
        // The expectation accumulates across clicks, so each check also proves the earlier clicks
        // are still stored.
        expected[click.line] = QString::fromUtf8(click.becomes);
        EXPECT_EQ(notes::splitLines(*storedNote(id)->enhanced), expected);
        // The store is checked at once, while the button is only waited for: the view may take a
        // moment to show the new state.
        EXPECT_TRUE(gui.waitFor(
            [&] { return QQmlProperty::read(gui.find(name), "checked").toBool() != wasChecked; }));
    }
    EXPECT_EQ(storedNote(id)->rawBullets, QStringLiteral("- budget\n- demo"));
}

TEST_F(DetailIntegrationTest, EditingAndTickBoxesAgainstTheLibrary) {
    container = world.start();
    {
        // A call without a note: saving creates it with empty rough notes.
        const QUuid id = seed(std::nullopt, false);
        // The seed leaves this call with no note row at all.
        auto vm = detail(id);
        vm->startEdit();
        vm->setEditText(QStringLiteral("## Scritte a mano\n"));
        vm->save();
        EXPECT_FALSE(vm->editing());
        ASSERT_TRUE(storedNote(id).has_value());
        EXPECT_EQ(storedNote(id)->rawBullets, QString());
        EXPECT_EQ(storedNote(id)->enhanced, QStringLiteral("## Scritte a mano\n"));
        EXPECT_EQ(vm->noteText(), QStringLiteral("## Scritte a mano\n"));
    }
    {
        // Rough notes only: a tick box stores the whole toggled text as the enhanced notes.
        const QUuid id = seed(
            Note{QUuid::createUuid(), {}, QStringLiteral("- [ ] chiamare\n- prezzi"), std::nullopt}, false);
        auto vm = detail(id);
        vm->toggle(0);
        EXPECT_EQ(storedNote(id)->enhanced, QStringLiteral("- [x] chiamare\n- prezzi"));
        EXPECT_EQ(storedNote(id)->rawBullets, QStringLiteral("- [ ] chiamare\n- prezzi"));
    }
    {
        // Notes changed by a sync while shown: the click reloads them and writes nothing.
        const QUuid id = seed();
        auto vm = detail(id);
        // Written behind the view model's back, so its shown text and its line indexes are stale
        // when the click comes.
        repo->setEnhancedNote(id, QStringLiteral("- [ ] dall'altro computer"));
        const QString before = snapshot();
        // The line index was a box in the sample notes but is none in the new text. The view model
        // reloads instead of writing, and shows no error.
        vm->toggle(sampleOpenBoxLine);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(vm->noteText(), QStringLiteral("- [ ] dall'altro computer"));
        EXPECT_EQ(vm->actionError(), QString());
    }
    {
        // Deleted while shown: the save fails and the typed text stays; the tombstone is untouched.
        const QUuid id = seed();
        auto vm = detail(id);
        vm->startEdit();
        vm->setEditText(QStringLiteral("testo scritto"));
        // The snapshot is taken after the deletion, so it holds whatever the deletion left, and
        // the failing save and tick below must leave it as is.
        repo->deleteCall(id);
        const QString before = snapshot();
        vm->save();
        EXPECT_EQ(vm->actionError(), QStringLiteral("Salvataggio note fallito: Call non trovata."));
        EXPECT_TRUE(vm->editing());
        EXPECT_EQ(vm->editText(), QStringLiteral("testo scritto"));
        // After the edit is dismissed and cancelled, a tick on the deleted call fails with the
        // same message and also writes nothing.
        vm->dismissError();
        vm->cancelEdit();
        vm->toggle(sampleOpenBoxLine);
        EXPECT_EQ(vm->actionError(), QStringLiteral("Salvataggio note fallito: Call non trovata."));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(DetailIntegrationTest, ACallThatCannotBeReadOffersNothingThatWrites) {
    const QUuid id = seed();
    // The start time is overwritten with text that is not a date, before the container starts, so
    // loading this call fails.
    repo->dbQueue().write([](Db& db) { db.execute("UPDATE call SET startedAt = 'ieri'"); });
    container = world.start();
    auto vm = detail(id);
    EXPECT_EQ(vm->loadError(),
              QStringLiteral("Errore nel caricare le note: ") + textAfterColon(text::genericErrorText()));
    EXPECT_FALSE(vm->callLoaded());
    // With no call loaded, starting an edit is refused.
    vm->startEdit();
    EXPECT_FALSE(vm->editing());

    // Without a library at all.
    world.hasDataDirectory = false;
    // Reset before starting again, so only one container is alive when the next one opens without
    // a data directory.
    container.reset();
    container = world.start();
    auto without = detail(id);
    EXPECT_EQ(without->loadError(),
              QStringLiteral("Errore nel caricare le note: Database locale non disponibile."));
}

TEST_F(DetailIntegrationTest, RegenerationAndTheEmailDraftGoThroughTheRelay) {
    const QUuid id = seed();
    container = world.start();
    auto vm = detail(id);

    relay.enqueue(ScriptedResponse::text(QStringLiteral("## Note rigenerate\n- [ ] nuova azione")));
    // Regeneration takes two steps, a request and a confirmation. It is still running right after
    // the confirmation, so the answer arrives asynchronously and the test waits up to ten seconds.
    vm->requestRegenerate();
    vm->confirmRegeneration();
    EXPECT_TRUE(vm->regenerating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->regenerating(); }, 10000));
    EXPECT_EQ(vm->actionError(), QString());
    EXPECT_EQ(vm->noteText(), QStringLiteral("## Note rigenerate\n- [ ] nuova azione"));
    EXPECT_EQ(storedNote(id)->enhanced, vm->noteText());

    // A first line starting "Oggetto: " becomes the subject without that prefix. The text after
    // the blank line becomes the body.
    relay.enqueue(ScriptedResponse::text(
        QStringLiteral("Oggetto: Riepilogo della call\n\nBuongiorno Laura,\ngrazie.")));
    vm->generateEmail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->generatingEmail(); }, 10000));
    ASSERT_NE(vm->emailDraft(), nullptr);
    EXPECT_EQ(vm->emailDraft()->subject(), QStringLiteral("Riepilogo della call"));
    EXPECT_EQ(vm->emailDraft()->body(), QStringLiteral("Buongiorno Laura,\ngrazie."));

    // A quota refusal is shown as an action error without the save prefix. The notes stored by the
    // earlier regeneration stay.
    relay.enqueue(ScriptedResponse::quotaExceeded(QStringLiteral("notes"), 30, 30));
    vm->requestRegenerate();
    vm->confirmRegeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->regenerating(); }, 10000));
    EXPECT_FALSE(vm->actionError().isEmpty());
    EXPECT_FALSE(vm->actionError().startsWith(QStringLiteral("Salvataggio"))) << "shown without a prefix";
    EXPECT_EQ(storedNote(id)->enhanced, QStringLiteral("## Note rigenerate\n- [ ] nuova azione"));
    vm->dismissError();

    // An answer without text never replaces the notes, nor opens an empty draft.
    relay.enqueue(ScriptedResponse::text(QStringLiteral(" \n\n ")));
    vm->requestRegenerate();
    vm->confirmRegeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->regenerating(); }, 10000));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Risposta Anthropic vuota."));
    EXPECT_EQ(storedNote(id)->enhanced, QStringLiteral("## Note rigenerate\n- [ ] nuova azione"));
    EXPECT_EQ(vm->noteText(), QStringLiteral("## Note rigenerate\n- [ ] nuova azione"));
    vm->dismissError();
    // The draft from the earlier email is closed, so the null check below can only come from the
    // empty answer.
    vm->closeEmailDraft();
    relay.enqueue(ScriptedResponse::text(QString()));
    vm->generateEmail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->generatingEmail(); }, 10000));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Risposta Anthropic vuota."));
    EXPECT_EQ(vm->emailDraft(), nullptr);
}

// A rename in the library window shows at once in the detail of that call: its header and the
// name its export proposes. A rename of another call changes nothing here.
TEST_F(DetailIntegrationTest, TheDetailFollowsARenameOfItsCall) {
    const QUuid id = seed();
    const QUuid other = seed();
    container = world.start();
    QuickHarness gui;
    gui.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/CallDetail/CallDetailView.qml")),
             {{QStringLiteral("callId"), uuidText(id)}}, QSize(760, 680));
    gui.settle();
    // The view model is the one the QML view built for itself from the call id, read from the
    // root's `viewModel` property.
    auto* vm = qobject_cast<CallDetailViewModel*>(gui.root()->property("viewModel").value<QObject*>());
    ASSERT_NE(vm, nullptr);
    const QString before = QQmlProperty::read(gui.find("detail.title"), "text").toString();

    // Renaming the other call must leave this title alone, checked after the view settles.
    container->rename(other, QStringLiteral("Un'altra call"));
    gui.settle();
    EXPECT_EQ(QQmlProperty::read(gui.find("detail.title"), "text").toString(), before);

    container->rename(id, QStringLiteral("Rinnovo: Rossi/Bianchi"));
    EXPECT_TRUE(gui.waitFor([&] {
        return QQmlProperty::read(gui.find("detail.title"), "text").toString() ==
               QStringLiteral("Rinnovo: Rossi/Bianchi");
    }));
    // Both ':' and '/' become spaces: "Rinnovo: Rossi/Bianchi" turns into "Rinnovo  Rossi
    // Bianchi", with two spaces where the colon stood before its space, and then ".md" is added.
    EXPECT_EQ(vm->exportFileName(), QStringLiteral("Rinnovo  Rossi Bianchi.md"));
    EXPECT_EQ(vm->noteText(), sampleNotes());
}

TEST_F(DetailIntegrationTest, WithoutAnthropicKeyTheAiActionsSayWhy) {
    // Set before the container starts. In this mode the default setup offers no Anthropic key.
    world.defaults->put(QStringLiteral("nolari.apiMode"), QStringLiteral("ownKeys"));
    const QUuid id = seed();
    container = world.start();
    auto vm = detail(id);
    // No key means the view model offers no chat at all.
    EXPECT_EQ(vm->chat(), nullptr);
    vm->requestRegenerate();
    vm->confirmRegeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->regenerating(); }, 10000));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Chiave Anthropic mancante."));
    // The failure is decided locally: nothing reaches the relay.
    EXPECT_EQ(relay.requestCount(), 0);
}

TEST_F(DetailIntegrationTest, AScreenClosedBeforeTheAnswersArriveLeavesTheStoredResult) {
    const QUuid id = seed();
    container = world.start();
    auto vm = detail(id);
    ASSERT_NE(vm->chat(), nullptr);
    for (int i = 0; i < 3; ++i)
        relay.enqueue(ScriptedResponse::hold());
    vm->requestRegenerate();
    vm->confirmRegeneration();
    vm->generateEmail();
    vm->ask(QStringLiteral("Chi richiama?"));
    // All three requests must have reached the relay before the view model is destroyed, so they
    // are surely in flight and not merely queued.
    ASSERT_TRUE(relay.waitForRequests(3));
    vm.reset(); // the screen goes; the container stays

    // Held requests are released in order: regeneration, email, chat. Only the first carries
    // notes, and those must still be stored.
    EXPECT_TRUE(relay.releaseHeld(ScriptedResponse::text(QStringLiteral("## Arrivate dopo"))));
    EXPECT_TRUE(relay.releaseHeld(ScriptedResponse::text(QStringLiteral("Oggetto: x\n\ny"))));
    EXPECT_TRUE(relay.releaseHeld(ScriptedResponse::text(QStringLiteral("Laura."))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return storedNote(id)->enhanced == QStringLiteral("## Arrivate dopo"); }, 10000));
    // Gives the email and chat answers time to arrive as well, so the check below also runs after
    // them.
    QTest::qWait(100);
    // The next screen of the call shows what was stored.
    EXPECT_EQ(detail(id)->noteText(), QStringLiteral("## Arrivate dopo"));
}

} // namespace
