/*
 * Tests LibraryController over a LibraryWorld: starting recordings, new-call requests from the
 * menu and tray, the end of a recording, its alerts, search, refreshes, the current meeting,
 * scopes, moves, people, account and calendar. The Library helper points a controller at the
 * world's container and clock. It swaps the refresh and calendar hooks for counters, and wraps the
 * call factory so each start is recorded and still builds the container's real call graph. Each
 * test drives the controller's public calls, then reads the controller, the container or the
 * repository. Search answers arrive later, so tests wait for searchIdle and process events before
 * they compare lists.
 */
#include "app/Views/Library/LibraryController.h"

#include "LibraryWorld.h"
#include "app/Design/DateText.h"
#include "core/Calendar/MeetingEvent.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "support/TaskOutcome.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// Compared exactly with startErrorText, so any change to the container's wording has to be made
// here as well.
const QString kMissingKeys = QStringLiteral("Chiavi API mancanti o non valide. Aprile in Impostazioni.");

// What the controller asked for and started.
struct Requests {
    // One entry per call of makeActiveCall, with the template's id (nullopt when none was passed)
    // and the attendees as handed over.
    struct Start {
        std::optional<QString> templateId;
        QStringList attendees;
    };
    // The entry is appended before the real factory runs, so a start whose call graph cannot be
    // built is still counted.
    QList<Start> starts;
    // Counts refreshMeetings calls. Because the hook below replaces the real one, upcoming
    // meetings change only when a test sets them.
    int meetings = 0;
    // Counts refreshSync calls; the sync store is never touched through this Library.
    int sync = 0;
    // Counts enableCalendar calls, each of which reports success.
    int calendar = 0;
};

// A controller on the world's container whose hooks count what they are asked and build the
// container's real call graph.
class Library {
public:
    // The container and clock are set before hooks() is read. The copy is then edited and handed
    // back with setHooks, because editing the local value alone would change nothing the
    // controller uses.
    explicit Library(LibraryWorld& world) : world(world) {
        controller.setContainer(&world.container());
        // Captures the world by reference, so a test that moves *world.world.now is seen at the
        // controller's next read of the time.
        controller.setClock([&world] { return *world.world.now; });
        LibraryHooks hooks = controller.hooks();
        // The original factory is kept and called from the wrapper, so starts still produce a
        // working active call.
        auto make = hooks.makeActiveCall;
        hooks.makeActiveCall = [this, make](const std::optional<NoteTemplate>& t,
                                            const QStringList& attendees) {
            // Only the template's id is stored, which is all the tests compare.
            requests.starts.append({t ? std::optional<QString>(t->id) : std::nullopt, attendees});
            return make(t, attendees);
        };
        // Completes at once without reading any calendar, so refreshes can be counted without side
        // effects.
        hooks.refreshMeetings = [this]() -> QCoro::Task<void> {
            ++requests.meetings;
            co_return;
        };
        hooks.refreshSync = [this]() -> QCoro::Task<void> {
            ++requests.sync;
            co_return;
        };
        // Always reports that the calendar was connected.
        hooks.enableCalendar = [this]() -> QCoro::Task<bool> {
            ++requests.calendar;
            co_return true;
        };
        controller.setHooks(hooks);
    }

    // Titles in the container's current list order, which is the order the tests expect the view
    // to show.
    QStringList titles() const {
        QStringList titles;
        for (const Call& call : world.container().calls())
            titles.append(call.title);
        return titles;
    }

    // Held by reference: a Library must not outlive the LibraryWorld it was built on.
    LibraryWorld& world;
    LibraryController controller;
    Requests requests;
};

// Builds a meeting whose last three fields are the same fixed values for every meeting, so only
// id, title, times and attendees vary.
MeetingEvent meeting(const QString& id, const QString& title, const QDateTime& start, const QDateTime& end,
                     const QStringList& attendees = {}) {
    return MeetingEvent{
        id, title, start, end, attendees, std::nullopt, QStringLiteral("cal"), QStringLiteral("Lavoro")};
}

// The world stores no keys, so in own-keys mode the container cannot build a call graph, and
// starts fail with kMissingKeys.
void useOwnKeysWithoutKeys(AppContainer& container) {
    container.setApiMode(AppContainer::ApiMode::OwnKeys);
}

// Starting a recording.

TEST(LibraryStart, ANewCallGetsTheDefaultTitleFormedOnceAndTheDefaultTemplate) {
    // A plain start: no meeting and no template. The title is formed from the clock at the moment
    // the call starts.
    LibraryWorld world;
    Library lib(world);
    lib.controller.startNewCall();
    ASSERT_TRUE(lib.controller.hasActiveCall());
    // Formed from the same clock the controller reads, so the expected text matches whatever time
    // the world begins at.
    const QString expected = QStringLiteral("Call del ") + nolariShort(*world.world.now);
    EXPECT_EQ(lib.controller.activeCallTitle(), expected);
    ASSERT_NE(lib.controller.recording(), nullptr);
    EXPECT_EQ(lib.controller.recording()->title(), expected) << "the window's title and the stored one";
    // A plain start leaves no pending title; only a meeting's start sets one.
    EXPECT_EQ(lib.controller.pendingTitle(), std::nullopt);
    ASSERT_EQ(lib.requests.starts.size(), 1);
    // No template reaches the factory, yet the session ends up with "general", so the default is
    // picked downstream of this hook.
    EXPECT_EQ(lib.requests.starts[0].templateId, std::nullopt);
    EXPECT_EQ(lib.controller.activeCall()->session->noteTemplate().id, QStringLiteral("general"));

    // The library redraws later; the title the recording started with stays.
    *world.world.now = world.world.now->addSecs(120);
    // Moves the clock 120 s and fires a redraw and a tick, the moments when a title could be
    // recomputed. The recording's title must not follow the clock.
    emit world.container().upcomingMeetingsChanged();
    lib.controller.meetingsTick();
    EXPECT_EQ(lib.controller.activeCallTitle(), expected);
}

TEST(LibraryStart, ATemplateItemStartsWithThatTemplate) {
    LibraryWorld world;
    Library lib(world);
    // The template is looked up by id and must reach the session unchanged.
    lib.controller.startWithTemplate(QStringLiteral("standup"));
    ASSERT_TRUE(lib.controller.hasActiveCall());
    EXPECT_EQ(lib.controller.activeCall()->session->noteTemplate().id, QStringLiteral("standup"));
}

TEST(LibraryStart, AMeetingStartsWithItsTitleAndAttendees) {
    LibraryWorld world;
    Library lib(world);
    const QDateTime now = *world.world.now;
    // A meeting that starts in 10 minutes and ends in 60, with two attendees that must reach the
    // factory in order.
    world.container().setUpcomingMeetings(
        {meeting(QStringLiteral("m1-1"), QStringLiteral("Revisione trimestrale"), now.addSecs(600),
                 now.addSecs(3600), {QStringLiteral("Anna Verdi"), QStringLiteral("Luca Neri")})});
    lib.controller.startMeeting(QStringLiteral("m1-1"));
    ASSERT_TRUE(lib.controller.hasActiveCall());
    EXPECT_EQ(lib.controller.activeCallTitle(), QStringLiteral("Revisione trimestrale"));
    EXPECT_EQ(lib.controller.recording()->title(), QStringLiteral("Revisione trimestrale"));
    // A meeting start keeps its title as the pending title, in addition to the call's title.
    EXPECT_EQ(lib.controller.pendingTitle(), QStringLiteral("Revisione trimestrale"));
    ASSERT_EQ(lib.requests.starts.size(), 1);
    EXPECT_EQ(lib.requests.starts[0].attendees,
              (QStringList{QStringLiteral("Anna Verdi"), QStringLiteral("Luca Neri")}));
    // A meeting carries no template, so the default path is taken as for a plain start.
    EXPECT_EQ(lib.requests.starts[0].templateId, std::nullopt);
}

TEST(LibraryStart, ARequestWhileRecordingChangesNothing) {
    LibraryWorld world;
    Library lib(world);
    world.container().setUpcomingMeetings({meeting(QStringLiteral("m1"), QStringLiteral("Riunione"),
                                                   *world.world.now, world.world.now->addSecs(600))});
    lib.controller.startMeeting(QStringLiteral("m1"));
    const QUuid first = lib.controller.activeCall()->id;
    // The spy is created after the first start, so it counts only alerts caused by the two ignored
    // requests.
    QSignalSpy alerts(&lib.controller, &LibraryController::alertsChanged);

    // Both requests come while a call is active: neither reaches the factory, and no error or
    // alert is raised.
    lib.controller.startNewCall();
    lib.controller.startWithTemplate(QStringLiteral("sales"));

    EXPECT_EQ(lib.controller.activeCall()->id, first);
    EXPECT_EQ(lib.controller.pendingTitle(), QStringLiteral("Riunione"));
    EXPECT_EQ(lib.requests.starts.size(), 1);
    EXPECT_FALSE(lib.controller.startErrorShown());
    EXPECT_EQ(alerts.count(), 0);
}

TEST(LibraryStart, WithoutACallGraphTheStartErrorShowsAndNoWindowOpens) {
    LibraryWorld world;
    // Switched before the Library exists, so the controller sees own-keys mode from its first
    // call.
    useOwnKeysWithoutKeys(world.container());
    Library lib(world);
    world.container().setUpcomingMeetings({meeting(QStringLiteral("m1"), QStringLiteral("Riunione"),
                                                   *world.world.now, world.world.now->addSecs(600))});
    lib.controller.startMeeting(QStringLiteral("m1"));

    EXPECT_FALSE(lib.controller.hasActiveCall());
    EXPECT_TRUE(lib.controller.startErrorShown());
    EXPECT_EQ(lib.controller.startErrorText(), kMissingKeys);
    // The failed start keeps the meeting's title. Dismissing the error does not clear it either;
    // only the next request replaces it.
    EXPECT_EQ(lib.controller.pendingTitle(), QStringLiteral("Riunione")) << "kept until the next request";

    lib.controller.dismissStartError();
    EXPECT_FALSE(lib.controller.startErrorShown());
    EXPECT_EQ(lib.controller.pendingTitle(), QStringLiteral("Riunione"));
}

// "Nuova call" requests from the menu and the tray.

TEST(LibraryNewCallRequest, ARequestIsConsumedAndStartsACall) {
    LibraryWorld world;
    Library lib(world);
    // appeared() must come first: a request set before the library has appeared is treated as
    // stale, as the next test shows.
    lib.controller.appeared();
    // Setting the flag makes the controller start the call and reset the flag before
    // setNewCallRequested returns.
    world.container().setNewCallRequested(true);
    EXPECT_FALSE(world.container().newCallRequested());
    ASSERT_TRUE(lib.controller.hasActiveCall());
    EXPECT_EQ(lib.controller.pendingTitle(), std::nullopt);

    // While recording a request is consumed and changes nothing.
    const QUuid first = lib.controller.activeCall()->id;
    // A request during a recording is still consumed, so it cannot fire later once the recording
    // ends.
    world.container().setNewCallRequested(true);
    EXPECT_FALSE(world.container().newCallRequested());
    EXPECT_EQ(lib.controller.activeCall()->id, first);
    EXPECT_EQ(lib.requests.starts.size(), 1);
}

// A request made while the library was not shown (loading screen, first-run flow) starts nothing
// when the library appears, and no longer blocks the requests that follow.
TEST(LibraryNewCallRequest, AStaleRequestIsDroppedAndTheNextOneWorks) {
    LibraryWorld world;
    // Set before the controller exists, then once more before appeared(). Both must be dropped
    // when the library appears.
    world.container().setNewCallRequested(true);
    Library lib(world);
    world.container().setNewCallRequested(true); // a second request before the library is shown
    EXPECT_FALSE(lib.controller.hasActiveCall());

    lib.controller.appeared();
    // appeared() clears the flag without starting anything, and the start hook is never reached.
    EXPECT_FALSE(world.container().newCallRequested());
    EXPECT_FALSE(lib.controller.hasActiveCall());
    EXPECT_TRUE(lib.requests.starts.isEmpty());

    // Once the library has appeared, a fresh request is acted on at once.
    world.container().setNewCallRequested(true);
    EXPECT_TRUE(lib.controller.hasActiveCall());
    EXPECT_FALSE(world.container().newCallRequested());
}

TEST(LibraryNewCallRequest, WithoutKeysARequestIsConsumedAndShowsTheStartError) {
    LibraryWorld world;
    useOwnKeysWithoutKeys(world.container());
    Library lib(world);
    lib.controller.appeared();
    // Without keys the request is consumed all the same, and the failed start surfaces as the
    // start error.
    world.container().setNewCallRequested(true);
    EXPECT_FALSE(world.container().newCallRequested());
    EXPECT_TRUE(lib.controller.startErrorShown());
}

// The end of a recording.

struct FinishCase {
    // Used as the test-name suffix and printed by PrintTo in failure messages.
    const char* name;
    // Whether the unfiled list holds a call besides the new one. When it is false the unfiled
    // scope ends up empty.
    bool unfiledCalls;
};

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo(const FinishCase& c, std::ostream* os) {
    *os << c.name;
}

class LibraryCallFinished : public ::testing::TestWithParam<FinishCase> {};

TEST_P(LibraryCallFinished, ListsTheUnfiledCallsAndShowsTheNewest) {
    LibraryWorld world;
    // The folder call is filed, so it never shows in the unfiled scope that callFinished switches
    // to.
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("In cartella"), 10, folder);
    if (GetParam().unfiledCalls)
        world.addCall(2, QStringLiteral("Vecchia"), 500);
    Library lib(world);
    lib.controller.appeared();
    // A folder scope, a search and a selection that callFinished has to reset.
    world.container().setScope(LibraryScope::folder(folder));
    lib.controller.setSearch(QStringLiteral("cartella"));
    lib.controller.setSelection(uuid(1));
    lib.controller.startNewCall();
    ASSERT_TRUE(lib.controller.hasActiveCall());
    // What the recording stored, not yet in the list.
    if (GetParam().unfiledCalls)
        world.repo().createCall(
            Call{uuid(3), QStringLiteral("Appena registrata"), *world.world.now, std::nullopt});
    // Created after the search was set, so it counts only the clearing done by callFinished:
    // exactly one signal.
    QSignalSpy search(&lib.controller, &LibraryController::searchChanged);

    // Ends the active call, clears the search, switches to the unfiled scope, reloads, and selects
    // the first call listed or nothing.
    lib.controller.callFinished();

    EXPECT_FALSE(lib.controller.hasActiveCall());
    EXPECT_EQ(lib.controller.search(), QString());
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(world.container().scope(), LibraryScope::unfiled());
    if (GetParam().unfiledCalls) {
        EXPECT_EQ(lib.titles(),
                  (QStringList{QStringLiteral("Appena registrata"), QStringLiteral("Vecchia")}));
        // "Appena registrata" is listed first, so it is the one selected.
        EXPECT_EQ(lib.controller.selection(), uuid(3));
    } else {
        // Only the filed call exists, so the unfiled list is empty, nothing is selected and
        // hasCalls turns false.
        EXPECT_TRUE(world.container().calls().isEmpty());
        EXPECT_EQ(lib.controller.selection(), std::nullopt);
        EXPECT_FALSE(lib.controller.hasCalls());
    }
}

// The name generator turns each case name into its test name, e.g.
// Cases/LibraryCallFinished.ListsTheUnfiledCallsAndShowsTheNewest/NewestUnfiled.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryCallFinished,
                         ::testing::Values(FinishCase{"NewestUnfiled", true},
                                           FinishCase{"NoUnfiledCall", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alerts.

TEST(LibraryAlerts, RenameCallPassesTheRawTextAndABlankTitleChangesNothing) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Prima"), 10);
    Library lib(world);

    // Requests take the call's id as text, as QML passes it; the dialog opens prefilled with the
    // current title.
    lib.controller.requestRenameCall(uuidText(uuid(1)));
    EXPECT_TRUE(lib.controller.renameCallShown());
    EXPECT_EQ(lib.controller.renameText(), QStringLiteral("Prima"));
    // Passed through untrimmed. The stored "Seconda" shows that the container does the trimming.
    lib.controller.setRenameText(QStringLiteral("  Seconda \n"));
    lib.controller.saveRenameCall();
    EXPECT_FALSE(lib.controller.renameCallShown());
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Seconda")}) << "trimmed by the container";

    lib.controller.requestRenameCall(uuidText(uuid(1)));
    // A title of blanks closes the dialog, keeps the old title and raises no operation error.
    lib.controller.setRenameText(QStringLiteral("   "));
    lib.controller.saveRenameCall();
    EXPECT_FALSE(lib.controller.renameCallShown());
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Seconda")});
    EXPECT_FALSE(lib.controller.opErrorShown());

    lib.controller.requestRenameCall(uuidText(uuid(1)));
    lib.controller.setRenameText(QStringLiteral("Terza"));
    // Cancelling drops "Terza" and writes nothing.
    lib.controller.cancelRenameCall();
    EXPECT_FALSE(lib.controller.renameCallShown());
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Seconda")});
}

TEST(LibraryAlerts, NewFolderCreatesWithTheNameAndCancelEmptiesIt) {
    LibraryWorld world;
    Library lib(world);

    lib.controller.requestNewFolder();
    EXPECT_TRUE(lib.controller.newFolderShown());
    // Cancelling must empty the name, so the next request starts from a blank field.
    lib.controller.setNewFolderName(QStringLiteral("Bozza"));
    lib.controller.cancelNewFolder();
    EXPECT_FALSE(lib.controller.newFolderShown());
    EXPECT_EQ(lib.controller.newFolderName(), QString());
    EXPECT_TRUE(world.container().folders().isEmpty());

    lib.controller.requestNewFolder();
    // A name made of blanks and a newline closes the dialog without creating a folder.
    lib.controller.setNewFolderName(QStringLiteral(" \n "));
    lib.controller.createFolder();
    EXPECT_FALSE(lib.controller.newFolderShown());
    EXPECT_TRUE(world.container().folders().isEmpty());

    lib.controller.requestNewFolder();
    lib.controller.setNewFolderName(QStringLiteral("Clienti"));
    lib.controller.createFolder();
    EXPECT_FALSE(lib.controller.newFolderShown());
    // A successful create also empties the name.
    EXPECT_EQ(lib.controller.newFolderName(), QString());
    ASSERT_EQ(world.container().folders().size(), 1);
    EXPECT_EQ(world.container().folders()[0].name, QStringLiteral("Clienti"));
}

TEST(LibraryAlerts, RenameFolderStartsFromItsName) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    Library lib(world);
    // The dialog starts from the folder's current name, looked up by its id text.
    lib.controller.requestRenameFolder(uuidText(folder));
    EXPECT_TRUE(lib.controller.renameFolderShown());
    EXPECT_EQ(lib.controller.folderRenameText(), QStringLiteral("Clienti"));
    lib.controller.setFolderRenameText(QStringLiteral("Clienti 2026"));
    lib.controller.saveRenameFolder();
    EXPECT_FALSE(lib.controller.renameFolderShown());
    EXPECT_EQ(world.container().folders()[0].name, QStringLiteral("Clienti 2026"));
}

TEST(LibraryAlerts, DeletingTheShownCallClearsTheSelectionAndAnotherKeepsIt) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Uno"), 10);
    // The title already holds guillemets. The message wraps it in another pair without escaping,
    // giving the doubled «...» checked below.
    world.addCall(2, QStringLiteral("Due «prova»"), 20);
    Library lib(world);
    lib.controller.setSelection(uuid(1));

    lib.controller.requestDeleteCall(uuidText(uuid(2)));
    EXPECT_TRUE(lib.controller.deleteCallShown());
    EXPECT_EQ(lib.controller.deleteCallMessage(),
              QStringLiteral("«Due «prova»» e la sua trascrizione verranno eliminate definitivamente."));
    lib.controller.confirmDeleteCall();
    EXPECT_FALSE(lib.controller.deleteCallShown());
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Uno")});
    // Deleting a call that is not shown leaves the selection on call 1.
    EXPECT_EQ(lib.controller.selection(), uuid(1));

    lib.controller.requestDeleteCall(uuidText(uuid(1)));
    // Cancelling deletes nothing and keeps the selection.
    lib.controller.cancelDeleteCall();
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Uno")});
    EXPECT_EQ(lib.controller.selection(), uuid(1));

    lib.controller.requestDeleteCall(uuidText(uuid(1)));
    // Deleting the shown call clears the selection, since it no longer points at a listed call.
    lib.controller.confirmDeleteCall();
    EXPECT_TRUE(lib.titles().isEmpty());
    EXPECT_EQ(lib.controller.selection(), std::nullopt);
}

// Text typed in the shown call's editor and not saved: showing another call asks first, and
// each answer does what it says. "Salva" that fails stays on the call.
TEST(LibraryAlerts, ShowingAnotherCallWithUnsavedTextAsksFirst) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Uno"), 10);
    world.addCall(2, QStringLiteral("Due"), 20);
    world.addCall(3, QStringLiteral("Tre"), 30);
    Library lib(world);
    // The controller asks this registry before leaving the shown call; with no hold it moves at
    // once.
    UnsavedEdits edits;
    lib.controller.setUnsavedEdits(&edits);
    lib.controller.setSelection(uuid(1));

    // owner is the hold's key. saves decides whether the save callback succeeds, and the counters
    // record which callback ran.
    struct Editor {
        QObject owner;
        bool saves = true;
        int saved = 0;
        int discarded = 0;
    } editor;
    // The save callback releases the hold only when it succeeds and returns that result. A failed
    // save therefore leaves the hold in place, and the controller stays on the call.
    const auto type = [&] {
        edits.hold(&editor.owner, {[&] {
                                       ++editor.saved;
                                       if (editor.saves)
                                           edits.release(&editor.owner);
                                       return editor.saves;
                                   },
                                   [&] { ++editor.discarded; }});
    };

    struct Case {
        const char* name;
        std::function<void()> choose; // moves to the call of the list, row by row, or by click
        void (LibraryController::*answer)();
        bool saves;
        // An empty value means the expected selection is the neighbouring row's call, whatever its
        // id.
        std::optional<QUuid> shown; // nothing: the neighbouring row's call
        int saved, discarded;
    };
    // The cases run in order on one controller: the first two end on call 1, "Salva" moves to call
    // 2, and the arrow-key case moves on from there.
    const Case cases[] = {
        {"Annulla", [&] { lib.controller.setSelectionText(uuidText(uuid(2))); },
         &LibraryController::stayInEditor, true, uuid(1), 0, 0},
        {"Salva that fails", [&] { lib.controller.setSelectionText(uuidText(uuid(2))); },
         &LibraryController::saveEditsAndLeave, false, uuid(1), 1, 0},
        {"Salva", [&] { lib.controller.setSelectionText(uuidText(uuid(2))); },
         &LibraryController::saveEditsAndLeave, true, uuid(2), 1, 0},
        {"Non salvare, by the arrow keys", [&] { lib.controller.selectNeighbour(1); },
         &LibraryController::discardEditsAndLeave, true, std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken per case, because earlier cases change the selection.
        const std::optional<QUuid> before = lib.controller.selection();
        editor.saves = c.saves;
        editor.saved = editor.discarded = 0;
        // A fresh hold for every case; the release at the end of the loop undoes it.
        type();
        // selectionChanged must not fire while the question is open.
        QSignalSpy moved(&lib.controller, &LibraryController::selectionChanged);
        c.choose();
        EXPECT_TRUE(lib.controller.leaveEditsShown());
        EXPECT_EQ(lib.controller.selection(), before) << "nothing changes before the answer";
        EXPECT_EQ(moved.count(), 0);
        // A second click while the question is open is not a second question.
        lib.controller.setSelectionText(uuidText(uuid(3)));
        (lib.controller.*c.answer)();
        EXPECT_FALSE(lib.controller.leaveEditsShown());
        if (c.shown)
            EXPECT_EQ(lib.controller.selection(), *c.shown);
        else
            EXPECT_NE(lib.controller.selection(), before); // the neighbouring row's call
        EXPECT_EQ(editor.saved, c.saved);
        EXPECT_EQ(editor.discarded, c.discarded);
        // Drops any hold still in place, e.g. after the failed save, so the next case starts from
        // a single hold.
        edits.release(&editor.owner);
    }

    // Without unsaved text another call shows at once.
    lib.controller.setSelectionText(uuidText(uuid(1)));
    EXPECT_FALSE(lib.controller.leaveEditsShown());
    EXPECT_EQ(lib.controller.selection(), uuid(1));
}

TEST(LibraryAlerts, DeletingAFolderSaysItsCallsStay) {
    LibraryWorld world;
    // The "&" must appear unchanged in the message below.
    const QUuid folder = world.addFolder(QStringLiteral("R&D"));
    world.addCall(1, QStringLiteral("Dentro"), 10, folder);
    Library lib(world);
    lib.controller.requestDeleteFolder(uuidText(folder));
    EXPECT_EQ(lib.controller.deleteFolderMessage(),
              QStringLiteral("La cartella «R&D» verrà eliminata. Le call NON verranno cancellate."));
    lib.controller.confirmDeleteFolder();
    EXPECT_FALSE(lib.controller.deleteFolderShown());
    EXPECT_TRUE(world.container().folders().isEmpty());
    // Deleting the folder keeps its call, which now has no folder.
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Dentro")}) << "now among the unfiled calls";
}

TEST(LibraryAlerts, AFailedOperationIsShownUntilOk) {
    LibraryWorld world;
    Library lib(world);
    QSignalSpy alerts(&lib.controller, &LibraryController::alertsChanged);
    // The error is set on the container; the controller must mirror it and emit alertsChanged at
    // least once.
    world.container().setOpError(QStringLiteral("Spostamento call non riuscito: disco pieno"));
    EXPECT_GE(alerts.count(), 1);
    EXPECT_TRUE(lib.controller.opErrorShown());
    EXPECT_EQ(lib.controller.opErrorText(), QStringLiteral("Spostamento call non riuscito: disco pieno"));
    lib.controller.dismissOpError();
    EXPECT_FALSE(lib.controller.opErrorShown());
    // Dismissing clears the container's error too, not only the controller's flag.
    EXPECT_EQ(world.container().opError(), std::nullopt);
}

TEST(LibraryAlerts, RequestsForUnknownItemsOpenNothing) {
    LibraryWorld world;
    Library lib(world);
    // An unknown id, text that is not a uuid, and an empty string: each request must open no
    // dialog.
    lib.controller.requestRenameCall(uuidText(uuid(9)));
    lib.controller.requestDeleteCall(QStringLiteral("not-a-uuid"));
    lib.controller.requestRenameFolder(uuidText(uuid(9)));
    lib.controller.requestDeleteFolder(QString());
    EXPECT_FALSE(lib.controller.renameCallShown() || lib.controller.deleteCallShown() ||
                 lib.controller.renameFolderShown() || lib.controller.deleteFolderShown());
}

// Search.

TEST(LibrarySearch, EveryKeystrokeReloadsTheList) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Alfa"), 10);
    world.addCall(2, QStringLiteral("Alba"), 20);
    world.addCall(3, QStringLiteral("Beta"), 30);
    Library lib(world);
    QSignalSpy reloads(&world.container(), &AppContainer::callsChanged);
    // Each step sets the search text. The expected list is the matches in the container's order;
    // the empty text returns to the whole scope.
    const QList<std::pair<QString, QStringList>> steps{
        {QStringLiteral("Be"), {QStringLiteral("Beta")}},
        {QStringLiteral("Al"), {QStringLiteral("Alfa"), QStringLiteral("Alba")}},
        {QStringLiteral("Alf"), {QStringLiteral("Alfa")}},
        {QStringLiteral("Alfx"), {}},
        {QStringLiteral("Al"), {QStringLiteral("Alfa"), QStringLiteral("Alba")}},
        {QString(), {QStringLiteral("Alfa"), QStringLiteral("Alba"), QStringLiteral("Beta")}},
    };
    for (const auto& [text, titles] : steps) {
        lib.controller.setSearch(text);
        // Waits because answers arrive after setSearch returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lib.titles() == titles; })) << text.toStdString();
    }
    // Exactly one reload per step (six here): no extra intermediate lists for short terms like
    // these.
    EXPECT_EQ(reloads.count(), steps.size());
}

// A term of two letters is checked call by call, which takes long on a large library: the rows
// that fill the list come first, then the whole answer grows below them; the list never empties
// nor shows anything else on the way.
TEST(LibrarySearch, TheRowsThatFillTheListComeFirstThenTheRestBelowThem) {
    LibraryWorld world;
    // Four titles contain "De" and more contain "e", so both terms give more matches than the two
    // page rows.
    const QStringList titles{"Demo uno", "Demo due", "Altro", "Demo tre", "Demo quattro", "Fine"};
    for (int i = 0; i < titles.size(); ++i)
        world.addCall(i + 1, titles[i], 10 * (i + 1));
    Library lib(world);
    // With two page rows, a long answer is handed over first as its first two rows and then whole.
    lib.controller.setPageRows(2);
    QList<QStringList> shown;
    // Records the list at each reload, to check the order in which partial and full answers
    // appear.
    QObject::connect(&world.container(), &AppContainer::callsChanged, [&] { shown.append(lib.titles()); });
    for (const QString& term : {QStringLiteral("De"), QStringLiteral("e")}) {
        SCOPED_TRACE(term.toStdString());
        shown.clear();
        lib.controller.setSearch(term);
        // searchIdle alone is not enough: the last answer may still be queued, so pending events
        // are processed before comparing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lib.controller.searchIdle(); }));
        QCoreApplication::processEvents();
        QStringList whole;
        // The expected answer is taken straight from the repository, so the test does not depend
        // on its sort order.
        for (const Call& call : world.repo().searchCalls(term))
            whole.append(call.title);
        ASSERT_GT(whole.size(), 2);
        // Exactly two lists, e.g. for "De" the first two matches and then all four. No empty list
        // and no other list appears in between.
        EXPECT_EQ(shown, (QList<QStringList>{whole.mid(0, 2), whole}));
    }
    // Fewer matches than rows: the answer comes once.
    lib.controller.setPageRows(50);
    shown.clear();
    // Four matches fit within 50 rows, so a single list arrives.
    lib.controller.setSearch(QStringLiteral("Dem"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib.controller.searchIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (QList<QStringList>{{"Demo uno", "Demo due", "Demo tre", "Demo quattro"}}));
}

// Down or Return in the search field show the first result. Pressed before the answer to the
// typed text has arrived, they show the first call of that answer, not of the list it replaces;
// with no call listed there is nothing to go to.
TEST(LibrarySearch, TheFirstResultIsTheAnswersEvenBeforeItArrives) {
    LibraryWorld world;
    world.addCall(1, QStringLiteral("Altro"), 10);
    world.addCall(2, QStringLiteral("Demo due"), 20);
    world.addCall(3, QStringLiteral("Demo tre"), 30);
    Library lib(world);
    // Waits for the search to go idle, then delivers the queued answer; returns whether idle was
    // reached.
    auto answered = [&] {
        const bool idle = QTest::qWaitFor([&] { return lib.controller.searchIdle(); });
        QCoreApplication::processEvents();
        return idle;
    };

    lib.controller.setSearch(QStringLiteral("Demo"));
    // Right after setSearch the old list is still shown, so the first row is not yet an answer to
    // "Demo".
    ASSERT_EQ(lib.titles().first(), QStringLiteral("Altro")) << "the answer is still on its way";
    // Returns true and selects nothing yet: the request is kept until the answer arrives, and then
    // its first call is selected.
    EXPECT_TRUE(lib.controller.showFirstResult());
    EXPECT_EQ(lib.controller.selection(), std::nullopt);
    ASSERT_TRUE(answered());
    EXPECT_EQ(lib.titles(), (QStringList{QStringLiteral("Demo due"), QStringLiteral("Demo tre")}));
    // Call 2 is the first row of the answer, not "Altro", the first row when the key was pressed.
    EXPECT_EQ(lib.controller.selection(), uuid(2));

    // Only once: a later answer leaves the selection alone.
    lib.controller.setSelectionText(uuidText(uuid(3)));
    // A later answer must not reuse the earlier request, so the user's choice of call 3 stays.
    lib.controller.setSearch(QStringLiteral("Demo "));
    ASSERT_TRUE(answered());
    EXPECT_EQ(lib.controller.selection(), uuid(3));

    lib.controller.setSearch(QStringLiteral("zzz"));
    ASSERT_TRUE(answered());
    // An empty answer leaves nothing to go to: false, and the selection is untouched.
    EXPECT_FALSE(lib.controller.showFirstResult());
    EXPECT_EQ(lib.controller.selection(), uuid(3));

    // A blank text lists the scope at once.
    lib.controller.setSearch(QString());
    EXPECT_TRUE(lib.controller.showFirstResult());
    EXPECT_EQ(lib.controller.selection(), uuid(1));
}

TEST(LibrarySearch, APaddedWordSearchesTheWholeLibraryWhateverTheScope) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo cliente"), 10, folder, {QStringLiteral("Anna")});
    world.addCall(2, QStringLiteral("Demo interna"), 20);
    world.addCall(3, QStringLiteral("Altro"), 30, std::nullopt, {QStringLiteral("Anna")});
    Library lib(world);
    // Scope set to Anna's calls; call 2 is not hers and is not shown.
    lib.controller.selectPerson(QStringLiteral("Anna"));
    EXPECT_EQ(lib.titles(), (QStringList{QStringLiteral("Demo cliente"), QStringLiteral("Altro")}));
    // The padded text is searched as "Demo" across the whole library. Call 2 joins the results and
    // "Altro" drops out, while the scope stays Anna's.
    lib.controller.setSearch(QStringLiteral("  Demo "));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return lib.titles() == QStringList{QStringLiteral("Demo cliente"), QStringLiteral("Demo interna")};
    }));
    EXPECT_EQ(world.container().scope(), LibraryScope::person(QStringLiteral("Anna")));
}

// Refreshing meetings and sync.

TEST(LibraryRefresh, ShowingRefreshesMeetingsAndSyncOnce) {
    LibraryWorld world;
    Library lib(world);
    EXPECT_EQ(lib.requests.meetings, 0);
    // Before appeared() nothing refreshes and the minute timer is off.
    EXPECT_FALSE(lib.controller.meetingsTimer()->isActive());

    lib.controller.appeared();
    // A second appeared() refreshes nothing more, and the timer keeps running.
    lib.controller.appeared();
    EXPECT_EQ(lib.requests.meetings, 1);
    EXPECT_EQ(lib.requests.sync, 1);
    EXPECT_TRUE(lib.controller.meetingsTimer()->isActive());
    // Ticks every 60 s, using a precise timer.
    EXPECT_EQ(lib.controller.meetingsTimer()->interval(), 60'000);
    EXPECT_EQ(lib.controller.meetingsTimer()->timerType(), Qt::PreciseTimer);

    // A tick refreshes meetings only; sync stays at one.
    lib.controller.meetingsTick();
    EXPECT_EQ(lib.requests.meetings, 2);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Going inactive triggers nothing; becoming active again refreshes meetings but not sync.
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(lib.requests.meetings, 2);
    emit app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(lib.requests.meetings, 3);
    EXPECT_EQ(lib.requests.sync, 1);
}

// Without replaced hooks the library refreshes the container's meetings (through its calendar)
// and its sync state (through the remote store), and connects the container's calendar.
TEST(LibraryRefresh, TheContainersOwnRefreshesRun) {
    LibraryWorld world;
    const QDateTime now = *world.world.now;
    world.calendar->eventList = {
        meeting(QStringLiteral("m1"), QStringLiteral("Revisione"), now.addSecs(600), now.addSecs(1200))};
    // A bare controller, so its default hooks talk to the world's calendar and sync fakes.
    LibraryController controller;
    controller.setContainer(&world.container());
    // Asks the calendar for access once, turns the calendar on and loads the meetings, which
    // arrive later.
    controller.connectCalendar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.container().upcomingMeetings().size() == 1; }));
    EXPECT_TRUE(world.container().calendarEnabled());
    EXPECT_EQ(world.calendar->requestCalls, 1);
    // Reads made by connecting are counted here, so the checks below count only later reads.
    const int reads = world.calendar->eventsCalls;

    controller.appeared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.calendar->eventsCalls == reads + 1; }));
    // Showing the library also fetches the sync state once; the fake leaves it needing setup.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.syncBackend->fetchCount == 1; }));
    EXPECT_EQ(world.container().sync()->state(), SyncStore::State::NeedsSetup);
    controller.meetingsTick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.calendar->eventsCalls == reads + 2; }));
    // A tick reads the calendar again but does not fetch sync.
    EXPECT_EQ(world.syncBackend->fetchCount, 1);
}

TEST(LibraryRefresh, AFailingRefreshIsOnlyLogged) {
    LibraryWorld world;
    Library lib(world);
    QStringList lines;
    // The old sink is restored before any check, so a failed expectation cannot leave logging
    // redirected.
    const LogSink previous = setLogSink([&lines](const QString& line) { lines.append(line); });
    LibraryHooks hooks = lib.controller.hooks();
    hooks.refreshMeetings = []() -> QCoro::Task<void> {
        // Throws inside the coroutine, so the failure reaches the controller through the awaited
        // task.
        throw std::runtime_error("calendario non leggibile");
        co_return;
    };
    lib.controller.setHooks(hooks);
    lib.controller.appeared();
    lib.controller.meetingsTick();
    setLogSink(previous);
    // The sync refresh still runs even though the meetings refresh threw.
    EXPECT_EQ(lib.requests.sync, 1);
    // One line for appeared() and one for the tick. The logged reason is the generic error text,
    // not the exception's own message.
    EXPECT_EQ(lines, QStringList(2, QStringLiteral("[Nolari] Aggiornamento delle riunioni non riuscito: ") +
                                        text::genericErrorText()));
}

// The current meeting: the one under way (or starting within five minutes) that starts last.
TEST(LibraryMeetings, OnlyTheLaterStartedOfTwoMeetingsUnderWayIsCurrent) {
    LibraryWorld world;
    Library lib(world);
    const QDateTime now = *world.world.now;
    auto at = [](const char* id, QDateTime start, QDateTime end) {
        return meeting(QString::fromLatin1(id), QString::fromLatin1(id), start, end);
    };
    QSignalSpy current(&lib.controller, &LibraryController::currentMeetingChanged);
    // early runs from -30 to +30 min, late from -10 to +10 min, next from +60 to +120 min. early
    // and late are both under way, and late started last.
    world.container().setUpcomingMeetings({at("early", now.addSecs(-1800), now.addSecs(1800)),
                                           at("late", now.addSecs(-600), now.addSecs(600)),
                                           at("next", now.addSecs(3600), now.addSecs(7200))});
    EXPECT_EQ(lib.controller.currentMeetingId(), QStringLiteral("late"));
    // Exactly one change for the whole replacement of the list.
    EXPECT_EQ(current.count(), 1);

    // Time passes: at the next tick the later one has ended.
    *world.world.now = now.addSecs(700);
    lib.controller.meetingsTick();
    EXPECT_EQ(lib.controller.currentMeetingId(), QStringLiteral("early"));

    // next starts 3600 s after the original time, 2900 s after the clock now, beyond the
    // five-minute window, so no meeting is current.
    world.container().setUpcomingMeetings({at("next", now.addSecs(3600), now.addSecs(7200))});
    EXPECT_EQ(lib.controller.currentMeetingId(), QString());
}

// Scope rows.

TEST(LibraryScopes, EachRowAssignsItsScopeAndKeepsSearchTextAndSelection) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("In cartella"), 10, folder, {QStringLiteral("Anna")});
    world.addCall(2, QStringLiteral("Senza"), 20);
    Library lib(world);
    // A search with no matches and a selection, both of which every scope click must leave in
    // place.
    lib.controller.setSearch(QStringLiteral("zzz"));
    lib.controller.setSelection(uuid(2));
    QSignalSpy reloads(&world.container(), &AppContainer::callsChanged);

    struct Step {
        std::function<void()> click;
        LibraryScope scope;
        QStringList titles;
    };
    // Clicking the same folder twice keeps the folder scope; clicking the shown person a second
    // time leaves it for the unfiled calls.
    const QList<Step> steps{
        {[&] { lib.controller.selectAllCalls(); },
         LibraryScope::all(),
         {QStringLiteral("In cartella"), QStringLiteral("Senza")}},
        {[&] { lib.controller.selectFolder(uuidText(folder)); },
         LibraryScope::folder(folder),
         {QStringLiteral("In cartella")}},
        {[&] { lib.controller.selectFolder(uuidText(folder)); },
         LibraryScope::folder(folder),
         {QStringLiteral("In cartella")}},
        {[&] { lib.controller.selectPerson(QStringLiteral("Anna")); },
         LibraryScope::person(QStringLiteral("Anna")),
         {QStringLiteral("In cartella")}},
        {[&] { lib.controller.selectPerson(QStringLiteral("Anna")); },
         LibraryScope::unfiled(),
         {QStringLiteral("Senza")}},
        {[&] { lib.controller.selectUnfiled(); }, LibraryScope::unfiled(), {QStringLiteral("Senza")}},
    };
    for (int i = 0; i < steps.size(); ++i) {
        const int before = reloads.count();
        steps[i].click();
        EXPECT_EQ(world.container().scope(), steps[i].scope) << "step " << i;
        EXPECT_EQ(lib.titles(), steps[i].titles) << "step " << i;
        // Each click reloads, even when the scope does not change.
        EXPECT_GT(reloads.count(), before) << "step " << i << " reloads the list";
        EXPECT_EQ(lib.controller.search(), QStringLiteral("zzz")) << "step " << i;
        EXPECT_EQ(lib.controller.selection(), uuid(2)) << "step " << i;
    }
    // Every search has ended and its answer (if any) has been handed over: none may show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib.controller.searchIdle(); }));
    QCoreApplication::processEvents();
    // "zzz" matches nothing, so an answer to it would have emptied the list. The list still
    // holding the scope's call shows that no answer was shown.
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Senza")}) << "the search \"zzz\" never answered";
}

// Moving calls.

TEST(LibraryMoves, TheMoveMenuListsNoFolderThenTheFoldersAsNamed) {
    LibraryWorld world;
    Library lib(world);
    // With no folders the menu holds only the "none" entry, whose folderId is an empty string.
    EXPECT_EQ(lib.controller.moveMenuEntries(),
              (QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("none")},
                                        {QStringLiteral("text"), QStringLiteral("Nessuna cartella")},
                                        {QStringLiteral("folderId"), QString()}}}));
    const QUuid rd = world.addFolder(QStringLiteral("R&D"));
    const QVariantList entries = lib.controller.moveMenuEntries();
    // One folder gives three entries: none, a separator, and the folder with its id as text.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].toMap().value(QStringLiteral("kind")), QStringLiteral("separator"));
    EXPECT_EQ(entries[2].toMap().value(QStringLiteral("text")), QStringLiteral("R&D"));
    EXPECT_EQ(entries[2].toMap().value(QStringLiteral("folderId")), uuidText(rd));
}

// While a search is shown ("Velzio", calls of several folders), moving, renaming or deleting one
// of its calls leaves its results as the list, the field still reading the text: the changed row
// at once, the rest as the search answers again. No list in between holds a call the search does
// not find. Deleting the last call of the person whose list is shown also keeps the results, and
// the person goes from the people.
TEST(LibraryMoves, MovingRenamingOrDeletingKeepsTheSearchShown) {
    struct Case {
        const char* name;
        std::function<void(Library&, const QUuid& folder)> change;
        QStringList resultsAtOnce;
        // The list shows Bruno's calls (else the unfiled ones) under the search.
        bool brunoShown = false;
    };
    const QList<Case> cases{
        {"move into a folder",
         [](Library& lib, const QUuid& folder) {
             lib.controller.moveCall(uuidText(uuid(2)), uuidText(folder));
         },
         {"Velzio kickoff", "Velzio offerta", "Velzio demo"}},
        {"move out of every folder",
         [](Library& lib, const QUuid&) { lib.controller.moveCall(uuidText(uuid(3)), QString()); },
         {"Velzio kickoff", "Velzio offerta", "Velzio demo"}},
        {"rename",
         [](Library& lib, const QUuid&) {
             lib.controller.requestRenameCall(uuidText(uuid(3)));
             lib.controller.setRenameText(QStringLiteral("Velzio demo finale"));
             lib.controller.saveRenameCall();
         },
         {"Velzio kickoff", "Velzio offerta", "Velzio demo finale"}},
        {"delete",
         [](Library& lib, const QUuid&) {
             lib.controller.requestDeleteCall(uuidText(uuid(2)));
             lib.controller.confirmDeleteCall();
         },
         {"Velzio kickoff", "Velzio demo"}},
        {"delete the last call of the person shown",
         [](Library& lib, const QUuid&) {
             lib.controller.requestDeleteCall(uuidText(uuid(1)));
             lib.controller.confirmDeleteCall();
         },
         {"Velzio offerta", "Velzio demo"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, because every case changes the calls.
        LibraryWorld world;
        const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
        // Call 1 is unfiled and Bruno's, call 2 unfiled, call 3 filed and Anna's. Call 4 is Anna's
        // but does not match "Velzio".
        world.addCall(1, QStringLiteral("Velzio kickoff"), 10, std::nullopt, {QStringLiteral("Bruno")});
        world.addCall(2, QStringLiteral("Velzio offerta"), 20);
        world.addCall(3, QStringLiteral("Velzio demo"), 30, folder, {QStringLiteral("Anna")});
        world.addCall(4, QStringLiteral("Altro"), 40, std::nullopt, {QStringLiteral("Anna")});
        Library lib(world);
        if (c.brunoShown)
            lib.controller.selectPerson(QStringLiteral("Bruno"));
        lib.controller.setSearch(QStringLiteral("Velzio"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return lib.controller.searchIdle(); }));
        QCoreApplication::processEvents();
        // All three Velzio calls are listed before the change, whatever the scope.
        ASSERT_EQ(lib.titles().size(), 3);

        QList<QStringList> shown;
        // The controller is the connection's context, so recording stops when the controller is
        // destroyed.
        QObject::connect(&world.container(), &AppContainer::callsChanged, &lib.controller,
                         [&] { shown.append(lib.titles()); });
        c.change(lib, folder);
        const auto text = [](const QStringList& titles) {
            return titles.join(QStringLiteral(" | ")).toStdString();
        };
        // The changed row shows at once: the list is not emptied or reloaded from the scope first.
        EXPECT_EQ(text(lib.titles()), text(c.resultsAtOnce)) << "right after the change";
        ASSERT_TRUE(QTest::qWaitFor([&] { return lib.controller.searchIdle(); }));
        QCoreApplication::processEvents();
        QStringList found;
        for (const Call& call : world.repo().searchCalls(QStringLiteral("Velzio")))
            found.append(call.title);
        // After the search answers again, the list is exactly what the repository finds.
        EXPECT_EQ(text(lib.titles()), text(found)) << "the search's answer";
        EXPECT_EQ(text(lib.titles()), text(c.resultsAtOnce));
        // "Altro" never matches "Velzio", so any list holding it is the scope's list shown in
        // between.
        for (const QStringList& list : shown)
            EXPECT_FALSE(list.contains(QStringLiteral("Altro"))) << "a list in between: " << text(list);
        EXPECT_EQ(lib.controller.search().toStdString(), "Velzio");
        QStringList people;
        for (const PersonCount& person : lib.controller.people())
            people.append(person.name);
        // Bruno stays among the people only while his one call exists.
        EXPECT_EQ(people.contains(QStringLiteral("Bruno")), world.repo().loadCall(uuid(1)).has_value());
    }
}

// Without a search the list after a move is the scope's calls.
TEST(LibraryMoves, WithoutASearchMovingReloadsTheScope) {
    LibraryWorld world;
    const QUuid folder = world.addFolder(QStringLiteral("Clienti"));
    world.addCall(1, QStringLiteral("Demo"), 10);
    world.addCall(2, QStringLiteral("Altro"), 20);
    Library lib(world);
    // A search of blanks counts as no search, so a move reloads the scope's calls.
    lib.controller.setSearch(QStringLiteral("  "));
    lib.controller.moveCall(uuidText(uuid(1)), uuidText(folder));
    EXPECT_EQ(world.repo().folderID(uuid(1)), folder);
    // Call 1 is now filed, so the unfiled list holds only "Altro".
    EXPECT_EQ(lib.titles(), QStringList{QStringLiteral("Altro")}) << "the unfiled calls";

    lib.controller.moveCall(uuidText(uuid(1)), QString());
    EXPECT_EQ(world.repo().folderID(uuid(1)), std::nullopt);
    EXPECT_EQ(lib.titles(), (QStringList{QStringLiteral("Demo"), QStringLiteral("Altro")}));
}

// People.

TEST(LibraryPeople, OrderedByCountThenNameWithoutDeletedCalls) {
    LibraryWorld world;
    Library lib(world);
    // Fatal mode aborts the test as soon as the people model emits an inconsistent change.
    QAbstractItemModelTester tester(lib.controller.peopleModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(lib.controller.hasPeople());
    QSignalSpy people(&lib.controller, &LibraryController::peopleChanged);

    // Zoe is in two calls and each of the others in one.
    world.addCall(1, QStringLiteral("Uno"), 10, std::nullopt,
                  {QStringLiteral("Zoe"), QStringLiteral("Bruno")});
    world.addCall(2, QStringLiteral("Due"), 20, std::nullopt,
                  {QStringLiteral("Zoe"), QStringLiteral("Anna")});
    world.addCall(3, QStringLiteral("Tre"), 30, std::nullopt, {QStringLiteral("Carla")});
    EXPECT_TRUE(lib.controller.hasPeople());
    // One signal across the three additions.
    EXPECT_EQ(people.count(), 1);
    auto names = [&] {
        QStringList list;
        for (const PersonCount& p : lib.controller.people())
            list.append(QStringLiteral("%1:%2").arg(p.name).arg(p.count));
        return list;
    };
    // Higher counts first (Zoe:2), then names in alphabetical order for equal counts.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Zoe:2"), QStringLiteral("Anna:1"),
                                    QStringLiteral("Bruno:1"), QStringLiteral("Carla:1")}));

    // Deleting call 2 drops Anna and brings Zoe to one, so all three tie and are sorted by name.
    world.container().deleteCall(uuid(2));
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("Bruno:1"), QStringLiteral("Carla:1"), QStringLiteral("Zoe:1")}));
    const QModelIndex first = lib.controller.peopleModel()->index(0);
    // The countText role holds the count as text, here "1" for Bruno.
    EXPECT_EQ(first.data(lib.controller.peopleModel()->roleNames().key("countText")).toString(),
              QStringLiteral("1"));
}

TEST(LibraryPeople, WithoutLibraryThereAreNone) {
    LibraryWorld world;
    // Without a data directory the container has no repository, and the controller must cope with
    // that.
    world.world.hasDataDirectory = false;
    auto container = world.world.start();
    ASSERT_EQ(container->repo(), nullptr);
    LibraryController controller;
    controller.setContainer(container.get());
    EXPECT_FALSE(controller.hasPeople());
    EXPECT_FALSE(controller.hasCalls());
}

// Account and calendar.

TEST(LibraryAccount, TheRowShowsTheSignedInUserAndSignsOut) {
    LibraryWorld world;
    Library lib(world);
    AuthStore* auth = world.container().auth();
    // Nothing is shown while the account store is still loading.
    EXPECT_FALSE(lib.controller.currentUser().isValid()) << "loading";

    QSignalSpy user(&lib.controller, &LibraryController::currentUserChanged);
    world.signIn();
    // At least two changes: once to signed out, then to the signed-in user.
    EXPECT_GE(user.count(), 2) << "signed out, then in";
    const QVariantMap shown = lib.controller.currentUser().toMap();
    // Only name and email: a user without an avatar gets no avatar key at all.
    EXPECT_EQ(shown, (QVariantMap{{QStringLiteral("name"), QStringLiteral("Utente di prova")},
                                  {QStringLiteral("email"), QStringLiteral("utente.prova@example.com")}}))
        << "no avatarURL: the user has none";

    lib.controller.signOut();
    // Signing out finishes later, so the test waits for the state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
    EXPECT_FALSE(lib.controller.currentUser().isValid());
}

// "Esci" with typed text not saved asks first, as quitting does: "Salva" stores the text and signs
// out (a save that fails stays), "Non salvare" drops it and signs out, "Annulla" stays signed in.
TEST(LibraryAccount, SigningOutWithUnsavedTextAsksFirst) {
    LibraryWorld world;
    Library lib(world);
    UnsavedEdits edits;
    lib.controller.setUnsavedEdits(&edits);
    AuthStore* auth = world.container().auth();
    QObject editor;
    bool saves = true;
    int saved = 0, discarded = 0;

    struct Case {
        const char* name;
        void (LibraryController::*answer)();
        bool saves;
        bool signsOut;
        int saved, discarded;
    };
    const Case cases[] = {
        {"Annulla", &LibraryController::stayInEditor, true, false, 0, 0},
        {"Salva that fails", &LibraryController::saveEditsAndLeave, false, false, 1, 0},
        {"Salva", &LibraryController::saveEditsAndLeave, true, true, 1, 0},
        {"Non salvare", &LibraryController::discardEditsAndLeave, true, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have signed out, so each case starts signed in.
        if (!auth->state().isSignedIn())
            world.signIn();
        ASSERT_TRUE(auth->state().isSignedIn());
        saves = c.saves;
        saved = discarded = 0;
        // The save callback releases the hold only on success, as in the selection test.
        edits.hold(&editor, {[&] {
                                 ++saved;
                                 if (saves)
                                     edits.release(&editor);
                                 return saves;
                             },
                             [&] { ++discarded; }});

        lib.controller.signOut();
        EXPECT_TRUE(lib.controller.leaveEditsShown());
        EXPECT_EQ(lib.controller.leaveEditsTitle(), QStringLiteral("Salvare le modifiche prima di uscire?"));
        // No sign-out starts before an answer is given.
        EXPECT_FALSE(auth->isBusy()) << "nothing happens before the answer";
        (lib.controller.*c.answer)();
        EXPECT_FALSE(lib.controller.leaveEditsShown());
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(discarded, c.discarded);
        if (c.signsOut)
            EXPECT_TRUE(QTest::qWaitFor([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
        else
            EXPECT_TRUE(auth->state().isSignedIn() && !auth->isBusy());
        // Clears a hold left by a failed save or by "Annulla" before the next case.
        edits.release(&editor);
    }

    // Without unsaved text "Esci" signs out at once; showing another call asks in its own words.
    world.signIn();
    // No hold is left, so signing out starts at once without a question.
    lib.controller.signOut();
    EXPECT_FALSE(lib.controller.leaveEditsShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return auth->state().kind() == AuthState::Kind::SignedOut; }));
    world.addCall(1, QStringLiteral("Uno"), 10);
    // A save that always succeeds; it is only here so that showing a call asks the question, with
    // the notes title.
    edits.hold(&editor, {[] { return true; }, [] {}});
    lib.controller.setSelectionText(uuidText(uuid(1)));
    EXPECT_EQ(lib.controller.leaveEditsTitle(), QStringLiteral("Salvare le modifiche alle note?"));
    // "Annulla" closes the question before the hold is released.
    lib.controller.stayInEditor();
    edits.release(&editor);
}

TEST(LibraryCalendar, ConnectStartsTheConnectionEveryClick) {
    LibraryWorld world;
    Library lib(world);
    lib.controller.connectCalendar();
    lib.controller.connectCalendar();
    // Every click reaches the hook, even while an earlier connection was requested.
    EXPECT_EQ(lib.requests.calendar, 2);
}

} // namespace
