// LiveCallController's start sequence (session, permission checks, capture) and every way a
// recording stops.
#include "Views/LiveCall/LiveCallController.h"
#include "core/Text/Error.h"

namespace nolari {

namespace {

// The capture's error text is appended after the colon.
const QString kCaptureFailed = QStringLiteral("Avvio della cattura audio fallito: ");

} // namespace

// The start sequence

void LiveCallController::begin() {
    // Repeated calls do nothing: the start sequence runs once per controller.
    if (m_begun)
        return;
    m_begun = true;
    // If the view already went, none of these are taken: viewDisappeared returns early on
    // m_disappeared and would never release them.
    if (!m_disappeared) {
        // Self-reference that keeps the controller alive until viewDisappeared hands it to
        // releaseLater.
        m_keepAlive = shared_from_this();
        m_ticker.start();
        if (m_container)
            m_windowHold = m_container->holdRecordingWindow();
    }
    // The task is not awaited; the shared_ptr argument keeps the controller alive across its
    // suspensions.
    runBegin(shared_from_this());
}

QCoro::Task<void> LiveCallController::runBegin(std::shared_ptr<LiveCallController> self) {
    try {
        const std::shared_ptr<LiveSession> session = self->m_services.session;
        const std::shared_ptr<LiveCapture> capture = self->m_services.capture;
        const std::shared_ptr<LivePermissions> permissions = self->m_services.permissions;

        QCoro::Task<void> starting = session->start(self->m_title);
        co_await std::move(starting);
        if (session->state().isError())
            co_return; // the notice shows the session's message

        // Both factories are optional; when one is missing, a null is stored.
        self->setCoach(self->m_services.makeCoach ? self->m_services.makeCoach() : nullptr);
        self->m_enhancement = self->m_services.makeEnhancement ? self->m_services.makeEnhancement() : nullptr;

        // Both checks always run, in this order.
        QCoro::Task<bool> askingMic = permissions->micAuthorized();
        const bool mic = co_await std::move(askingMic);
        QCoro::Task<bool> askingSystem = permissions->screenRecordingAuthorized();
        const bool systemAudio = co_await std::move(askingSystem);
        // The refusal message is told which of the two permissions were missing.
        if (!mic || !systemAudio) {
            session->abortStart(permissions->refusalMessage(mic, systemAudio));
            co_return;
        }
        // Here no capture has started yet, but the session has, so both are stopped under the save
        // hold.
        if (self->m_disappeared || !self->isRecording()) {
            // The window went, or a stop came, during the checks.
            self->holdSave();
            QCoro::Task<void> stoppingCapture = capture->stop();
            co_await std::move(stoppingCapture);
            QCoro::Task<void> stoppingSession = session->stop();
            co_await std::move(stoppingSession);
            self->releaseSaveWhenSettled();
            co_return;
        }

        std::optional<QString> failure;
        // This inner try turns a capture failure into an aborted start with a message. Failures
        // elsewhere reach the outer catch and are only logged.
        try {
            QCoro::Task<void> capturing = capture->start();
            co_await std::move(capturing);
        } catch (...) {
            failure = currentErrorText();
        }
        if (failure) {
            session->abortStart(kCaptureFailed + *failure);
            co_return;
        }
        if (self->m_disappeared || !self->isRecording()) {
            // Whoever ended the recording stops the session; only the capture is left to stop.
            QCoro::Task<void> stoppingCapture = capture->stop();
            co_await std::move(stoppingCapture);
            co_return;
        }
        // The start time is stamped only once the capture is running; the status and the recording
        // flag follow.
        self->m_recordingStart = self->m_services.clock.wall();
        emit self->statusChanged();
        self->setRecordingActive(true);
    } catch (...) {
        logFailure(QStringLiteral("start sequence failed: ") + currentErrorText());
    }
}

// Stopping

void LiveCallController::stop() {
    setRecordingActive(false);
    startStop(false);
}

void LiveCallController::closeAfterError() {
    // With unsaved work, a confirmation is shown instead of closing; the user answers through
    // confirmCloseAfterError or cancelCloseAfterError.
    if (m_services.session->unsavedAnywhere()) {
        m_closeConfirmationShown = true;
        emit phaseChanged();
        return;
    }
    setRecordingActive(false);
    startStop(true);
}

// Acts only while the confirmation is shown, so a stray call does nothing.
void LiveCallController::confirmCloseAfterError() {
    if (!m_closeConfirmationShown)
        return;
    m_closeConfirmationShown = false;
    emit phaseChanged();
    setRecordingActive(false);
    // The user chose to lose the call: quitting no longer needs to ask about it.
    m_saveToken.reset();
    // guardQuit is false, so no save hold is taken. The window is dismissed once capture and
    // session have stopped.
    runStop(shared_from_this(), true, false);
}

void LiveCallController::cancelCloseAfterError() {
    if (!m_closeConfirmationShown)
        return;
    m_closeConfirmationShown = false;
    emit phaseChanged();
}

void LiveCallController::retrySave() {
    if (!canRetry())
        return;
    runRetry(shared_from_this());
}

// The save hold brackets the retry and is released even when the retry throws.
QCoro::Task<void> LiveCallController::runRetry(std::shared_ptr<LiveCallController> self) {
    try {
        self->holdSave();
        const std::shared_ptr<LiveSession> session = self->m_services.session;
        QCoro::Task<void> saving = session->retrySave();
        co_await std::move(saving);
    } catch (...) {
        logFailure(QStringLiteral("retry failed: ") + currentErrorText());
    }
    self->releaseSaveWhenSettled();
}

void LiveCallController::done() {
    emit dismissRequested();
}

// Runs once. It stops only a call that is recording or enhancing, and any other state is left as
// it is. The window hold is dropped last.
void LiveCallController::viewDisappeared() {
    if (m_disappeared)
        return;
    m_disappeared = true;
    releaseLater(std::move(m_keepAlive));
    m_ticker.stop();
    setRecordingActive(false);
    const CallState::Kind kind = state().kind();
    if (kind == CallState::Kind::Recording || kind == CallState::Kind::Enhancing)
        startStop(false);
    m_windowHold.reset();
}

void LiveCallController::startStop(bool dismissAfter) {
    runStop(shared_from_this(), dismissAfter, true);
}

// The capture stops before the session. A failure in either is logged, and the hold release and
// the dismissal still happen afterwards.
QCoro::Task<void> LiveCallController::runStop(std::shared_ptr<LiveCallController> self, bool dismissAfter,
                                              bool guardQuit) {
    try {
        if (guardQuit)
            self->holdSave();
        const std::shared_ptr<LiveSession> session = self->m_services.session;
        const std::shared_ptr<LiveCapture> capture = self->m_services.capture;
        QCoro::Task<void> stoppingCapture = capture->stop();
        co_await std::move(stoppingCapture);
        QCoro::Task<void> stoppingSession = session->stop();
        co_await std::move(stoppingSession);
    } catch (...) {
        logFailure(QStringLiteral("stop failed: ") + currentErrorText());
    }
    if (guardQuit)
        self->releaseSaveWhenSettled();
    if (dismissAfter)
        emit self->dismissRequested();
}

} // namespace nolari
