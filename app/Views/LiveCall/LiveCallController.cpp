/*
 * Builds the controller for one active call and turns its session, transcript, coach and preview
 * backend into what the recording window shows. create() assembles the Services and wraps each
 * controller in a std::shared_ptr, which shared_from_this() in the triggers depends on. The
 * constructor connects the session, transcript and container signals to the controller's own
 * notifications. A one-second tick then re-evaluates the link notices, the proactive coach trigger
 * and the live notes trigger. runCoach and runPreview are coroutines that hold a shared_ptr to the
 * controller, so a request under way finishes even after the window and host have dropped theirs.
 */
#include "Views/LiveCall/LiveCallController.h"

#include "Views/LiveCall/LiveCallKeptText.h"
#include "app/Design/DateText.h"
#include "core/Coach/CallCoach.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Session/CallSession.h"
#include "core/Session/TranscriptStore.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Uuid.h"

#include <QQmlEngine>

namespace nolari {

namespace {

// Holds a controller until the event loop deletes it.
class DeferredRelease final : public QObject {
public:
    // The only reference this object carries; deleting it through deleteLater drops the controller
    // at that point of the event loop.
    std::shared_ptr<LiveCallController> held;
};

} // namespace

// A function-local static, so the one process-wide opener exists on first use and is empty until
// setDefaultSettingsOpener() fills it.
std::function<void()>& LiveCallController::defaultSettingsOpener() {
    static std::function<void()> opener;
    return opener;
}

void LiveCallController::setDefaultSettingsOpener(std::function<void()> opener) {
    defaultSettingsOpener() = std::move(opener);
}

void LiveCallController::logFailure(const QString& what) {
    logLine(QStringLiteral("[Nolari] LiveCallController: ") + what);
}

// The coach and enhancement factories capture a QPointer to the container: once the container is
// gone they return nullptr instead of touching it.
std::shared_ptr<LiveCallController> LiveCallController::create(AppContainer* container,
                                                               const ActiveCall& call,
                                                               const std::optional<QString>& pendingTitle) {
    Services services;
    services.session = std::make_shared<CallSessionLink>(call.session);
    services.capture = std::make_shared<PipelineCapture>(call.pipeline);
    services.permissions = std::make_shared<SoundServerPermissions>();
    const QPointer<AppContainer> owner(container);
    services.makeCoach = [owner]() -> std::shared_ptr<CallCoach> {
        return owner ? std::shared_ptr<CallCoach>(owner->makeCoach()) : nullptr;
    };
    services.makeEnhancement = [owner]() -> std::shared_ptr<EnhancementBackend> {
        return owner ? owner->makeEnhancement() : nullptr;
    };
    services.clock = LiveClock::system();
    // The title is fixed here, once; an empty pending title is still used as given, since only its
    // absence picks the default.
    QString title = pendingTitle ? *pendingTitle : defaultTitle(services.clock.wall());
    auto controller = create(container, std::move(services), std::move(title));
    // The lambda reads the default opener at click time, not now, so an opener set after this
    // controller was created still applies; while it is empty the click does nothing.
    controller->setSettingsOpener([] {
        if (const std::function<void()>& opener = defaultSettingsOpener())
            opener();
    });
    return controller;
}

// The constructor is private, so std::make_shared cannot reach it; building through new here
// ensures every controller is owned by a shared_ptr before any shared_from_this() call.
std::shared_ptr<LiveCallController> LiveCallController::create(AppContainer* container, Services services,
                                                               QString title) {
    return std::shared_ptr<LiveCallController>(
        new LiveCallController(container, std::move(services), std::move(title)));
}

LiveCallController::LiveCallController(AppContainer* container, Services services, QString title)
    : m_container(container), m_services(std::move(services)), m_title(std::move(title)) {
    // Registration in the set of live controllers is what lets the exit stores find this call; the
    // destructor removes it.
    liveControllers().insert(this);
    // Handed to QML as a property; its life is the shared_ptrs' business, never the engine's.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);

    LiveSession* session = m_services.session.get();
    connect(session, &LiveSession::stateChanged, this, &LiveCallController::onStateChanged);
    connect(session, &LiveSession::bulletsChanged, this, &LiveCallController::bulletsChanged);
    connect(session, &LiveSession::callStoredChanged, this, &LiveCallController::releaseSaveWhenSettled);
    TranscriptStore* transcript = session->transcript();
    // Seeded with the segments already present, so onFinalsChanged does not take an earlier final
    // as the last speaker's new one.
    m_finalsCount = transcript->finals().size();
    connect(transcript, &TranscriptStore::finalsChanged, this, &LiveCallController::onFinalsChanged);
    // An interim segment also makes the transcript non-empty, so both notifications go out.
    connect(transcript, &TranscriptStore::interimChanged, this, [this] {
        emit interimChanged();
        emit transcriptChanged();
    });
    connect(transcript, &TranscriptStore::linkChanged, this, &LiveCallController::updateLinkNotices);
    // A null container (as with fake services) leaves the realtime-notes and sign-out connections
    // out; every later use checks m_container too.
    if (m_container) {
        connect(m_container, &AppContainer::realtimeNotesChanged, this, &LiveCallController::previewChanged);
        connect(m_container->auth(), &AuthStore::signOutPendingChanged, this,
                &LiveCallController::accountNoticeChanged);
    }

    // The capture can call its handler after the controller is destroyed; the QPointer turns such
    // a call into nothing.
    const QPointer<LiveCallController> guard(this);
    m_services.capture->setInterruptionHandler([guard](bool interrupted) {
        if (guard)
            guard->setCaptureInterrupted(interrupted);
    });

    // Only configured here; tick() runs once the timer is started.
    m_ticker.setInterval(tickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &LiveCallController::tick);
}

LiveCallController::~LiveCallController() {
    liveControllers().remove(this);
}

// DeferredRelease has no parent, and deleteLater queues it behind deletions posted earlier, so a
// window deleted later by its host goes before the last reference. A null controller posts
// nothing.
void LiveCallController::releaseLater(std::shared_ptr<LiveCallController> controller) {
    if (!controller)
        return;
    auto* release = new DeferredRelease;
    release->held = std::move(controller);
    release->deleteLater();
}

QString LiveCallController::defaultTitle(const QDateTime& at) {
    return QStringLiteral("Call del ") + nolariShort(at);
}

// State and what the window shows

CallState LiveCallController::state() const {
    return m_services.session->state();
}

bool LiveCallController::isRecording() const {
    return state().kind() == CallState::Kind::Recording;
}

// The trailing return covers a kind value outside the enumerators, falling back to the recording
// screen.
LiveCallController::Content LiveCallController::content() const {
    switch (state().kind()) {
    case CallState::Kind::Idle:
    case CallState::Kind::Recording:
    case CallState::Kind::Enhancing:
        return Content::RecordingScreen;
    case CallState::Kind::Saved:
        // The notes-ready screen needs all three: a call identifier, a live container and a
        // repository; missing any one shows the plain saved notice.
        return callID() && m_container && m_container->repo() ? Content::NotesReadyScreen
                                                              : Content::SavedNotice;
    case CallState::Kind::Error:
        return Content::ErrorNotice;
    }
    return Content::RecordingScreen;
}

// Recording and enhancing can never be dismissed; a call left unsaved anywhere is kept open until
// "Chiudi" and its confirmation.
bool LiveCallController::canDismiss() const {
    const CallState::Kind kind = state().kind();
    // A call stored nowhere is closed only through "Chiudi", which asks first.
    return kind != CallState::Kind::Recording && kind != CallState::Kind::Enhancing &&
           !m_services.session->unsavedAnywhere();
}

QString LiveCallController::errorMessage() const {
    return state().message();
}

// Three texts: the bare message when no retry is possible, the no-copy advice when the call is
// stored nowhere, otherwise the note that a copy waits for the next start.
QString LiveCallController::noticeMessage() const {
    if (!canRetry())
        return errorMessage();
    if (m_services.session->unsavedAnywhere())
        return errorMessage() + QStringLiteral("\n\nNon è stato possibile conservarne una copia completa. "
                                               "Libera spazio o attendi, poi premi Riprova.");
    return errorMessage() + QStringLiteral("\n\nUna copia della call è stata conservata e sarà aggiunta "
                                           "alla libreria al prossimo avvio.");
}

QString LiveCallController::closeConfirmationText() const {
    const StoredSoFar stored = m_services.session->storedSoFar();
    return keptSentence(stored) + QStringLiteral(" Se chiudi ora, ") + lostClause(stored);
}

bool LiveCallController::canRetry() const {
    return state().isError() && m_services.session->canRetrySave();
}

std::optional<QUuid> LiveCallController::callID() const {
    return m_services.session->currentCallID();
}

QString LiveCallController::callIDText() const {
    const std::optional<QUuid> id = callID();
    return id ? uuidText(*id) : QString();
}

// Enhancing wins over everything; otherwise the pill runs only once m_recordingStart holds a time.
LiveCallController::Status LiveCallController::status() const {
    if (state().kind() == CallState::Kind::Enhancing)
        return Status::StatusEnhancing;
    return m_recordingStart ? Status::StatusRunning : Status::StatusStarting;
}

bool LiveCallController::stopEnabled() const {
    return isRecording();
}

QString LiveCallController::bullets() const {
    return m_services.session->bullets();
}

void LiveCallController::setBullets(const QString& bullets) {
    m_services.session->setBullets(bullets);
}

QAbstractListModel* LiveCallController::finals() const {
    return m_services.session->transcript()->finalsModel();
}

// Empty only when there are no finals and no interim; a lone interim segment counts as content.
bool LiveCallController::transcriptEmpty() const {
    const TranscriptStore* transcript = m_services.session->transcript();
    return transcript->finals().isEmpty() && !transcript->interim();
}

bool LiveCallController::hasInterim() const {
    return m_services.session->transcript()->interim().has_value();
}

QString LiveCallController::interimText() const {
    const auto& interim = m_services.session->transcript()->interim();
    return interim ? interim->text : QString();
}

QString LiveCallController::interimSpeakerLabel() const {
    const auto& interim = m_services.session->transcript()->interim();
    return interim ? displayName(interim->speaker) : QString();
}

bool LiveCallController::interimIsMe() const {
    const auto& interim = m_services.session->transcript()->interim();
    return interim && interim->speaker == Speaker::me;
}

LiveCallController::CoachView LiveCallController::coachView() const {
    // No coach yet (none made, or no configuration) shows the absent view whatever the session's
    // state.
    if (!m_coach)
        return CoachView::CoachAbsent;
    switch (m_coach->state().kind()) {
    case CoachState::Kind::Idle:
        return CoachView::CoachIdle;
    case CoachState::Kind::Loading:
        return CoachView::CoachLoading;
    case CoachState::Kind::Ready:
        return CoachView::CoachReady;
    case CoachState::Kind::Failed:
        return CoachView::CoachFailed;
    }
    return CoachView::CoachIdle;
}

QStringList LiveCallController::coachTips() const {
    return m_coach ? m_coach->state().tips() : QStringList();
}

QString LiveCallController::coachFailure() const {
    return m_coach ? m_coach->state().text() : QString();
}

QDateTime LiveCallController::coachLastAt() const {
    return m_coach ? m_coach->lastAtOrInvalid() : QDateTime();
}

QString LiveCallController::coachLastAtText() const {
    // lastAt() gives an optional; without an answer the text stays empty rather than formatting an
    // invalid time.
    const std::optional<QDateTime> at = m_coach ? m_coach->lastAt() : std::nullopt;
    return at ? nolariTime(*at) : QString();
}

bool LiveCallController::previewShown() const {
    // Shown only after a first preview has arrived and while the realtime notes setting is on; the
    // setting's change re-emits previewChanged for this.
    return m_previewNotes.has_value() && m_container && m_container->realtimeNotes();
}

void LiveCallController::setRecordingActive(bool active) {
    if (m_container)
        m_container->setRecordingActive(active);
}

void LiveCallController::holdSave() {
    // Idempotent: a token already held is kept, so repeated stops take the quit guard once.
    if (!m_saveToken && m_container)
        m_saveToken = m_container->beginSave();
}

// Drops the quit guard once the call is settled. While recording or enhancing the guard stays
// until the session reports the call stored, and in every state while it is unsaved anywhere. For
// example, Enhancing with callStored() true and a stored copy releases it; Error with
// unsavedAnywhere() true keeps it.
void LiveCallController::releaseSaveWhenSettled() {
    // Quitting asks until the call's end, rough notes and transcript are stored (the enhanced
    // notes can be made again from them), and while a failed save left the call nowhere.
    const CallState::Kind kind = state().kind();
    const bool saving = (kind == CallState::Kind::Recording || kind == CallState::Kind::Enhancing) &&
                        !m_services.session->callStored();
    if (!saving && !m_services.session->unsavedAnywhere())
        m_saveToken.reset();
}

void LiveCallController::onStateChanged() {
    // The save guard is settled before the notices and the listening state are recomputed and
    // before any property signal reaches the window.
    releaseSaveWhenSettled();
    updateLinkNotices();
    updateListening();
    emit phaseChanged();
    emit statusChanged();
    emit audioInterruptedChanged();
}

bool LiveCallController::audioInterrupted() const {
    return m_captureInterrupted && isRecording();
}

void LiveCallController::setCaptureInterrupted(bool interrupted) {
    // Repeated reports of the same condition are ignored, so each transition logs one line and
    // emits one signal.
    if (m_captureInterrupted == interrupted)
        return;
    m_captureInterrupted = interrupted;
    logLine(interrupted ? QStringLiteral("[Nolari] LiveCallController: audio interrupted")
                        : QStringLiteral("[Nolari] LiveCallController: audio flows again"));
    updateListening();
    emit audioInterruptedChanged();
}

// The triggers

void LiveCallController::onFinalsChanged() {
    const QList<TranscriptSegment>& finals = m_services.session->transcript()->finals();
    // Only a change in the number of finals moves the last speaker and its time; a change that
    // leaves the count alone keeps the quiet period running. Either way transcriptChanged goes
    // out.
    if (finals.size() != m_finalsCount) {
        m_finalsCount = finals.size();
        if (!finals.isEmpty()) {
            m_lastFinalSpeaker = finals.last().speaker;
            m_lastFinalAt = m_services.clock.monotonic();
        }
    }
    emit transcriptChanged();
}

void LiveCallController::tick() {
    updateLinkNotices();
    checkProactiveCoach();
    checkRealtimeNotes();
}

void LiveCallController::checkProactiveCoach() {
    // Runs only while recording with a coach. The trigger gets the time of the final it last fired
    // on, so it can tell a final it has already answered.
    if (!m_coach || !isRecording())
        return;
    const bool loading = m_coach->state().kind() == CoachState::Kind::Loading;
    const bool enabled = m_container && m_container->proactiveCoach();
    if (!m_proactive.shouldFire(enabled, loading, m_lastFinalSpeaker, m_lastFinalAt,
                                m_services.clock.monotonic(), coachQuietSeconds, m_lastFiredFinalAt))
        return;
    m_lastFiredFinalAt = m_lastFinalAt;
    runCoach(shared_from_this());
}

void LiveCallController::askCoach() {
    if (!m_coach)
        return;
    runCoach(shared_from_this());
}

// The coach is copied into a local shared_ptr, so a setCoach() during the request does not destroy
// the coach being awaited. Failures are logged and never leave the coroutine.
QCoro::Task<void> LiveCallController::runCoach(std::shared_ptr<LiveCallController> self) {
    try {
        const std::shared_ptr<CallCoach> coach = self->m_coach;
        const std::shared_ptr<LiveSession> session = self->m_services.session;
        // The notes and key terms as they are when the request goes out.
        const QStringList keyterms = self->m_container ? self->m_container->keyterms() : QStringList();
        QCoro::Task<void> asking = coach->suggest(*session->transcript(), session->bullets(), keyterms);
        co_await std::move(asking);
    } catch (...) {
        logFailure(QStringLiteral("coach request failed: ") + currentErrorText());
    }
}

void LiveCallController::checkRealtimeNotes() {
    // Needs a backend and a recording. The running flag, the run time and the transcript's
    // character count are recorded before the request, so the next ticks see a run in progress.
    // The notes, transcript and template sent are a snapshot taken now.
    if (!m_enhancement || !isRecording())
        return;
    const TranscriptStore* transcript = m_services.session->transcript();
    const qsizetype chars = m_transcriptLength.of(transcript->finals());
    const bool enabled = m_container && m_container->realtimeNotes();
    if (!m_realtimeTrigger.shouldRun(enabled, m_previewRunning, m_previewLastRunAt,
                                     m_services.clock.monotonic(), previewMinIntervalSeconds, chars,
                                     m_previewCharsAtLastRun, previewMinNewChars))
        return;
    setPreviewRunning(true);
    m_previewLastRunAt = m_services.clock.monotonic();
    m_previewCharsAtLastRun = chars;
    runPreview(shared_from_this(), m_enhancement, m_services.session->bullets(), transcript->plainText(),
               m_services.session->noteTemplate());
}

QCoro::Task<void> LiveCallController::runPreview(std::shared_ptr<LiveCallController> self,
                                                 std::shared_ptr<EnhancementBackend> backend, QString bullets,
                                                 QString transcript, NoteTemplate noteTemplate) {
    std::optional<QString> notes;
    try {
        QCoro::Task<QString> asking = backend->enhance(bullets, transcript, noteTemplate);
        notes = co_await std::move(asking);
    } catch (...) {
        // A failed preview leaves the previous one in place.
        logFailure(QStringLiteral("notes preview failed"));
    }
    // Only a successful answer replaces the preview; on failure the running flag is still cleared
    // just below.
    if (notes) {
        self->m_previewNotes = *notes;
        emit self->previewNotesChanged();
        emit self->previewChanged();
    }
    self->setPreviewRunning(false);
}

void LiveCallController::setPreviewRunning(bool running) {
    if (m_previewRunning == running)
        return;
    m_previewRunning = running;
    emit previewChanged();
}

void LiveCallController::setCoach(std::shared_ptr<CallCoach> coach) {
    // Every connection from the old coach to this controller is cut first, so a replaced coach can
    // no longer emit coachChanged here; the signal is emitted even when the same coach is set
    // again.
    if (m_coach)
        disconnect(m_coach.get(), nullptr, this, nullptr);
    m_coach = std::move(coach);
    if (m_coach) {
        connect(m_coach.get(), &CallCoach::stateChanged, this, &LiveCallController::coachChanged);
        connect(m_coach.get(), &CallCoach::lastAtChanged, this, &LiveCallController::coachChanged);
    }
    emit coachChanged();
}

void LiveCallController::openSettings() {
    if (m_settingsOpener)
        m_settingsOpener();
}

} // namespace nolari
