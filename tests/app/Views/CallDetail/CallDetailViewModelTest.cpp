/*
 * Drives CallDetailViewModel through a fake services object and a recording platform, checking
 * what each user action stores, shows or hands on to the platform. Each test builds a Fixture,
 * puts a call into the fake store with storedCall, then gets an already loaded view model from
 * make(). Failures and conflicts are injected by setting fields on the fake before or during a
 * test. Asynchronous work held by a gate is released by opening the gate and waiting with QTRY.
 * Platform callbacks append to the fixture's lists, and the fixture's UnsavedEdits registry
 * reaches the view model through the platform.
 */
#include "Views/CallDetail/CallDetailViewModel.h"

#include "App/UnsavedEdits.h"
#include "FakeDetailServices.h"
#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;
using nolari::test::FakeDetailServices;
using nolari::test::GatedChatBackend;

namespace {

// Every segment gets a fresh id, offset 0 and the true flag, so only list order tells segments
// apart.
TranscriptSegment segment(const QUuid& callID, Speaker speaker, const QString& text) {
    return TranscriptSegment{QUuid::createUuid(), callID, speaker, text, 0, true};
}

// enhanced is the stored enhanced note (nullopt for none) and raw the raw bullets. The title
// contains a slash and a colon, which the export test expects to be replaced in the proposed file
// name. withSegments=false leaves the transcript empty.
LoadedCall storedCall(std::optional<QString> enhanced, const QString& raw = QString(),
                      bool withSegments = true) {
    const QUuid id = QUuid::createUuid();
    LoadedCall call{
        Call{id, QStringLiteral("Call 3/4: piano"), QDateTime::currentDateTimeUtc(), std::nullopt},
        Note{QUuid::createUuid(), id, raw, std::move(enhanced)},
        {}};
    // Two consecutive segments of the same speaker are joined on one line in the copied and chat
    // transcripts, as "Io: Ciao come va?".
    if (withSegments) {
        call.segments = {segment(id, Speaker::me, QStringLiteral("Ciao")),
                         segment(id, Speaker::me, QStringLiteral("come va?")),
                         segment(id, Speaker::remote, QStringLiteral("Bene."))};
    }
    return call;
}

// One fake services object is shared by every view model the fixture makes. Each make() builds a
// fresh platform whose lambdas capture this, so the fixture must outlive the view models and any
// callback it hands out.
struct Fixture {
    std::shared_ptr<FakeDetailServices> services = std::make_shared<FakeDetailServices>();
    QStringList copied;
    QList<QUrl> opened;
    QStringList proposedNames;
    // Continuation captured from the last save dialog. Calling it simulates the user picking a
    // path; never calling it simulates a cancelled dialog.
    std::function<void(const QString&)> pendingChoice;
    int settingsOpened = 0;
    UnsavedEdits edits;

    DetailPlatform platform() {
        DetailPlatform p;
        p.copyText = [this](const QString& text) { copied.append(text); };
        p.openUrl = [this](const QUrl& url) { opened.append(url); };
        p.chooseSaveFile = [this](const QString& name, std::function<void(const QString&)> chosen) {
            proposedNames.append(name);
            pendingChoice = std::move(chosen);
        };
        p.openSettings = [this] { ++settingsOpened; };
        // A short confirmation flash keeps the QTRY waits for copied() to clear quick.
        p.flashMs = 80;
        // The view model registers itself here while its editor text differs from the notes it
        // opened with.
        p.unsavedEdits = &edits;
        return p;
    }

    // Calls load() so every test starts from the stored state.
    std::unique_ptr<CallDetailViewModel> make(const QUuid& id) {
        auto vm = std::make_unique<CallDetailViewModel>(id, services, platform());
        vm->load();
        return vm;
    }
    // Reads the id of the currently stored call, so services->stored must be set first.
    std::unique_ptr<CallDetailViewModel> make() { return make(services->stored->call.id); }
};

// headerActions is indexed by the integer value of the Action enum.
const HeaderAction& action(const CallDetailViewModel& vm, Action a) {
    return vm.headerActions()[int(a)];
}

TEST(CallDetailViewModel, AFailedReadShowsTheErrorAndOffersNothingThatWrites) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("## Note vere\n- [ ] a"));
    // Set before make(), so the very first load fails.
    f.services->loadFailure = QStringLiteral("disk I/O error");
    auto vm = f.make();
    EXPECT_FALSE(vm->callLoaded());
    EXPECT_EQ(vm->title(), QStringLiteral("Call"));
    EXPECT_EQ(vm->dateText(), QString());
    EXPECT_EQ(vm->loadError(), QStringLiteral("Errore nel caricare le note: disk I/O error"));
    EXPECT_FALSE(action(*vm, Action::Edit).enabled);
    EXPECT_FALSE(action(*vm, Action::Regenerate).enabled);
    EXPECT_FALSE(action(*vm, Action::Email).visible);
    EXPECT_EQ(vm->chat(), nullptr);

    // Nothing can reach the store: no editor, no save, no tick box, no regeneration.
    vm->trigger(int(Action::Edit));
    vm->startEdit();
    EXPECT_FALSE(vm->editing());
    vm->save();
    vm->toggle(1);
    vm->requestRegenerate();
    EXPECT_FALSE(vm->confirmRegenerate());
    // writes counts the store writes the fake performed. Zero shows that every call above returned
    // without writing.
    EXPECT_EQ(f.services->writes, 0);
    EXPECT_EQ(f.services->storedText(), QStringLiteral("## Note vere\n- [ ] a"));

    // Once the database answers again, the next load shows the call.
    f.services->loadFailure.reset();
    // The same view model reloads; nothing has to be rebuilt after a failed read.
    vm->load();
    EXPECT_TRUE(vm->callLoaded());
    EXPECT_EQ(vm->loadError(), QString());
    EXPECT_EQ(vm->noteText(), QStringLiteral("## Note vere\n- [ ] a"));
    EXPECT_TRUE(action(*vm, Action::Edit).enabled);
}

TEST(CallDetailViewModel, TogglesExactlyTheClickedLine) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"));
    auto vm = f.make();
    struct Step {
        int line;
        const char* expected;
    };
    const Step steps[] = {
        {1, "Azioni\n- [x] Inviare offerta\n\u00A0- [x] Chiamare\n"},
        {1, "Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"},
        // Indented with a no-break space: drawn as a tick box, but the click stores nothing.
        {2, "Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"},
        {0, "Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"}, // not a tick box: nothing
        {3, "Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"},
        {-1, "Azioni\n- [ ] Inviare offerta\n\u00A0- [x] Chiamare\n"},
    };
    int writes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        vm->toggle(step.line);
        EXPECT_EQ(f.services->storedText(), QString::fromUtf8(step.expected));
        EXPECT_EQ(vm->noteText(), QString::fromUtf8(step.expected));
        EXPECT_EQ(vm->actionError(), QString());
        if (step.line == 1)
            ++writes;
        EXPECT_EQ(f.services->writes, writes);
    }
}

TEST(CallDetailViewModel, ATickBoxOnNotesChangedMeanwhileOnlyReloads) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("- [ ] a"));
    auto vm = f.make();
    // Changes the store behind the view model's back, so its copy is stale when the box is
    // clicked.
    f.services->setStoredEnhanced(QStringLiteral("- [ ] a\n- [ ] b (da un altro computer)"));
    // The result is a reload, not a write: the click is dropped rather than applied over the other
    // change.
    vm->toggle(0);
    EXPECT_EQ(f.services->writes, 0);
    EXPECT_EQ(f.services->storedText(), QStringLiteral("- [ ] a\n- [ ] b (da un altro computer)"));
    EXPECT_EQ(vm->noteText(), f.services->storedText());
    EXPECT_EQ(vm->actionError(), QString());
}

TEST(CallDetailViewModel, EditingAndSaving) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("## Vecchie"), QStringLiteral("grezze"));
    auto vm = f.make();
    vm->trigger(int(Action::Edit));
    ASSERT_TRUE(vm->editing());
    // The editor opens with the enhanced note, not the raw bullets.
    EXPECT_EQ(vm->editText(), QStringLiteral("## Vecchie"));
    EXPECT_FALSE(action(*vm, Action::CopyNotes).visible);
    EXPECT_TRUE(action(*vm, Action::Save).visible);

    // "Annulla" keeps the text until the next "Modifica le note".
    vm->setEditText(QStringLiteral("bozza"));
    vm->trigger(int(Action::CancelEdit));
    EXPECT_FALSE(vm->editing());
    EXPECT_EQ(vm->editText(), QStringLiteral("bozza"));
    vm->startEdit();
    // startEdit refills the editor from the notes, discarding the draft kept by the earlier
    // cancel.
    EXPECT_EQ(vm->editText(), QStringLiteral("## Vecchie"));

    // A failing store keeps the editor open with the typed text.
    vm->setEditText(QStringLiteral("  nuove  \n"));
    f.services->writeFailure = QStringLiteral("database is locked");
    vm->trigger(int(Action::Save));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Salvataggio note fallito: database is locked"));
    EXPECT_TRUE(vm->editing());
    EXPECT_EQ(vm->editText(), QStringLiteral("  nuove  \n"));
    vm->dismissError();
    f.services->writeFailure.reset();

    // Saved as typed, not trimmed.
    vm->save();
    EXPECT_FALSE(vm->editing());
    EXPECT_EQ(f.services->storedText(), QStringLiteral("  nuove  \n"));
    EXPECT_EQ(vm->noteText(), QStringLiteral("  nuove  \n"));

    // An empty editor stores empty notes: copy disabled, export, share and e-mail gone.
    vm->startEdit();
    vm->setEditText(QString());
    vm->save();
    EXPECT_FALSE(vm->editing());
    // Emptying the editor clears only the enhanced note; the raw bullets stay.
    EXPECT_EQ(f.services->stored->note->enhanced, QString());
    EXPECT_EQ(f.services->stored->note->rawBullets, QStringLiteral("grezze"));
    EXPECT_EQ(vm->noteText(), QString());
    EXPECT_FALSE(action(*vm, Action::CopyNotes).enabled);
    EXPECT_FALSE(action(*vm, Action::Export).visible);
    EXPECT_FALSE(action(*vm, Action::Share).visible);
    EXPECT_FALSE(action(*vm, Action::Email).visible);
    EXPECT_TRUE(action(*vm, Action::Regenerate).enabled); // the call has segments
}

// Typed text is registered as unsaved while it differs from the notes the editor opened with,
// so that leaving the call or quitting asks; the answers save it (or fail and stay) or drop it.
TEST(CallDetailViewModel, TypedTextIsUnsavedUntilStoredOrDropped) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("## Vecchie"));
    auto vm = f.make();
    vm->startEdit();
    EXPECT_FALSE(vm->hasUnsavedEdits()) << "an editor only opened loses nothing";
    EXPECT_FALSE(f.edits.any());
    vm->setEditText(QStringLiteral("## Vecchie\n- una riga"));
    EXPECT_TRUE(vm->hasUnsavedEdits());
    // holds() shows that the registry keys the entry by the view model itself.
    EXPECT_TRUE(f.edits.holds(vm.get()));
    vm->setEditText(QStringLiteral("## Vecchie"));
    EXPECT_FALSE(f.edits.any()) << "typed back to the notes";

    vm->setEditText(QStringLiteral("scartata"));
    // Discard closes the editor without storing and returns true, so leaving may go on.
    EXPECT_TRUE(f.edits.settle(UnsavedEdits::Answer::Discard));
    EXPECT_FALSE(vm->editing());
    EXPECT_EQ(f.services->storedText(), QStringLiteral("## Vecchie"));
    EXPECT_FALSE(f.edits.any());

    vm->startEdit();
    vm->setEditText(QStringLiteral("## Nuove"));
    f.services->writeFailure = QStringLiteral("database is locked");
    // A Save that fails returns false and keeps the registration, so the question can be asked
    // again.
    EXPECT_FALSE(f.edits.settle(UnsavedEdits::Answer::Save));
    EXPECT_TRUE(vm->editing());
    EXPECT_EQ(vm->actionError(), QStringLiteral("Salvataggio note fallito: database is locked"));
    EXPECT_TRUE(f.edits.any());
    // Stay also returns false and leaves the typed text in the editor.
    EXPECT_FALSE(f.edits.settle(UnsavedEdits::Answer::Stay));
    EXPECT_EQ(vm->editText(), QStringLiteral("## Nuove"));

    f.services->writeFailure.reset();
    vm->dismissError();
    EXPECT_TRUE(f.edits.settle(UnsavedEdits::Answer::Save));
    EXPECT_FALSE(vm->editing());
    EXPECT_EQ(f.services->storedText(), QStringLiteral("## Nuove"));
    EXPECT_FALSE(f.edits.any());

    vm->startEdit();
    vm->setEditText(QStringLiteral("altro"));
    ASSERT_TRUE(f.edits.any());
    vm.reset();
    EXPECT_FALSE(f.edits.any()) << "a screen that goes takes its text with it";
}

TEST(CallDetailViewModel, SavingIntoADeletedCallKeepsTheEditor) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("note"));
    auto vm = f.make();
    vm->startEdit();
    vm->setEditText(QStringLiteral("testo scritto"));
    f.services->stored.reset(); // deleted by a sync meanwhile
    vm->save();
    // The fake reports the missing call with this text, and both the editor and the draft survive
    // the failure.
    EXPECT_EQ(vm->actionError(), QStringLiteral("Salvataggio note fallito: Call non trovata."));
    EXPECT_TRUE(vm->editing());
    EXPECT_EQ(vm->editText(), QStringLiteral("testo scritto"));
}

TEST(CallDetailViewModel, SavingOverNotesChangedMeanwhileAsksForASecondSave) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("prima"));
    auto vm = f.make();
    vm->startEdit();
    vm->setEditText(QStringLiteral("mia versione"));
    f.services->setStoredEnhanced(QStringLiteral("versione dalla sincronizzazione"));
    // The first save sees that the stored text moved on since the editor opened. It writes
    // nothing, shows an error and refreshes noteText, but keeps the draft.
    vm->save();
    EXPECT_EQ(f.services->writes, 0);
    EXPECT_TRUE(vm->actionError().startsWith(QStringLiteral("Salvataggio note fallito: ")));
    EXPECT_TRUE(vm->editing());
    EXPECT_EQ(vm->editText(), QStringLiteral("mia versione"));
    EXPECT_EQ(vm->noteText(), QStringLiteral("versione dalla sincronizzazione"));
    vm->dismissError();
    // After the conflict has been shown, a repeated save goes through and stores the draft over
    // the synced text.
    vm->save();
    EXPECT_FALSE(vm->editing());
    EXPECT_EQ(f.services->storedText(), QStringLiteral("mia versione"));
}

TEST(CallDetailViewModel, RegenerationAsksFirstAndShowsASpinnerMeanwhile) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("vecchie"));
    auto vm = f.make();
    // Regenerate only asks; nothing starts before confirmRegeneration.
    vm->trigger(int(Action::Regenerate));
    EXPECT_TRUE(vm->confirmRegenerate());
    vm->dismissRegenerate();
    EXPECT_FALSE(vm->confirmRegenerate());
    EXPECT_EQ(f.services->regenerations, 0);

    vm->requestRegenerate();
    vm->confirmRegeneration();
    EXPECT_FALSE(vm->confirmRegenerate());
    EXPECT_TRUE(vm->regenerating());
    EXPECT_TRUE(action(*vm, Action::Regenerate).spinner);
    // No second start, while the e-mail still can start.
    vm->requestRegenerate();
    vm->confirmRegeneration();
    vm->trigger(int(Action::Regenerate));
    // Requests made while a regeneration runs are ignored, so the fake counted one.
    EXPECT_EQ(f.services->regenerations, 1);
    vm->trigger(int(Action::Email));
    EXPECT_EQ(f.services->emailRequests, 1);
    EXPECT_TRUE(vm->generatingEmail());

    // Opening the gate lets the fake's pending regeneration finish. QTRY spins the event loop
    // until the result reaches the view model.
    f.services->regenerateGate.open();
    QTRY_VERIFY(!vm->regenerating());
    // This is the text the fake's regeneration stores.
    EXPECT_EQ(vm->noteText(), QStringLiteral("## Nuove note"));
    EXPECT_EQ(vm->actionError(), QString());
    f.services->emailGate.open();
    QTRY_VERIFY(vm->emailDraft() != nullptr);
}

TEST(CallDetailViewModel, FailuresOfTheAiActionsShowTheirTextAlone) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("vecchie"));
    f.services->regenerateResult = Failure{QStringLiteral("Chiave Anthropic mancante.")};
    f.services->emailResult = Failure{QStringLiteral("Anthropic HTTP 500: boom")};
    // The gates open before the view model exists, so neither action waits for the test.
    f.services->regenerateGate.open();
    f.services->emailGate.open();
    auto vm = f.make();
    vm->requestRegenerate();
    vm->confirmRegeneration();
    QTRY_VERIFY(!vm->regenerating());
    // The failure text appears bare, without the prefix that save and export errors carry.
    EXPECT_EQ(vm->actionError(), QStringLiteral("Chiave Anthropic mancante."));
    // A failed regeneration leaves the notes as they were.
    EXPECT_EQ(vm->noteText(), QStringLiteral("vecchie"));
    vm->dismissError();
    vm->generateEmail();
    QTRY_VERIFY(!vm->generatingEmail());
    EXPECT_EQ(vm->actionError(), QStringLiteral("Anthropic HTTP 500: boom"));
    EXPECT_EQ(vm->emailDraft(), nullptr);
}

TEST(CallDetailViewModel, AScreenClosedBeforeTheAnswersArriveIsNotTouched) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("vecchie"));
    auto backend = std::make_shared<GatedChatBackend>();
    f.services->chatBackend = backend;
    auto vm = f.make();
    vm->requestRegenerate();
    vm->confirmRegeneration();
    vm->generateEmail();
    vm->ask(QStringLiteral("Chi richiama?"));
    EXPECT_TRUE(vm->chat()->pending());
    // Destroys the view model while the regeneration, the e-mail and the chat answer are all still
    // pending.
    vm.reset();
    f.services->regenerateGate.open();
    f.services->emailGate.open();
    backend->gate.open();
    // Lets the completions run; they must not reach the destroyed view model.
    QTest::qWait(20);
    // What the regeneration stored is there for the next screen.
    EXPECT_EQ(f.services->storedText(), QStringLiteral("## Nuove note"));
    // The question reached the backend once, before the screen closed.
    EXPECT_EQ(backend->asked.size(), 1);
}

TEST(CallDetailViewModel, TheEmailDraftOpensAndCloses) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("note"));
    auto vm = f.make();
    QSignalSpy drafts(vm.get(), &CallDetailViewModel::emailDraftChanged);
    vm->trigger(int(Action::Email));
    EXPECT_TRUE(action(*vm, Action::Email).spinner);
    // A second press while the draft is being made starts nothing.
    vm->trigger(int(Action::Email));
    EXPECT_EQ(f.services->emailRequests, 1);
    f.services->emailGate.open();
    QTRY_VERIFY(vm->emailDraft() != nullptr);
    // "Oggetto" is the subject the fake's draft carries.
    EXPECT_EQ(vm->emailDraft()->subject(), QStringLiteral("Oggetto"));
    EXPECT_FALSE(action(*vm, Action::Email).spinner);
    vm->closeEmailDraft();
    EXPECT_EQ(vm->emailDraft(), nullptr);
    // One emission when the draft appears and one when it closes.
    EXPECT_EQ(drafts.size(), 2);
}

TEST(CallDetailViewModel, EitherCopyShowsTheConfirmationOnBothButtons) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("## Note\n- [ ] a"));
    auto vm = f.make();
    vm->trigger(int(Action::CopyNotes));
    EXPECT_EQ(f.copied, QStringList{QStringLiteral("## Note\n- [ ] a")});
    // copied() is a single flag for the screen, so both copy buttons switch to the checkmark
    // together.
    EXPECT_EQ(action(*vm, Action::CopyNotes).symbol, QStringLiteral("checkmark"));
    EXPECT_EQ(action(*vm, Action::CopyTranscript).symbol, QStringLiteral("checkmark"));
    EXPECT_EQ(action(*vm, Action::CopyTranscript).tint, Tint::Success);
    // Waits out flashMs (80 ms) until the flag clears.
    QTRY_VERIFY(!vm->copied());
    EXPECT_EQ(action(*vm, Action::CopyNotes).symbol, QStringLiteral("doc.on.doc"));

    vm->setTab(Tab::Transcript);
    vm->trigger(int(Action::CopyTranscript));
    // The transcript puts one speaker turn per line, with "Io" for me and "Interlocutore" for
    // remote. Consecutive segments of the same speaker are joined with a space.
    EXPECT_EQ(f.copied.last(), QStringLiteral("Io: Ciao come va?\nInterlocutore: Bene."));
    EXPECT_TRUE(vm->copied());
}

TEST(CallDetailViewModel, ExportProposesTheNameAndWritesTheChosenFile) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("## Piano\n- [x] caffè"));
    auto vm = f.make();
    vm->trigger(int(Action::Export));
    // "Call 3/4: piano" becomes "Call 3 4  piano.md". The slash and the colon each turn into a
    // space, which leaves two spaces before "piano".
    ASSERT_EQ(f.proposedNames, QStringList{QStringLiteral("Call 3 4  piano.md")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("piano.md"));
    // Simulates the user picking this path in the dialog.
    f.pendingChoice(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the notes as UTF-8, accented letter included.
    EXPECT_EQ(file.readAll(), QStringLiteral("## Piano\n- [x] caffè").toUtf8());
    EXPECT_EQ(vm->actionError(), QString());

    // A cancelled dialog never answers; a place that cannot be written gives the error.
    f.pendingChoice(QStringLiteral("/proc/nolari-export.md"));
    EXPECT_TRUE(vm->actionError().startsWith(QStringLiteral("Esportazione fallita: ")));
    // The prefix is followed by the underlying reason, not left bare.
    EXPECT_GT(vm->actionError().size(), QStringLiteral("Esportazione fallita: ").size());

    // An answer after the screen went writes nothing.
    const auto choice = f.pendingChoice;
    vm.reset();
    const QString late = dir.filePath(QStringLiteral("tardi.md"));
    choice(late);
    EXPECT_FALSE(QFile::exists(late));
}

// Exporting onto a full file system says so in Italian, and an earlier export at that place
// stays as it was (it used to become an empty file without a word).
TEST(CallDetailViewModel, ExportToAFullDiskShowsTheErrorAndKeepsTheEarlierFile) {
    // runOnSmallDisk runs the lambda on a 256 KiB file system and reports its return code. Each
    // nonzero code identifies the check that failed.
    const auto code = test::runOnSmallDisk(256 * 1024, [](const QString& folder) {
        const QString path = folder + QStringLiteral("/Call 3 4  piano.md");
        // Thirteen copies of the line give a recognisable earlier export to compare with after the
        // failed one.
        const QByteArray earlier = QByteArray("## Export precedente\n").repeated(13);
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(earlier) != earlier.size())
                return 1;
        }
        // Uses up the remaining space so that the new export cannot be written.
        test::fillDisk(folder);
        Fixture f;
        // 400 copies of a 23-character block, 9200 characters, which cannot fit once the disk is
        // full.
        f.services->stored = storedCall(QString(QStringLiteral("## Piano\n- [ ] offerta\n")).repeated(400));
        auto vm = f.make();
        QSignalSpy shown(vm.get(), &CallDetailViewModel::actionErrorChanged);
        vm->trigger(int(Action::Export));
        if (!f.pendingChoice)
            return 2;
        f.pendingChoice(path);
        // The error is reported exactly once, with a fixed message for a full disk.
        if (vm->actionError() != QStringLiteral("Esportazione fallita: Spazio su disco esaurito.") ||
            shown.count() != 1)
            return 3;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != earlier)
            return 4;
        // Hidden files are counted too, so any file left over from the failed write would raise
        // the count above two.
        if (QDir(folder).entryList(QDir::Files | QDir::Hidden).size() != 2) // the export and the filler
            return 5;
        return 0;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

TEST(CallDetailViewModel, ShareOffersMailAndCopy) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("Prezzi & tempi?"));
    auto vm = f.make();
    vm->shareByMail();
    ASSERT_EQ(f.opened.size(), 1);
    // The mailto URL carries an empty subject and the notes as a percent-encoded body: space
    // becomes %20, & becomes %26 and ? becomes %3F.
    EXPECT_EQ(f.opened[0].toEncoded(), QByteArray("mailto:?subject=&body=Prezzi%20%26%20tempi%3F"));
    vm->shareCopy();
    // shareCopy copies the notes themselves.
    EXPECT_EQ(f.copied, QStringList{QStringLiteral("Prezzi & tempi?")});
}

TEST(CallDetailViewModel, ChatUsesTheTextsOfTheMomentOfAsking) {
    Fixture f;
    f.services->stored = storedCall(QStringLiteral("- [ ] a"));
    // No chatBackend has been set yet, so this view model has no chat.
    auto noChat = f.make();
    EXPECT_EQ(noChat->chat(), nullptr);
    // openSettings is forwarded to the platform callback.
    noChat->openSettings();
    EXPECT_EQ(f.settingsOpened, 1);

    auto backend = std::make_shared<GatedChatBackend>();
    backend->gate.open();
    f.services->chatBackend = backend;
    auto vm = f.make();
    ASSERT_NE(vm->chat(), nullptr);
    // Ticks the box before asking, so the chat has to see "- [x] a" rather than the text at load.
    vm->toggle(0);
    vm->load();
    EXPECT_EQ(f.services->chatsMade, 1); // made once for the screen's life
    // The question is trimmed before it reaches the backend.
    vm->ask(QStringLiteral("  Chi richiama?  "));
    // Two turns: the question and its answer.
    QTRY_COMPARE(vm->chat()->turns().size(), 2);
    ASSERT_EQ(backend->asked.size(), 1);
    EXPECT_EQ(backend->asked[0].question, QStringLiteral("Chi richiama?"));
    EXPECT_EQ(backend->asked[0].notes, QStringLiteral("- [x] a"));
    EXPECT_EQ(backend->asked[0].transcript, QStringLiteral("Io: Ciao come va?\nInterlocutore: Bene."));
}

} // namespace
