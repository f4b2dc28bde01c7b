/*
 * Tests AuthStore against a scripted provider whose every answer waits on a gate, so a test can
 * read the store both before and after the provider replies. WriteLog records each change signal
 * together with the value just written, and the table test uses it to compare the exact order of
 * state, errorText and isBusy writes for each operation. Later tests end a stored sign-in from the
 * service side. They check that held unsaved text is stored while still signed in, that a sign-out
 * hold or the application's recording hold defers the sign-out, and that notes under another
 * program's database lock survive to the next start. The last two tests run StubAuthProvider alone
 * and with settings kept across launches.
 */
#include "app/App/AuthStore.h"

#include "ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "app/App/Defaults.h"
#include "app/App/UnsavedEdits.h"
#include "app/Auth/StubAuthProvider.h"
#include "app/Views/CallDetail/CallDetailViewModel.h"
#include "app/Views/CallDetail/ContainerDetailServices.h"
#include "core/Auth/AuthError.h"
#include "core/Persistence/DbQueue.h"
#include "core/Text/Text.h"
#include "support/AnswerGate.h"
#include "support/TaskOutcome.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace nolari;
using namespace nolari::test;

namespace {

// Default user for both sign-in methods and for scripted restores; log lines and expected states
// are compared against its id.
const AuthUser kAnna{QStringLiteral("6F1E7C40-1B57-4A7B-9A0C-2D0B5E3A9C11"), QStringLiteral("Anna Neri"),
                     QStringLiteral("Anna@Example.com"), QUrl(QStringLiteral("https://example.com/a.png"))};

// What a provider call does: give a user (or none), or raise.
using Outcome = std::function<std::optional<AuthUser>()>;

// A provider whose answers the test scripts; each answer waits for the gate.
class FakeProvider final : public AuthProvider {
public:
    // Restore goes through answer, so an outcome returning nullopt reaches the store as "no
    // session" rather than as an error.
    QCoro::Task<std::optional<AuthUser>> restoreSession() override { return answer(restoreOutcome); }
    // Sign-ins go through user, which calls value(): an outcome returning nullopt would throw
    // std::bad_optional_access there, so a sign-in either yields a user or raises.
    QCoro::Task<AuthUser> signInWithApple() override { return user(appleOutcome); }
    QCoro::Task<AuthUser> signInWithGoogle() override { return user(googleOutcome); }
    // Keeps the store's handler so a test can call sessionEnded() to act as the service ending the
    // stored sign-in.
    void setSessionEndedHandler(std::function<void()> handler) override { sessionEnded = std::move(handler); }
    QCoro::Task<void> signOut() override {
        co_await gate.wait();
        // Counted before the failure check, so a sign-out that fails at the service still counts
        // as one call.
        ++signOuts;
        if (signOutFails)
            throw std::runtime_error("rete assente");
    }

    // Defaults are no stored session and kAnna for both sign-ins; each table row overrides only
    // what its case needs.
    Outcome restoreOutcome = [] { return std::nullopt; };
    Outcome appleOutcome = [] { return kAnna; };
    Outcome googleOutcome = [] { return kAnna; };
    bool signOutFails = false;
    int signOuts = 0;
    // The table test closes it so the operation is still waiting when isBusy is read, then opens
    // it to let the answer through.
    AnswerGate gate;
    // What the store asked to be told when the service ends the stored sign-in.
    std::function<void()> sessionEnded;

private:
    // The outcome runs only after the gate, so a throwing outcome raises inside the returned task
    // rather than at the call that created it.
    QCoro::Task<std::optional<AuthUser>> answer(Outcome outcome) {
        co_await gate.wait();
        co_return outcome();
    }
    QCoro::Task<AuthUser> user(Outcome outcome) {
        co_await gate.wait();
        std::optional<AuthUser> result = outcome();
        co_return result.value();
    }
};

// Every assignment of the store, in order, with the value assigned.
class WriteLog {
public:
    // Each lambda reads the store when the signal fires, so an entry shows the value just
    // assigned. Connecting through m_context drops the connections when the log is destroyed, so
    // the lambdas capturing this never run after it is gone.
    explicit WriteLog(const AuthStore& store) {
        QObject::connect(&store, &AuthStore::stateChanged, &m_context, [this, &store] {
            const AuthState& state = store.state();
            writes.append(state.isSignedIn()                           ? "state=signedIn " + state.userId()
                          : state.kind() == AuthState::Kind::SignedOut ? QStringLiteral("state=signedOut")
                                                                       : QStringLiteral("state=loading"));
        });
        QObject::connect(&store, &AuthStore::errorTextChanged, &m_context, [this, &store] {
            writes.append("errorText=" + store.errorText().value_or("<none>"));
        });
        QObject::connect(&store, &AuthStore::isBusyChanged, &m_context,
                         [this, &store] { writes.append(store.isBusy() ? "isBusy=true" : "isBusy=false"); });
    }

    QStringList writes;

private:
    QObject m_context;
};

// A new store is loading with no error and not busy, and constructing it has not signed anyone
// out.
TEST(AuthStore, StartsLoadingAndAsksNothing) {
    auto provider = std::make_shared<FakeProvider>();
    AuthStore store(provider);
    EXPECT_EQ(store.state(), AuthState::loading());
    EXPECT_EQ(store.errorText(), std::nullopt);
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(provider->signOuts, 0);
}

TEST(AuthStore, OperationsWriteInTheirOrder) {
    struct Row {
        const char* name;
        std::function<void(FakeProvider&)> script;
        std::function<QCoro::Task<void>(AuthStore&)> operation;
        QStringList expectedWrites;
        AuthState expectedState;
        // The value "earlier" marks rows where the error set during setup must be left in place;
        // the loop checks the full prefixed text for them.
        std::optional<QString> expectedError;
    };
    // Expected when the provider raises something that is not an AuthError, whose own message is
    // then not shown.
    const QString generic = text::genericErrorText();
    const auto signIn = [](AuthStore& s) { return s.signInApple(); };
    // Restores write only the state and keep the earlier error. Sign-ins clear the error before
    // setting isBusy. Sign-outs set isBusy first, then clear the error. A sign-out failing at the
    // service still ends signed out with no error.
    const QList<Row> rows = {
        {"restore finds a user",
         [](FakeProvider& p) { p.restoreOutcome = [] { return kAnna; }; },
         [](AuthStore& s) { return s.restore(); },
         {"state=signedIn " + kAnna.id},
         AuthState::signedIn(kAnna),
         QStringLiteral("earlier")},
        {"restore finds nobody",
         [](FakeProvider&) {},
         [](AuthStore& s) { return s.restore(); },
         {"state=signedOut"},
         AuthState::signedOut(),
         QStringLiteral("earlier")},
        {"sign-in with Apple",
         [](FakeProvider&) {},
         signIn,
         {"errorText=<none>", "isBusy=true", "state=signedIn " + kAnna.id, "isBusy=false"},
         AuthState::signedIn(kAnna),
         std::nullopt},
        {"sign-in with Google cancelled",
         [](FakeProvider& p) {
             // A cancelled sign-in shows a fixed text and leaves the store signed out.
             p.googleOutcome = []() -> std::optional<AuthUser> { throw AuthError::cancelled(); };
         },
         [](AuthStore& s) { return s.signInGoogle(); },
         {"errorText=<none>", "isBusy=true", "errorText=Accesso annullato.", "isBusy=false"},
         AuthState::signedOut(),
         QStringLiteral("Accesso annullato.")},
        {"sign-in sheet that cannot start",
         [](FakeProvider& p) {
             p.appleOutcome = []() -> std::optional<AuthUser> {
                 // A provider error's description is shown after the "Errore del provider: "
                 // prefix.
                 throw AuthError::provider(QStringLiteral("Impossibile avviare la finestra di accesso."));
             };
         },
         signIn,
         {"errorText=<none>", "isBusy=true",
          "errorText=Errore del provider: Impossibile avviare la finestra di accesso.", "isBusy=false"},
         AuthState::signedOut(),
         QStringLiteral("Errore del provider: Impossibile avviare la finestra di accesso.")},
        {"sign-in failing without a description",
         [](FakeProvider& p) {
             // A plain runtime_error maps to the generic text; "socket" never reaches the user.
             p.appleOutcome = []() -> std::optional<AuthUser> { throw std::runtime_error("socket"); };
         },
         signIn,
         {"errorText=<none>", "isBusy=true", "errorText=" + generic, "isBusy=false"},
         AuthState::signedOut(),
         generic},
        {"sign-out",
         [](FakeProvider&) {},
         [](AuthStore& s) { return s.signOut(); },
         {"isBusy=true", "errorText=<none>", "state=signedOut", "isBusy=false"},
         AuthState::signedOut(),
         std::nullopt},
        {"sign-out failing at the service",
         [](FakeProvider& p) { p.signOutFails = true; },
         [](AuthStore& s) { return s.signOut(); },
         {"isBusy=true", "errorText=<none>", "state=signedOut", "isBusy=false"},
         AuthState::signedOut(),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh provider and store per row, so no row sees another's scripting or writes.
        auto provider = std::make_shared<FakeProvider>();
        AuthStore store(provider);
        // Start signed out with an earlier failure shown, as after a failed sign-in.
        provider->gate.open();
        // A malformed-response error is shown with the "Risposta di accesso non valida: " prefix;
        // the default restore before it leaves the store signed out.
        provider->googleOutcome = []() -> std::optional<AuthUser> { throw AuthError::malformed("earlier"); };
        runTask(store.restore());
        runTask(store.signInGoogle());
        // Closed again so the row's operation suspends at the provider.
        provider->gate.close();
        ASSERT_EQ(store.errorText(), QStringLiteral("Risposta di accesso non valida: earlier"));
        // Puts Google back to its default after the setup failure; a row may still override it in
        // its script.
        provider->googleOutcome = [] { return kAnna; };
        row.script(*provider);
        // Created after setup so only the row's own operation is logged.
        const WriteLog log(store);

        auto task = row.operation(store);
        // Read before the gate opens, so it shows whether the store marks itself busy before the
        // provider answers; restores never do.
        const bool busyWhileWaiting = store.isBusy();
        provider->gate.open();
        // Failures end up in errorText, so no task itself reports a failure.
        ASSERT_FALSE(runTask(std::move(task)).failed()) << "no operation raises";
        EXPECT_EQ(log.writes, row.expectedWrites);
        EXPECT_EQ(store.state(), row.expectedState);
        if (row.expectedError == QStringLiteral("earlier")) {
            EXPECT_EQ(store.errorText(), QStringLiteral("Risposta di accesso non valida: earlier"));
        } else {
            EXPECT_EQ(store.errorText(), row.expectedError);
        }
        EXPECT_FALSE(store.isBusy());
        // A row expects isBusy to be true while waiting exactly when its log contains the
        // isBusy=true write.
        EXPECT_EQ(busyWhileWaiting, row.expectedWrites.contains("isBusy=true"));
    }
}

// Both tasks are already waiting on the gate when the store is destroyed. They must still finish
// without failing, and the provider's sign-out still runs once.
TEST(AuthStore, AStoreGoneWhileTheProviderWorksIsLeftAlone) {
    auto provider = std::make_shared<FakeProvider>();
    auto store = std::make_unique<AuthStore>(provider);
    auto signIn = store->signInApple();
    auto signOut = store->signOut();
    store.reset();
    provider->gate.open();
    EXPECT_FALSE(runTask(std::move(signIn)).failed());
    EXPECT_FALSE(runTask(std::move(signOut)).failed());
    EXPECT_EQ(provider->signOuts, 1);
}

// The service ending the stored sign-in (its renewal refused) signs out here, and the library with
// the text typed in it leaves the window: that text is stored first, as a session end stores it,
// since no question can be asked.
TEST(AuthStore, ASignInTheServiceEndsStoresTheTypedTextBeforeSigningOut) {
    auto provider = std::make_shared<FakeProvider>();
    provider->gate.open();
    provider->restoreOutcome = [] { return kAnna; };
    AuthStore store(provider);
    runTask(store.restore());
    ASSERT_TRUE(store.state().isSignedIn());
    // By the time restore has finished, the store has registered its session-ended handler.
    ASSERT_TRUE(provider->sessionEnded);

    UnsavedEdits& edits = UnsavedEdits::shared();
    QObject editor;
    std::optional<AuthState::Kind> stateWhenSaved;
    int discarded = 0;
    // The save callback records the state it runs under and releases the hold itself; the discard
    // callback counts discards, which must stay at zero.
    edits.hold(&editor, {[&] {
                             stateWhenSaved = store.state().kind();
                             edits.release(&editor);
                             return true;
                         },
                         [&] { ++discarded; }});
    provider->sessionEnded();
    EXPECT_EQ(store.state().kind(), AuthState::Kind::SignedOut);
    EXPECT_EQ(store.errorText(), AuthStore::sessionEndedText()) << "the first-run card does not say why";
    EXPECT_EQ(stateWhenSaved, AuthState::Kind::SignedIn)
        << "the typed text was not stored before signing out";
    EXPECT_EQ(discarded, 0);
    EXPECT_FALSE(edits.holds(&editor));
    // Leaves the shared registry without this editor for later tests.
    edits.release(&editor);

    // Signed out already: nothing more happens.
    stateWhenSaved.reset();
    // This save does not release the hold; it must not run at all, since a second end while signed
    // out does nothing.
    edits.hold(&editor, {[&] {
                             stateWhenSaved = store.state().kind();
                             return true;
                         },
                         [] {}});
    provider->sessionEnded();
    EXPECT_FALSE(stateWhenSaved);
    edits.release(&editor);
}

// While a hold keeps it, a sign-in the service ends stays signed in here (nothing leaves the
// window, so nothing typed is stored yet) and says that a sign-out waits; once released without
// the hold, it signs out as above.
TEST(AuthStore, ASignInEndedUnderAHoldSignsOutOnlyOnceReleased) {
    auto provider = std::make_shared<FakeProvider>();
    provider->gate.open();
    provider->restoreOutcome = [] { return kAnna; };
    AuthStore store(provider);
    bool holding = true;
    // Installed before restore; the store asks it when the service ends the sign-in.
    store.setSignOutHold([&] { return holding; });
    runTask(store.restore());
    ASSERT_TRUE(store.state().isSignedIn());
    // Counts signOutPendingChanged: one on becoming pending, one on clearing.
    QSignalSpy pending(&store, &AuthStore::signOutPendingChanged);

    UnsavedEdits& edits = UnsavedEdits::shared();
    QObject editor;
    std::optional<AuthState::Kind> stateWhenSaved;
    edits.hold(&editor, {[&] {
                             stateWhenSaved = store.state().kind();
                             edits.release(&editor);
                             return true;
                         },
                         [] {}});
    // Under the hold the store stays signed in, marks a sign-out pending, and does not call the
    // save.
    provider->sessionEnded();
    EXPECT_TRUE(store.state().isSignedIn());
    EXPECT_TRUE(store.signOutPending());
    EXPECT_EQ(pending.count(), 1);
    EXPECT_FALSE(stateWhenSaved) << "the typed text was stored while it stays on the window";
    // Releasing while the hold function still returns true leaves the store signed in.
    store.releaseHeldSignOut(); // still held
    EXPECT_TRUE(store.state().isSignedIn());

    holding = false;
    // With the hold gone, the release saves the held text while still signed in, then signs out
    // and sets the session-ended text.
    store.releaseHeldSignOut();
    EXPECT_EQ(store.state().kind(), AuthState::Kind::SignedOut);
    EXPECT_EQ(stateWhenSaved, AuthState::Kind::SignedIn);
    EXPECT_EQ(store.errorText(), AuthStore::sessionEndedText());
    EXPECT_FALSE(store.signOutPending());
    EXPECT_EQ(pending.count(), 2);
    edits.release(&editor);

    // Nothing is pending any more: a later release changes nothing.
    store.releaseHeldSignOut();
    EXPECT_EQ(store.errorText(), AuthStore::sessionEndedText());
    EXPECT_EQ(pending.count(), 2);

    // Signed in again under the hold, then ended and signed in once more before the release: the
    // new sign-in settles it.
    holding = true;
    runTask(store.signInGoogle());
    provider->sessionEnded();
    ASSERT_TRUE(store.signOutPending());
    // A new sign-in clears the pending sign-out, so the later release leaves this sign-in alone.
    runTask(store.signInApple());
    EXPECT_FALSE(store.signOutPending());
    holding = false;
    store.releaseHeldSignOut();
    EXPECT_TRUE(store.state().isSignedIn());
}

// The application's hold: a sign-in the service ends (another computer signing out every session)
// during a recording would take the library off the window, and the recording window with it.
// It signs out once the call is stored and its window has closed, whichever comes last.
TEST(AuthStore, ASignInEndedDuringARecordingSignsOutOnceTheCallIsKeptAndItsWindowClosed) {
    // Runs through AppContainer with the scripted provider injected, so the application's own hold
    // decides when the ended sign-in takes effect.
    ContainerWorld world;
    auto provider = std::make_shared<FakeProvider>();
    provider->gate.open();
    provider->restoreOutcome = [] { return kAnna; };
    ContainerDeps deps = world.deps();
    deps.makeAuthProvider = [provider]() -> std::shared_ptr<AuthProvider> { return provider; };
    AppContainer container(deps);
    AuthStore* store = container.auth();
    // The container restores on its own; the test waits up to 5000 ms for the sign-in to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().isSignedIn(); }, 5000));
    ASSERT_TRUE(provider->sessionEnded);
    // Processes pending events twice before reading the state, so each negative check gives
    // deferred work its chance to run.
    const auto signedOutAfterEvents = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return store->state().kind() == AuthState::Kind::SignedOut;
    };

    // Three things keep the sign-out back here: an active recording, a save in progress, and an
    // open recording window. They are removed in that order, and only the last removal lets the
    // sign-out through.
    std::optional<AppContainer::Hold> window = container.holdRecordingWindow();
    container.setRecordingActive(true);
    provider->sessionEnded();
    EXPECT_FALSE(signedOutAfterEvents()) << "signed out under a recording";
    // Stopped: the call is still being stored.
    std::optional<AppContainer::SaveToken> saving = container.beginSave();
    container.setRecordingActive(false);
    EXPECT_FALSE(signedOutAfterEvents()) << "signed out while the call was being stored";
    saving.reset();
    EXPECT_FALSE(signedOutAfterEvents()) << "signed out with the recording window open";
    EXPECT_TRUE(store->signOutPending());
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->state().kind() == AuthState::Kind::SignedOut; }, 5000));
    EXPECT_EQ(store->errorText(), AuthStore::sessionEndedText());
}

// The same under another program's lock: the notes being corrected in a call's detail cannot be
// stored before the sign-out takes the detail off the window. They are kept where the recovery
// copies go, and the next start stores them.
TEST(AuthStore, ASignInTheServiceEndsUnderALockKeepsTheNotesBeingCorrected) {
    ContainerWorld world;
    auto provider = std::make_shared<FakeProvider>();
    provider->gate.open();
    provider->restoreOutcome = [] { return kAnna; };
    ContainerDeps deps = world.deps();
    deps.makeAuthProvider = [provider]() -> std::shared_ptr<AuthProvider> { return provider; };
    auto container = std::make_unique<AppContainer>(deps);
    AuthStore* store = container->auth();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().isSignedIn(); }, 5000));
    // A fixed id for the call, which starts an hour ago and lasts half an hour.
    const QUuid id = uuid(7);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    container->repo()->createCall(Call{id, QStringLiteral("Budget"), start, start.addSecs(1800)});
    container->repo()->setEnhancedNote(id, QStringLiteral("## Budget"));
    const QString corrected = QStringLiteral("## Budget\n- [ ] richiamare Marco lunedì");

    nolari::detail::DetailPlatform platform;
    platform.copyText = [](const QString&) {};
    platform.openUrl = [](const QUrl&) {};
    platform.chooseSaveFile = [](const QString&, std::function<void(const QString&)>) {};
    platform.openSettings = [] {};
    // Edits hold through the shared registry, the one the store stores from when the sign-in ends.
    platform.unsavedEdits = &UnsavedEdits::shared();
    auto notes = std::make_unique<CallDetailViewModel>(
        id, std::make_shared<ContainerDetailServices>(container.get()), platform);
    notes->load();
    notes->startEdit();
    notes->setEditText(corrected);
    // Starting an edit and changing its text puts the view model under a hold.
    ASSERT_TRUE(UnsavedEdits::shared().holds(notes.get()));

    std::unique_ptr<DbQueue> lock = DbQueue::open(world.libraryPath());
    // A second connection takes SQLite's write lock with BEGIN IMMEDIATE, so the container cannot
    // store the corrected notes.
    lock->withoutTransaction([](Db& db) { db.executeScript("BEGIN IMMEDIATE"); });
    // The sign-out goes ahead despite the lock, and the library still has the old note afterwards.
    provider->sessionEnded();
    EXPECT_EQ(store->state().kind(), AuthState::Kind::SignedOut);
    lock->withoutTransaction([](Db& db) { db.executeScript("ROLLBACK"); });
    lock.reset();
    ASSERT_EQ(container->repo()->loadCall(id)->note->enhanced, QStringLiteral("## Budget"))
        << "stored under the lock?";

    // The window goes with the library; the next start finds the notes.
    notes.reset();
    container.reset();
    // A new container over the same world stands for the next start; it must store the kept notes.
    container = world.start();
    const auto loaded = container->repo()->loadCall(id);
    ASSERT_TRUE(loaded && loaded->note);
    EXPECT_EQ(loaded->note->enhanced.value_or(QString()).toStdString(), corrected.toStdString())
        << "the notes being corrected when the sign-in ended are lost";
}

// Without settings the stub restores nobody and signs in at once with a fixed id for each method.
// Both of its users share one non-empty name and one email, and neither has an avatar.
TEST(StubAuthProvider, SignsInAtOnceAndRestoresNobody) {
    auto stub = std::make_shared<StubAuthProvider>();
    AuthStore store(stub);
    runTask(store.restore());
    EXPECT_EQ(store.state(), AuthState::signedOut()) << "every launch starts signed out";
    runTask(store.signInApple());
    EXPECT_EQ(store.state().userId(), QStringLiteral("stub-apple"));
    runTask(store.signInGoogle());
    EXPECT_EQ(store.state().userId(), QStringLiteral("stub-google"));
    EXPECT_EQ(store.errorText(), std::nullopt);
    runTask(store.signOut());
    EXPECT_EQ(store.state(), AuthState::signedOut());

    const AuthUser apple = StubAuthProvider::appleUser();
    const AuthUser google = StubAuthProvider::googleUser();
    EXPECT_TRUE(apple.name && !apple.name->isEmpty());
    EXPECT_TRUE(apple.email && apple.email->contains(u'@'));
    EXPECT_EQ(apple.name, google.name);
    EXPECT_EQ(apple.email, google.email);
    EXPECT_EQ(apple.avatarURL, std::nullopt);
}

// The stand-alone sign-in of a build without the hosted service is kept in the settings: the
// next launch of the same profile goes straight to the library, until the user signs out.
TEST(StubAuthProvider, ALaterLaunchRestoresTheLastSignInUntilSignOut) {
    // Shared by every launch; each launch builds a new store and stub over it and restores, so
    // only what the settings keep carries over.
    auto settings = std::make_shared<MemoryDefaults>();
    const auto launch = [&] {
        auto store = std::make_unique<AuthStore>(std::make_shared<StubAuthProvider>(settings));
        runTask(store->restore());
        return store;
    };
    EXPECT_EQ(launch()->state(), AuthState::signedOut()) << "nobody has signed in yet";
    runTask(launch()->signInGoogle());
    EXPECT_EQ(launch()->state().userId(), QStringLiteral("stub-google"));
    EXPECT_EQ(launch()->state().userId(), QStringLiteral("stub-google"));
    // A later sign-in replaces the kept one, and a sign-out clears it, so the next launch finds
    // nobody.
    runTask(launch()->signInApple());
    EXPECT_EQ(launch()->state().userId(), QStringLiteral("stub-apple"));
    runTask(launch()->signOut());
    EXPECT_EQ(launch()->state(), AuthState::signedOut());
}

} // namespace
