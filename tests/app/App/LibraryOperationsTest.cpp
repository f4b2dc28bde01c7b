/*
 * Tests the container's library operations (search and scope, folders, titles, templates and
 * deletions) and its AI actions, regenerating notes and drafting an e-mail, against a real library
 * file. The fixture seeds that file through its own repository connection, and only then starts a
 * container. It then checks what the container shows, which signals fire, what reached the relay
 * fake and what the tables hold. The table-driven tests clear the tables, start a fresh container
 * for each row and drop it at the row's end.
 */
#include "ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "app/App/RegenerateError.h"
#include "core/Backends/ProxyError.h"
#include "core/Email/EmailPrompt.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// A container in proxy mode whose relay is a loopback Messages fake, over a library on a
// temporary file that the test seeds through `repo` (the same file, its own connection).
class LibraryOperationsTest : public ::testing::Test {
protected:
    LibraryOperationsTest() {
        EXPECT_TRUE(relay.listen());
        // The relay address is stored before any container starts; the default mode and the
        // world's signed-in session then send AI requests to the fake.
        world.defaults->put(QStringLiteral("nolari.proxyBaseURL"), relay.baseUrl().toString());
        world.defaults->put(QStringLiteral("nolari.didMigrateAutoTitles"), true);
        // Also creates the data folder and the library file, so seeding can start before the
        // container exists.
        repo = world.openLibrary();
    }

    // The tests seed through repo first and start afterwards, so the container's first load sees
    // the seeded rows.
    void start() { container = world.start(); }

    // Days counted from the world's fixed instant, e.g. day(2) is two days after it.
    QDateTime day(int n) const { return world.now->addDays(n); }

    void addCall(int n, const QString& title, int dayNumber = 0, const QStringList& attendees = {}) {
        // nullopt leaves the call without an end time.
        repo->createCall(Call{uuid(n), title, day(dayNumber), std::nullopt});
        if (!attendees.isEmpty())
            repo->setAttendees(uuid(n), attendees);
    }

    // Removes every call with its rows (not as tombstones), so a table row starts afresh.
    void clearCalls() {
        // Attendees, segments and notes are deleted before the calls they point to, so no row is
        // left pointing at a removed call.
        repo->dbQueue().write([](Db& db) {
            for (const char* table : {"call_attendee", "segment", "note", "call"})
                db.execute(std::string("DELETE FROM ") + table);
        });
    }

    QStringList shownTitles() const {
        QStringList titles;
        for (const Call& call : container->calls())
            titles.append(call.title);
        return titles;
    }

    // Every row of every table, for "nothing changed" checks.
    QString snapshot() {
        // Each value is followed by | and each row by a newline, in rowid order, so any changed,
        // added or removed row changes the text.
        return repo->dbQueue().read([](Db& db) {
            QString dump;
            for (const char* table :
                 {"call", "note", "segment", "folder", "call_attendee", "note_template"}) {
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

    int noteRows(const QUuid& callID) {
        return repo->dbQueue().read([&](Db& db) {
            return int(db.fetchTexts("SELECT id FROM note WHERE callID = ?", {uuidText(callID)}).size());
        });
    }

    // The user message of the latest request to the relay.
    QString lastUserMessage() const {
        // The last element of `messages` is the latest turn; an empty list gives an empty text.
        const QJsonArray messages = relay.lastRequest().json().value("messages").toArray();
        return messages.isEmpty() ? QString() : messages.last().toObject().value("content").toString();
    }

    FakeMessagesServer relay;
    ContainerWorld world;
    std::unique_ptr<CallRepository> repo;
    // Declared last, so it is destroyed first, before the repository, the world's temporary folder
    // and the relay it uses.
    std::unique_ptr<AppContainer> container;
};

TEST_F(LibraryOperationsTest, ASearchIgnoresTheScope) {
    addCall(1, "Riunione budget", 1);
    addCall(2, "Altro", 2, {"Anna"});
    start();
    // Only call 2 has Anna among its attendees, so the person scope shows only "Altro".
    container->setScope(LibraryScope::person(QStringLiteral("Anna")));
    EXPECT_EQ(shownTitles(), QStringList{"Altro"});
    // The search text is trimmed, and it finds a call outside the current scope.
    container->refreshCalls(QStringLiteral("  budget \n"));
    EXPECT_EQ(shownTitles(), QStringList{"Riunione budget"});
    container->refreshCalls(QStringLiteral(" \t"));
    EXPECT_EQ(shownTitles(), QStringList{"Altro"}) << "a blank search lists the scope";

    // With no search each scope shows on its own. Both calls are unfiled, "anna" in lower case
    // finds no one, and an unknown folder gives an empty list; lists come newest first.
    const QList<std::pair<LibraryScope, QStringList>> scopes = {
        {LibraryScope::all(), {"Altro", "Riunione budget"}},
        {LibraryScope::unfiled(), {"Altro", "Riunione budget"}},
        {LibraryScope::person(QStringLiteral("anna")), {}},
        {LibraryScope::folder(uuid(99)), {}},
    };
    for (const auto& [scope, titles] : scopes) {
        container->setScope(scope);
        EXPECT_EQ(shownTitles(), titles);
    }
}

TEST_F(LibraryOperationsTest, BlankNamesAndTitlesDoNothingAtAll) {
    addCall(1, "Call", 1);
    const Folder folder = repo->createFolder(QStringLiteral("Lavoro"));
    const NoteTemplate custom = repo->createTemplate(QStringLiteral("Mio"), QString());
    start();
    // A previous error is set so the test can see that no operation clears or replaces it.
    container->setOpError(QStringLiteral("precedente"));
    // Every name is blank once trimmed, including a no-break space followed by a line separator.
    const QList<std::pair<const char*, std::function<void()>>> rows = {
        {"createFolder", [&] { container->createFolder(QStringLiteral("  \n")); }},
        {"renameFolder", [&] { container->renameFolder(folder.id, QStringLiteral("\t")); }},
        {"rename", [&] { container->rename(uuid(1), QStringLiteral(" ")); }},
        {"createTemplate", [&] { container->createTemplate(QStringLiteral(" "), QStringLiteral("x")); }},
        {"updateTemplate",
         [&] { container->updateTemplate(custom.id, QStringLiteral("\u00A0\u2028"), "y"); }},
    };
    for (const auto& [name, operation] : rows) {
        SCOPED_TRACE(name);
        // Taken before each operation and compared after it, with the four spies: no row changed,
        // no signal and the same error.
        const QString before = snapshot();
        QSignalSpy folders(container.get(), &AppContainer::foldersChanged);
        QSignalSpy calls(container.get(), &AppContainer::callsChanged);
        QSignalSpy templates(container.get(), &AppContainer::templatesChanged);
        QSignalSpy opError(container.get(), &AppContainer::opErrorChanged);
        operation();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(folders.count() + calls.count() + templates.count() + opError.count(), 0);
        EXPECT_EQ(container->opError(), QStringLiteral("precedente"));
    }
}

TEST_F(LibraryOperationsTest, NamesAreTrimmedAndListsReloaded) {
    addCall(1, "Call", 1);
    start();
    // Names and template texts are trimmed before they are stored, and each change reloads the
    // list it touches.
    container->createFolder(QStringLiteral("  Clienti \n"));
    ASSERT_EQ(container->folders().size(), 1);
    EXPECT_EQ(container->folders()[0].name, QStringLiteral("Clienti"));
    container->renameFolder(container->folders()[0].id, QStringLiteral("\tAcme "));
    EXPECT_EQ(container->folders()[0].name, QStringLiteral("Acme"));
    container->rename(uuid(1), QStringLiteral(" Revisione Q3\n"));
    EXPECT_EQ(shownTitles(), QStringList{"Revisione Q3"});
    // The container starts in the unfiled scope, so moving the call into a folder removes it from
    // the list.
    container->moveCall(uuid(1), container->folders()[0].id);
    EXPECT_TRUE(container->calls().isEmpty()) << "no longer unfiled";
    container->setScope(LibraryScope::folder(container->folders()[0].id));
    EXPECT_EQ(shownTitles(), QStringList{"Revisione Q3"});
    // An empty QUuid as target moves the call back out of any folder.
    container->moveCall(uuid(1), QUuid());
    EXPECT_TRUE(container->calls().isEmpty()) << "taken out of the folder";
    container->createTemplate(QStringLiteral(" Vendite "), QStringLiteral("  Solo numeri.\n"));
    // The new template follows the built-in ones, six in all.
    ASSERT_EQ(container->templates().size(), 6);
    EXPECT_EQ(container->templates().last().name, QStringLiteral("Vendite"));
    EXPECT_EQ(container->templates().last().addendum, QStringLiteral("Solo numeri."));
    EXPECT_EQ(container->opError(), std::nullopt);
}

TEST_F(LibraryOperationsTest, ScopeAfterDeletions) {
    // `scope` picks what is on screen before the operation. scopeChanges and reloads are the
    // expected counts of scopeChanged and callsChanged.
    struct Row {
        const char* name;
        std::function<LibraryScope(const Folder& shown, const Folder& other)> scope;
        std::function<void(AppContainer&, const Folder& shown, const Folder& other)> operation;
        std::function<LibraryScope(const Folder& shown)> expectedScope;
        QStringList expectedTitles;
        int scopeChanges;
        int reloads;
    };
    // Only losing what the screen shows resets the scope to unfiled. Deleting the last call of the
    // shown person expects callsChanged twice, while every other row expects it once.
    const QList<Row> rows = {
        {"deleting the folder on screen",
         [](const Folder& f, const Folder&) { return LibraryScope::folder(f.id); },
         [](AppContainer& c, const Folder& f, const Folder&) { c.deleteFolder(f.id); },
         [](const Folder&) { return LibraryScope::unfiled(); },
         QStringList{"Bruno 2", "Bruno 1", "Anna", "In cartella"}, 1, 1},
        {"deleting another folder", [](const Folder& f, const Folder&) { return LibraryScope::folder(f.id); },
         [](AppContainer& c, const Folder&, const Folder& o) { c.deleteFolder(o.id); },
         [](const Folder& f) { return LibraryScope::folder(f.id); }, QStringList{"In cartella"}, 0, 1},
        {"deleting the last call of the person on screen",
         [](const Folder&, const Folder&) { return LibraryScope::person(QStringLiteral("Anna")); },
         [](AppContainer& c, const Folder&, const Folder&) { c.deleteCall(uuid(2)); },
         [](const Folder&) { return LibraryScope::unfiled(); }, QStringList{"Bruno 2", "Bruno 1"}, 1, 2},
        {"deleting one of two calls of the person on screen",
         [](const Folder&, const Folder&) { return LibraryScope::person(QStringLiteral("Bruno")); },
         [](AppContainer& c, const Folder&, const Folder&) { c.deleteCall(uuid(3)); },
         [](const Folder&) { return LibraryScope::person(QStringLiteral("Bruno")); }, QStringList{"Bruno 2"},
         0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Folders are cleared too, so each row creates its two folders afresh.
        clearCalls();
        repo->dbQueue().write([](Db& db) { db.execute("DELETE FROM folder"); });
        const Folder shown = repo->createFolder(QStringLiteral("Mostrata"));
        const Folder other = repo->createFolder(QStringLiteral("Altra"));
        addCall(1, "In cartella", 1);
        repo->setCallFolder(uuid(1), shown.id);
        addCall(2, "Anna", 2, {"Anna"});
        addCall(3, "Bruno 1", 3, {"Bruno"});
        addCall(4, "Bruno 2", 4, {"Bruno"});
        start();
        container->setScope(row.scope(shown, other));
        // The spies start after setScope, so they count only the operation's signals.
        QSignalSpy scope(container.get(), &AppContainer::scopeChanged);
        QSignalSpy calls(container.get(), &AppContainer::callsChanged);
        row.operation(*container, shown, other);
        EXPECT_EQ(container->scope(), row.expectedScope(shown));
        EXPECT_EQ(shownTitles(), row.expectedTitles);
        EXPECT_EQ(scope.count(), row.scopeChanges);
        EXPECT_EQ(calls.count(), row.reloads);
        EXPECT_EQ(container->opError(), std::nullopt);
        container.reset();
    }
}

// Failures come from the real database: a foreign key and a trigger that refuses renames.
TEST_F(LibraryOperationsTest, AFailingChangeSetsItsPrefixAndStillReloads) {
    addCall(1, "Titolo vecchio", 1);
    // A trigger that aborts any update of a call's title, so the rename below fails inside the
    // database.
    repo->dbQueue().write([](Db& db) {
        db.executeScript("CREATE TRIGGER refuse_rename BEFORE UPDATE OF title ON call "
                         "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    });
    start();
    // After the colon the generic text goes on in lower case.
    const QString generic = QStringLiteral("si è verificato un errore imprevisto.");

    QSignalSpy calls(container.get(), &AppContainer::callsChanged);
    // uuid(404) names no folder, so the foreign key refuses the move.
    container->moveCall(uuid(1), uuid(404));
    // The error is the operation's prefix plus the generic text, and the list is reloaded even so.
    EXPECT_EQ(container->opError(), QStringLiteral("Spostamento call non riuscito: ") + generic);
    EXPECT_EQ(calls.count(), 1);
    EXPECT_EQ(shownTitles(), QStringList{"Titolo vecchio"}) << "still unfiled";

    container->rename(uuid(1), QStringLiteral("Titolo nuovo"));
    EXPECT_EQ(container->opError(), QStringLiteral("Rinomina call non riuscita: ") + generic);
    EXPECT_EQ(calls.count(), 2);
    EXPECT_EQ(shownTitles(), QStringList{"Titolo vecchio"});

    // Clearing sets the error back to nullopt.
    container->clearOpError();
    EXPECT_EQ(container->opError(), std::nullopt);
}

TEST_F(LibraryOperationsTest, DeletingTheDefaultCustomTemplateFallsBackToGeneral) {
    const NoteTemplate custom = repo->createTemplate(QStringLiteral("Mio"), QStringLiteral("Breve."));
    // The custom template is the stored default before the container starts.
    world.defaults->put(QStringLiteral("nolari.defaultTemplate"), custom.id);
    start();
    ASSERT_EQ(container->defaultTemplate(), custom);
    const qsizetype writes = world.defaults->writes().size();

    // Built-in templates can be neither renamed nor deleted. The loop leaves the list, the default
    // and the settings' write log as they were, and sets no error.
    for (const QString& builtIn : {QStringLiteral("sales"), QStringLiteral("general")}) {
        container->updateTemplate(builtIn, QStringLiteral("Altro nome"), QString());
        container->deleteTemplate(builtIn);
    }
    EXPECT_EQ(container->templates(), NoteTemplate::allCases() + QList<NoteTemplate>{custom});
    EXPECT_EQ(container->defaultTemplate(), custom);
    EXPECT_EQ(world.defaults->writes().size(), writes);
    EXPECT_EQ(container->opError(), std::nullopt);

    // Deleting the custom default falls back to general and stores "general" under
    // nolari.defaultTemplate.
    container->deleteTemplate(custom.id);
    EXPECT_EQ(container->templates(), NoteTemplate::allCases());
    EXPECT_EQ(container->defaultTemplate(), NoteTemplate::general());
    EXPECT_EQ(world.defaults->stored(QStringLiteral("nolari.defaultTemplate")),
              QVariant(QStringLiteral("general")));
}

TEST_F(LibraryOperationsTest, RegenerateChecksTheConfigurationBeforeReadingTheCall) {
    // Own-keys mode with only the transcription key stored, so the Messages key is missing.
    world.defaults->put(QStringLiteral("nolari.apiMode"), QStringLiteral("ownKeys"));
    world.secrets->set(QStringLiteral("dg"), SecretKey::deepgram);
    start();
    // The call does not exist: notReady, not notFound, shows that nothing was read.
    EXPECT_EQ(runTask(container->regenerate(uuid(7))).value,
              Result<QString>(Failure{QStringLiteral("Chiave Anthropic mancante.")}));
    EXPECT_EQ(runTask(container->generateEmail(uuid(7))).value,
              Result<EmailDraft>(Failure{QStringLiteral("Chiave Anthropic mancante.")}));
    // Neither action sent anything to the relay.
    EXPECT_EQ(relay.requestCount(), 0);
    EXPECT_EQ(container->opError(), std::nullopt) << "the AI actions report through their result only";
}

TEST_F(LibraryOperationsTest, RegenerateSendsTheStoredCallWithTheGeneralTemplate) {
    struct Row {
        const char* name;
        std::optional<Note> note;
        QList<TranscriptSegment> segments;
        QString bullets;
        QString transcript;
    };
    // The first row has neither note nor segments. In the second, the empty "me" segment still
    // gives a speaker label with no text, and the lines are joined by a newline.
    const QList<Row> rows = {
        {"no note, no segments", std::nullopt, {}, QString(), QString()},
        {"rough notes and segments, an empty one included",
         Note{uuid(101), uuid(1), QStringLiteral("- prezzi"), QStringLiteral("## vecchie")},
         {TranscriptSegment{uuid(11), uuid(1), Speaker::me, QString(), 100, true},
          TranscriptSegment{uuid(12), uuid(1), Speaker::remote, QStringLiteral("Salve"), 200, true}},
         QStringLiteral("- prezzi"),
         QStringLiteral("Io: \nInterlocutore: Salve")},
    };
    // The default is sales, yet the request must use the general template.
    world.defaults->put(QStringLiteral("nolari.defaultTemplate"), QStringLiteral("sales"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearCalls();
        addCall(1, "Call", 1);
        // finalize writes the call's end, the note and the segments. When a row has no note, a
        // blank one is written and deleted right after, leaving only the segments.
        if (row.note || !row.segments.isEmpty())
            repo->finalize(Call{uuid(1), QStringLiteral("Call"), day(1), day(1)},
                           row.note.value_or(Note{uuid(101), uuid(1), QString(), std::nullopt}),
                           row.segments);
        if (!row.note)
            repo->dbQueue().write([](Db& db) { db.execute("DELETE FROM note"); });
        start();
        ASSERT_EQ(container->defaultTemplate(), NoteTemplate::sales());
        // The relay's next answer, which regenerate must return and store as the enhanced notes.
        relay.enqueue(ScriptedResponse::text(QStringLiteral("## Note nuove")));

        const auto outcome = runTask(container->regenerate(uuid(1)));
        ASSERT_EQ(outcome.value, Result<QString>(QStringLiteral("## Note nuove")));
        const RecordedRequest request = relay.lastRequest();
        EXPECT_EQ(request.path(), QByteArray("/v1/anthropic/messages"));
        // The bearer token is the world's signed-in session token.
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
        EXPECT_EQ(request.json().value("system").toString(),
                  EnhancementPrompt::system(NoteTemplate::general()));
        EXPECT_EQ(lastUserMessage(), EnhancementPrompt::user(row.bullets, row.transcript));
        // The stored rough notes are kept as they were, and only the enhanced text is replaced.
        const auto stored = repo->loadCall(uuid(1))->note;
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->rawBullets, row.bullets);
        EXPECT_EQ(stored->enhanced, QStringLiteral("## Note nuove"));
        container.reset();
    }
}

TEST_F(LibraryOperationsTest, ACallACrashCutShortIsShownWithWhatWasKeptAndRegenerates) {
    // What a recording had stored when its process died: the row without an end, a segment and
    // the rough notes.
    repo->beginRecording(Call{uuid(1), QStringLiteral("Interrotta"), day(1), std::nullopt});
    // Offset 3000 on the only segment; the test below expects it as the shown duration.
    repo->appendSegment(
        TranscriptSegment{uuid(11), uuid(1), Speaker::remote, QStringLiteral("Salve"), 3000, true});
    repo->upsertNote(Note{uuid(101), uuid(1), QStringLiteral("- prezzi"), std::nullopt});
    start();
    EXPECT_EQ(shownTitles(), QStringList{"Interrotta"});
    const auto detail = container->loadDetail(uuid(1));
    ASSERT_TRUE(detail);
    // With no end stored, the shown end is the start plus the segment's 3000 ms.
    EXPECT_EQ(detail->call.endedAt, day(1).addMSecs(3000));
    EXPECT_EQ(detail->segments.size(), 1);

    relay.enqueue(ScriptedResponse::text(QStringLiteral("## Note nuove")));
    const auto outcome = runTask(container->regenerate(uuid(1)));
    ASSERT_EQ(outcome.value, Result<QString>(QStringLiteral("## Note nuove")));
    // Only the remote line is sent, labelled as the other party.
    EXPECT_EQ(lastUserMessage(),
              EnhancementPrompt::user(QStringLiteral("- prezzi"), QStringLiteral("Interlocutore: Salve")));
    EXPECT_EQ(repo->loadCall(uuid(1))->note->enhanced, QStringLiteral("## Note nuove"));
}

TEST_F(LibraryOperationsTest, RegenerateFailures) {
    addCall(1, "Viva", 1);
    addCall(2, "Eliminata", 2);
    // A deleted call stays as a tombstone, yet regenerate treats it as not found, like an id never
    // stored.
    repo->deleteCall(uuid(2));
    start();

    EXPECT_EQ(runTask(container->regenerate(uuid(2))).value,
              Result<QString>(Failure{QStringLiteral("Call non trovata.")}));
    EXPECT_EQ(runTask(container->regenerate(uuid(3))).value,
              Result<QString>(Failure{QStringLiteral("Call non trovata.")}));
    EXPECT_EQ(relay.requestCount(), 0);

    // The backend's failure passes unchanged, and nothing is stored.
    relay.enqueue(ScriptedResponse::quotaExceeded(QStringLiteral("note"), 50, 50));
    const auto refused = runTask(container->regenerate(uuid(1)));
    EXPECT_EQ(refused.value, Result<QString>(Failure{
                                 *ProxyError::quotaExceeded(QStringLiteral("note"), 50, 50).description()}));
    EXPECT_EQ(noteRows(uuid(1)), 0);
}

// The call is deleted while the relay holds the answer: the notes are discarded, not written
// into the deleted call.
TEST_F(LibraryOperationsTest, NotesGeneratedForACallDeletedMeanwhileAreDiscarded) {
    addCall(1, "Da eliminare", 1);
    repo->upsertNote(Note{uuid(101), uuid(1), QStringLiteral("- appunti"), std::nullopt});
    start();
    // The response is held open until releaseHeld, so the deletion happens while the answer is
    // pending.
    relay.enqueue(ScriptedResponse::hold());
    auto regenerating = container->regenerate(uuid(1));
    // Waits for the request to reach the relay before deleting, so the deletion cannot come first.
    ASSERT_TRUE(relay.waitForRequests(1));
    container->deleteCall(uuid(1));
    ASSERT_TRUE(relay.releaseHeld(ScriptedResponse::text(QStringLiteral("## Resuscitate"))));

    // The answer arrives after the deletion, and regenerate reports the call as not found instead
    // of storing it.
    EXPECT_EQ(runTask(std::move(regenerating)).value,
              Result<QString>(Failure{QStringLiteral("Call non trovata.")}));
    EXPECT_EQ(noteRows(uuid(1)), 0);

    // saveEnhancedNote reports failure by throwing RegenerateError, not through a result.
    try {
        container->saveEnhancedNote(uuid(1), QStringLiteral("## Modificate"));
        ADD_FAILURE() << "saving into a deleted call must fail";
    } catch (const RegenerateError& error) {
        EXPECT_EQ(error.displayText(), QStringLiteral("Call non trovata."));
    }
    EXPECT_EQ(noteRows(uuid(1)), 0);
}

TEST_F(LibraryOperationsTest, SavingEditedNotes) {
    addCall(1, "Call", 1);
    start();
    container->saveEnhancedNote(uuid(1), QStringLiteral("- [x] fatto"));
    EXPECT_EQ(container->loadDetail(uuid(1))->note->enhanced, QStringLiteral("- [x] fatto"));

    // Set before start because deps() captures it; this second container has no library.
    world.hasDataDirectory = false;
    auto withoutLibrary = world.start();
    try {
        withoutLibrary->saveEnhancedNote(uuid(1), QStringLiteral("x"));
        ADD_FAILURE() << "no library: must raise";
    } catch (const RegenerateError& error) {
        // Without a library, the error kind is RepoUnavailable, with its own text.
        EXPECT_EQ(error.kind(), RegenerateError::Kind::RepoUnavailable);
        EXPECT_EQ(error.displayText(), QStringLiteral("Database locale non disponibile."));
    }
    // On the container without a library, regenerate reports the missing-key failure through its
    // result rather than by throwing.
    EXPECT_EQ(runTask(withoutLibrary->regenerate(uuid(1))).value,
              Result<QString>(Failure{QStringLiteral("Chiave Anthropic mancante.")}));
}

TEST_F(LibraryOperationsTest, TheEmailUsesTheBestNotesAndStoresNothing) {
    struct Row {
        const char* name;
        std::optional<Note> note;
        QString expectedNotes;
    };
    // Stored enhanced text, even empty, wins over the rough notes. Rough notes are used only when
    // no enhanced text exists, and no note gives empty notes.
    const QList<Row> rows = {
        {"enhanced notes, even empty", Note{uuid(101), uuid(1), QStringLiteral("- grezzi"), QString("")},
         QString()},
        {"enhanced notes", Note{uuid(101), uuid(1), QStringLiteral("- grezzi"), QStringLiteral("## Belle")},
         QStringLiteral("## Belle")},
        {"rough notes only", Note{uuid(101), uuid(1), QStringLiteral("- grezzi"), std::nullopt},
         QStringLiteral("- grezzi")},
        {"no note", std::nullopt, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearCalls();
        addCall(1, "Call", 1);
        if (row.note)
            repo->upsertNote(*row.note);
        // One remote segment, so every row sends the same transcript line.
        repo->appendSegment(
            TranscriptSegment{uuid(11), uuid(1), Speaker::remote, QStringLiteral("Ok"), 5, true});
        start();
        // The draft must leave every table as it was.
        const QString before = snapshot();
        // The first line gives the subject after its label, and the text after the blank line is
        // the body.
        relay.enqueue(ScriptedResponse::text(QStringLiteral("Oggetto: Grazie\n\nCiao, a presto.")));
        const auto outcome = runTask(container->generateEmail(uuid(1)));
        EXPECT_EQ(outcome.value, Result<EmailDraft>(EmailDraft{QStringLiteral("Grazie"),
                                                               QStringLiteral("Ciao, a presto.")}));
        EXPECT_EQ(lastUserMessage(),
                  EmailPrompt::user(row.expectedNotes, QStringLiteral("Interlocutore: Ok")));
        EXPECT_EQ(relay.lastRequest().json().value("system").toString(), EmailPrompt::system());
        EXPECT_EQ(snapshot(), before);
        container.reset();
    }
}

} // namespace
