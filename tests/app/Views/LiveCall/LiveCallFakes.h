#pragma once

#include "Views/LiveCall/LiveCallController.h"
#include "app/App/ContainerWorld.h"
#include "core/Coach/CoachBackend.h"
#include "core/Session/SessionFakes.h"
#include "core/Session/TranscriptStore.h"
#include "support/AnswerGate.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::test {

// A session that keeps the recording contract (start only from idle, saved or error; stop only
// while recording and turning to enhancing before it waits; abortStart only while recording)
// and counts every call, acting or not. Its waits are gates the test opens.
class ScriptedSession final : public LiveSession {
    Q_OBJECT

public:
    ScriptedSession();

    // Where start() waits before the call row exists (state idle).
    AnswerGate startGate;
    // Where stop() waits while enhancing.
    AnswerGate stopGate;
    // start() fails as a call row that cannot be written.
    bool failCreate = false;
    // stop() ends in this error instead of saved.
    std::optional<QString> stopFailure;
    // After such an error: whether retrySave() can act, and whether the call is kept nowhere.
    bool retryable = false;
    bool keptNowhere = false;
    // What the library holds of the call from the writes made as it went.
    StoredSoFar stored;
    int retryCalls = 0;

    int startCalls = 0;
    int stopCalls = 0;
    int abortCalls = 0;
    int exitStoreCalls = 0;
    // Stops and aborts that changed something.
    int savedCalls = 0;
    int deletedCalls = 0;
    QStringList titles;
    QList<CallState> states; // every state taken, in order

    CallState state() const override { return m_state; }
    QString bullets() const override { return m_bullets; }
    void setBullets(const QString& bullets) override;
    TranscriptStore* transcript() const override { return m_transcript.get(); }
    std::optional<QUuid> currentCallID() const override { return m_callID; }
    NoteTemplate noteTemplate() const override { return NoteTemplate::sales(); }
    QCoro::Task<void> start(QString title) override;
    QCoro::Task<void> stop() override;
    void abortStart(QString reason) override;
    // From a failed stop: saved, or the same error while stopFailure is still set.
    QCoro::Task<void> retrySave() override;
    bool canRetrySave() const override { return retryable && m_state.isError(); }
    bool unsavedAnywhere() const override { return keptNowhere && m_state.isError(); }
    StoredSoFar storedSoFar() const override { return stored; }
    // Stores at once (no gate), also while a stop waits at its gate.
    QCoro::Task<void> stopForExit() override;

    // Live segments as the transcription delivers them.
    void ingest(Speaker speaker, const QString& text, bool isFinal);

private:
    void setState(CallState state);

    std::unique_ptr<TranscriptStore> m_transcript;
    CallState m_state;
    QString m_bullets;
    std::optional<QUuid> m_callID;
};

// The capture: counts starts and stops, can hold its start at a gate and fail it.
class FakeCapture final : public LiveCapture {
public:
    FakeCapture() {
        startGate.open();
        stopGate.open();
    }

    AnswerGate startGate;
    // Where stop() waits, after it has taken effect.
    AnswerGate stopGate;
    std::optional<QString> startFailure;
    int startCalls = 0;
    int stopCalls = 0;
    // Capturing: started and not stopped since.
    bool running = false;

    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    void setInterruptionHandler(std::function<void(bool)> handler) override {
        m_onInterruption = std::move(handler);
    }
    // The audio stops (true) or flows again (false), told as the pipeline tells it.
    void reportInterruption(bool interrupted) {
        if (m_onInterruption)
            m_onInterruption(interrupted);
    }

private:
    bool m_stopRequested = false;
    std::function<void(bool)> m_onInterruption;
};

// The two permission checks, answered as set; each may wait at its gate.
class FakePermissions final : public LivePermissions {
public:
    FakePermissions() {
        micGate.open();
        systemGate.open();
    }

    bool mic = true;
    bool systemAudio = true;
    AnswerGate micGate;
    AnswerGate systemGate;
    QStringList asked; // "mic", "system", in the order asked

    QCoro::Task<bool> micAuthorized() override;
    QCoro::Task<bool> screenRecordingAuthorized() override;
};

// The coach's service: answers with `tips` (or fails) once its gate is open.
class FakeCoachBackend final : public CoachBackend {
public:
    FakeCoachBackend() { gate.open(); }

    struct Request {
        QString transcript;
        QString bullets;
        QStringList keyterms;
    };
    QStringList tips{QStringLiteral("Chiedi il budget."), QStringLiteral("Proponi una demo.")};
    std::optional<QString> failure;
    AnswerGate gate;
    QList<Request> requests;

    QCoro::Task<QStringList> suggest(QString transcript, QString bullets, QStringList keyterms) override;
};

// An account whose stored sign-in the service can end, as another computer signing out every
// session does.
class EndableAccount final : public AuthProvider {
public:
    QCoro::Task<std::optional<AuthUser>> restoreSession() override { co_return user(); }
    QCoro::Task<AuthUser> signInWithApple() override { co_return user(); }
    QCoro::Task<AuthUser> signInWithGoogle() override { co_return user(); }
    QCoro::Task<void> signOut() override { co_return; }
    void setSessionEndedHandler(std::function<void()> handler) override { end = std::move(handler); }

    // Ends the stored sign-in (set once the account store is built).
    std::function<void()> end;

private:
    static AuthUser user() { return AuthUser{QStringLiteral("u-1"), QStringLiteral("Giulia Neri"), {}, {}}; }
};

// Wall and monotonic time, moved by the test.
class FakeClock {
public:
    QDateTime wallNow = QDateTime(QDate(2024, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone());
    std::chrono::steady_clock::time_point monotonicNow{std::chrono::hours(1)};

    void advance(double seconds);
    // Reads this clock; it must outlive what it is given to.
    LiveClock clock();
};

// A recording over fakes and a real container on a temporary library: the controller under test
// with everything it drives.
struct LiveWorld {
    // Without `library` the container has no library (no data folder); `account`: the sign-in
    // provider, the stand-alone one when empty.
    explicit LiveWorld(bool library = true, std::shared_ptr<AuthProvider> account = nullptr);
    // Every controller made here sees its window go, as a window always tells it.
    ~LiveWorld();

    // The controller; with `anthropic` false there is neither coach nor preview backend.
    std::shared_ptr<LiveCallController> make(const QString& title = QStringLiteral("Call di prova"));
    // A controller over a real call session, with this world's capture, permissions and clock.
    std::shared_ptr<LiveCallController>
    makeOver(std::shared_ptr<CallSession> real,
             const QString& title = QStringLiteral("Call del 5 mar 2024, 14:07"));

    ContainerWorld world;
    std::unique_ptr<AppContainer> container;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    // When set, the checks make() gives the controller instead of `permissions`.
    std::shared_ptr<LivePermissions> checks;
    std::shared_ptr<FakeCoachBackend> coachBackend = std::make_shared<FakeCoachBackend>();
    std::shared_ptr<FakeEnhancement> enhancement = std::make_shared<FakeEnhancement>();
    FakeClock clock;
    bool anthropic = true;
    int coachesMade = 0;
    // Every value recordingActive took, in order.
    QList<bool> recordingActiveHistory;
    QList<std::weak_ptr<LiveCallController>> made;
};

// Lets queued work and resumed coroutines run.
void settle();

// Runs the event loop until `condition` holds, for at most 3 s; whether it held.
bool waitUntil(const std::function<bool()>& condition);

} // namespace nolari::test
