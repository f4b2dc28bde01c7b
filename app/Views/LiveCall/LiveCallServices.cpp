/*
 * Forwards the recording window's interfaces to the application's objects. CallSessionLink passes
 * each session query and operation to a shared CallSession and relays its three change signals,
 * and PipelineCapture does the same for an AudioPipeline. The permission classes ask
 * PermissionGate, and LiveClock::system() binds the real clocks. Each coroutine here copies its
 * shared_ptr into a local before calling, so the awaited object stays owned by the coroutine frame
 * even if the forwarder is destroyed while the task waits.
 */
#include "Views/LiveCall/LiveCallServices.h"

#include "app/Audio/AudioPipeline.h"
#include "app/Permissions/PermissionGate.h"
#include "core/Session/CallSession.h"

namespace nolari {

CallSessionLink::CallSessionLink(std::shared_ptr<CallSession> session) : m_session(std::move(session)) {
    // The link emits nothing of its own: these relays re-emit each session signal, and the getters
    // below read the session on demand, so a view reading after a signal sees the new value.
    connect(m_session.get(), &CallSession::stateChanged, this, &LiveSession::stateChanged);
    connect(m_session.get(), &CallSession::bulletsChanged, this, &LiveSession::bulletsChanged);
    connect(m_session.get(), &CallSession::callStoredChanged, this, &LiveSession::callStoredChanged);
}

// The base default: a session that cannot retry finishes at once, which matches canRetrySave()
// returning false.
QCoro::Task<void> LiveSession::retrySave() {
    co_return;
}

CallState CallSessionLink::state() const {
    return m_session->state();
}

QString CallSessionLink::bullets() const {
    return m_session->bullets();
}

void CallSessionLink::setBullets(const QString& bullets) {
    m_session->setBullets(bullets);
}

TranscriptStore* CallSessionLink::transcript() const {
    return m_session->transcript();
}

std::optional<QUuid> CallSessionLink::currentCallID() const {
    return m_session->currentCallID();
}

NoteTemplate CallSessionLink::noteTemplate() const {
    return m_session->noteTemplate();
}

QCoro::Task<void> CallSessionLink::start(QString title) {
    // The session object stays alive for as long as the task runs.
    const std::shared_ptr<CallSession> session = m_session;
    QCoro::Task<void> starting = session->start(std::move(title));
    co_await std::move(starting);
}

// This uses the same ownership pattern as start(), with a local copy that keeps the session alive
// until the stop task ends.
QCoro::Task<void> CallSessionLink::stop() {
    const std::shared_ptr<CallSession> session = m_session;
    QCoro::Task<void> stopping = session->stop();
    co_await std::move(stopping);
}

// The store on exit is awaited through the local copy, so the session outlives this link if the
// link goes first.
QCoro::Task<void> CallSessionLink::stopForExit() {
    const std::shared_ptr<CallSession> session = m_session;
    QCoro::Task<void> storing = session->stopForExit();
    co_await std::move(storing);
}

void CallSessionLink::abortStart(QString reason) {
    m_session->abortStart(std::move(reason));
}

// This has the same pattern; whether a retry does anything is up to the session.
QCoro::Task<void> CallSessionLink::retrySave() {
    const std::shared_ptr<CallSession> session = m_session;
    QCoro::Task<void> saving = session->retrySave();
    co_await std::move(saving);
}

bool CallSessionLink::canRetrySave() const {
    return m_session->canRetrySave();
}

bool CallSessionLink::unsavedAnywhere() const {
    return m_session->unsavedAnywhere();
}

StoredSoFar CallSessionLink::storedSoFar() const {
    return m_session->storedSoFar();
}

bool CallSessionLink::callStored() const {
    return m_session->callStored();
}

QCoro::Task<void> PipelineCapture::start() {
    // The local copy keeps the pipeline alive until its start task ends, even if this capture
    // object is destroyed meanwhile.
    const std::shared_ptr<AudioPipeline> pipeline = m_pipeline;
    QCoro::Task<void> starting = pipeline->start();
    co_await std::move(starting);
}

QCoro::Task<void> PipelineCapture::stop() {
    const std::shared_ptr<AudioPipeline> pipeline = m_pipeline;
    QCoro::Task<void> stopping = pipeline->stop();
    co_await std::move(stopping);
}

void PipelineCapture::setInterruptionHandler(std::function<void(bool interrupted)> handler) {
    // The handler is moved into the pipeline's setter unchanged.
    m_pipeline->setInterruptionHandler(std::move(handler));
}

QString LivePermissions::refusalMessage(bool micAuthorized, bool screenRecordingAuthorized) {
    // The base text comes from PermissionGate's missing-permissions message.
    // SoundServerPermissions overrides it with the start-refused message, which also names an
    // unreachable sound server.
    return PermissionGate::missingPermissionsMessage(micAuthorized, screenRecordingAuthorized);
}

QString SoundServerPermissions::refusalMessage(bool micAuthorized, bool screenRecordingAuthorized) {
    return PermissionGate::startRefusedMessage(micAuthorized, screenRecordingAuthorized);
}

QCoro::Task<bool> SoundServerPermissions::micAuthorized() {
    QCoro::Task<bool> asking = PermissionGate::micAuthorized();
    // co_return co_await unwraps the gate's answer into this task's own bool.
    co_return co_await std::move(asking);
}

QCoro::Task<bool> SoundServerPermissions::screenRecordingAuthorized() {
    QCoro::Task<bool> asking = PermissionGate::screenRecordingAuthorized();
    co_return co_await std::move(asking);
}

LiveClock LiveClock::system() {
    // These are plain function pointers to the two system clocks; any other pair of functions can
    // fill the same fields.
    return LiveClock{&QDateTime::currentDateTime, &std::chrono::steady_clock::now};
}

} // namespace nolari
