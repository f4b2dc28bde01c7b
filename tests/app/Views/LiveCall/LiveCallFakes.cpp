/*
 * Implements the fakes and helpers the live-call tests drive: a session that follows the recording
 * states, a capture, permission checks, a coach backend, a movable clock, and LiveWorld, which
 * joins them to a real container. Each fake counts its calls and parks its asynchronous work on an
 * AnswerGate, so the test decides when a suspended coroutine goes on. LiveWorld builds controllers
 * over the scripted session (make) or over a real CallSession (makeOver) and keeps weak pointers
 * to them. On teardown it tells the surviving controllers their window went, opens every gate and
 * drains events, so no coroutine stays parked.
 */
#include "LiveCallFakes.h"

#include "core/Coach/CallCoach.h"
#include "core/Text/Uuid.h"

#include <QCoreApplication>
#include <QTest>

namespace nolari::test {

// Both gates start open, so start() and stop() run straight through unless a test closes them
// first.
ScriptedSession::ScriptedSession() : m_transcript(std::make_unique<TranscriptStore>()) {
    startGate.open();
    stopGate.open();
}

// Equal text returns early, so bulletsChanged fires only on a real change and echoing the same
// text back causes no second signal.
void ScriptedSession::setBullets(const QString& bullets) {
    if (m_bullets == bullets)
        return;
    m_bullets = bullets;
    emit bulletsChanged();
}

// A state equal to the current one is neither appended to `states` nor signalled, so `states`
// never holds the same state twice in a row.
void ScriptedSession::setState(CallState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    states.append(m_state);
    emit stateChanged();
}

// The call and its title are counted even when refused. From recording or enhancing nothing
// changes; otherwise the transcript, bullets and call ID are cleared before the gate, so while a
// test holds startGate the state is unchanged and currentCallID is empty.
QCoro::Task<void> ScriptedSession::start(QString title) {
    ++startCalls;
    titles.append(title);
    if (m_state.kind() == CallState::Kind::Recording || m_state.kind() == CallState::Kind::Enhancing)
        co_return;
    m_transcript->reset();
    setBullets(QString());
    m_callID.reset();
    co_await startGate.wait();
    // A failed create ends in error with no call ID, so a later stop() does nothing.
    if (failCreate) {
        setState(CallState::error(QStringLiteral("Impossibile creare la call: disco pieno")));
        co_return;
    }
    m_callID = newUuid();
    setState(CallState::recording());
}

// Acts only while recording with a call ID, and turns to enhancing before the gate, so a test
// holding stopGate sees enhancing; after the gate it ends in stopFailure's error or in saved.
QCoro::Task<void> ScriptedSession::stop() {
    ++stopCalls;
    if (m_state.kind() != CallState::Kind::Recording || !m_callID)
        co_return;
    setState(CallState::enhancing());
    co_await stopGate.wait();
    if (stopFailure) {
        setState(CallState::error(*stopFailure));
        co_return;
    }
    ++savedCalls;
    setState(CallState::saved());
}

// No gate here: from recording or enhancing it saves at once, even while a stop() is still parked
// at stopGate.
QCoro::Task<void> ScriptedSession::stopForExit() {
    ++exitStoreCalls;
    const CallState::Kind kind = m_state.kind();
    if ((kind != CallState::Kind::Recording && kind != CallState::Kind::Enhancing) || !m_callID)
        co_return;
    ++savedCalls;
    setState(CallState::saved());
}

// Only from recording does an abort count as a deletion; it drops the call ID and ends in error
// with the given reason.
void ScriptedSession::abortStart(QString reason) {
    ++abortCalls;
    if (m_state.kind() != CallState::Kind::Recording)
        return;
    ++deletedCalls;
    m_callID.reset();
    setState(CallState::error(std::move(reason)));
}

// Passes through enhancing with no gate, so whether the retry saves depends only on stopFailure at
// the moment of the call.
QCoro::Task<void> ScriptedSession::retrySave() {
    ++retryCalls;
    if (!canRetrySave())
        co_return;
    setState(CallState::enhancing());
    if (stopFailure) {
        setState(CallState::error(*stopFailure));
        co_return;
    }
    ++savedCalls;
    setState(CallState::saved());
}

// Before a call exists the segment is filed under a null QUuid.
void ScriptedSession::ingest(Speaker speaker, const QString& text, bool isFinal) {
    m_transcript->ingest(LiveSegment{speaker, text, 0, isFinal}, m_callID.value_or(QUuid()));
}

// The stop flag is cleared before the gate; a stop() during the wait sets it again, so running
// stays false once start resumes. An injected startFailure throws before running is touched.
QCoro::Task<void> FakeCapture::start() {
    ++startCalls;
    m_stopRequested = false;
    co_await startGate.wait();
    if (startFailure)
        throw InjectedError(*startFailure);
    // A stop that came meanwhile is honoured here, as the pipeline does.
    running = !m_stopRequested;
}

// The stop takes effect before the gate: running is false at once, even while a test holds
// stopGate closed.
QCoro::Task<void> FakeCapture::stop() {
    ++stopCalls;
    m_stopRequested = true;
    running = false;
    co_await stopGate.wait();
}

// The ask is recorded before the gate, so the order of checks shows even while one is held.
QCoro::Task<bool> FakePermissions::micAuthorized() {
    asked.append(QStringLiteral("mic"));
    co_await micGate.wait();
    co_return mic;
}

QCoro::Task<bool> FakePermissions::screenRecordingAuthorized() {
    asked.append(QStringLiteral("system"));
    co_await systemGate.wait();
    co_return systemAudio;
}

// The request is recorded before the gate, and `failure` and `tips` are read only after it opens,
// so a failure set while waiting still applies.
QCoro::Task<QStringList> FakeCoachBackend::suggest(QString transcript, QString bullets,
                                                   QStringList keyterms) {
    requests.append(Request{transcript, bullets, keyterms});
    co_await gate.wait();
    if (failure)
        throw InjectedError(*failure);
    const QStringList answer = tips;
    co_return answer;
}

// Both clocks move together: the monotonic one by the exact duration, the wall one by whole
// milliseconds, e.g. 1.5 s gives 1500 ms and 0.0004 s gives none.
void FakeClock::advance(double seconds) {
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    monotonicNow += step;
    wallNow = wallNow.addMSecs(qint64(seconds * 1000));
}

// Both lambdas capture `this`, so this FakeClock must outlive every controller given the
// LiveClock.
LiveClock FakeClock::clock() {
    return LiveClock{[this] { return wallNow; }, [this] { return monotonicNow; }};
}

// The connection is made after the container starts and appends each new value of recordingActive.
LiveWorld::LiveWorld(bool library, std::shared_ptr<AuthProvider> account) {
    world.hasDataDirectory = library;
    world.authProvider = std::move(account);
    container = world.start();
    QObject::connect(container.get(), &AppContainer::recordingActiveChanged, container.get(),
                     [this] { recordingActiveHistory.append(container->recordingActive()); });
}

// Order matters: controllers hear their window went first, then closed gates open so parked
// coroutines resume, settle lets them finish, and the deferred deletions they queued run before
// the fakes go.
LiveWorld::~LiveWorld() {
    for (const auto& weak : made)
        if (const std::shared_ptr<LiveCallController> controller = weak.lock())
            controller->viewDisappeared();
    for (AnswerGate* gate :
         {&session->startGate, &session->stopGate, &capture->startGate, &capture->stopGate,
          &permissions->micGate, &permissions->systemGate, &coachBackend->gate, &enhancement->gate})
        if (!gate->isOpen())
            gate->open();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Permissions come from `checks` when it is set. The factories read `anthropic` when the
// controller calls them, not here; coachesMade counts each coach actually built.
std::shared_ptr<LiveCallController> LiveWorld::make(const QString& title) {
    LiveCallController::Services services;
    services.session = session;
    services.capture = capture;
    services.permissions = checks ? checks : permissions;
    services.makeCoach = [this]() -> std::shared_ptr<CallCoach> {
        if (!anthropic)
            return nullptr;
        ++coachesMade;
        return std::make_shared<CallCoach>(coachBackend, [this] { return clock.wallNow; });
    };
    services.makeEnhancement = [this]() -> std::shared_ptr<EnhancementBackend> {
        return anthropic ? enhancement : nullptr;
    };
    services.clock = clock.clock();
    auto controller = LiveCallController::create(container.get(), std::move(services), title);
    made.append(controller);
    return controller;
}

// The real session is wrapped in a CallSessionLink; no coach or enhancement factory is set, and
// the fake `permissions` is used even when `checks` is set.
std::shared_ptr<LiveCallController> LiveWorld::makeOver(std::shared_ptr<CallSession> real,
                                                        const QString& title) {
    LiveCallController::Services services;
    services.session = std::make_shared<CallSessionLink>(std::move(real));
    services.capture = capture;
    services.permissions = permissions;
    services.clock = clock.clock();
    auto controller = LiveCallController::create(container.get(), std::move(services), title);
    made.append(controller);
    return controller;
}

bool waitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 3000);
}

// Five passes let queued events that queue more work, such as a resumed coroutine posting the next
// step, run a few links deep.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace nolari::test
