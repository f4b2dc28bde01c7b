// LiveCallController on the way out: the question asked before quitting, and the stores made
// of every recording window's call as the process ends.
#include "Views/LiveCall/LiveCallController.h"
#include "Views/LiveCall/LiveCallKeptText.h"
#include "core/Text/Error.h"

#include <QEventLoop>
#include <vector>

namespace nolari {

// Registry of controllers that quitQuestion, storeRunningCallsForExit and anyNotesOnlyInMemory
// walk; as a function-local static it is built on first use and holds raw pointers, so it owns
// none of them.
QSet<LiveCallController*>& LiveCallController::liveControllers() {
    static QSet<LiveCallController*> controllers;
    return controllers;
}

// A recording in progress takes precedence. Otherwise the first controller whose session reports
// unsaved work supplies the numbers for the body, and with none found the "being saved" text is
// returned.
LiveCallController::QuitQuestion LiveCallController::quitQuestion(bool recordingActive) {
    if (recordingActive)
        return {QStringLiteral("Una call è in corso"),
                QStringLiteral("Se esci ora, la registrazione si interrompe: call, appunti e trascrizione "
                               "vengono conservati, ma le note non verranno scritte.")};
    std::optional<StoredSoFar> unsaved;
    // Stops at the first unsaved session, and QSet order is unspecified, so with several unsaved
    // calls which one gets described is not fixed.
    for (LiveCallController* controller : std::as_const(liveControllers())) {
        if (controller->m_services.session->unsavedAnywhere()) {
            unsaved = controller->m_services.session->storedSoFar();
            break;
        }
    }
    if (unsaved)
        return {
            QStringLiteral("Una call non è stata salvata"),
            QStringLiteral("Uscendo, Nolari prova un'ultima volta a salvarla o a conservarne una copia. ") +
                keptSentence(*unsaved) + QStringLiteral(" Se non ci riesce, ") + lostClause(*unsaved)};
    return {
        QStringLiteral("Una call si sta salvando"),
        QStringLiteral("La registrazione è già interrotta e Nolari sta salvando la call. Se esci ora, "
                       "call, appunti e trascrizione vengono conservati, ma le note non verranno scritte.")};
}

QCoro::Task<void> LiveCallController::storeRunningCallsForExit() {
    // Strong references are taken before any await, so each controller stays alive while it is
    // stored and the set is never iterated across a suspension. Controllers not owned by a
    // shared_ptr fail the lock and are skipped.
    std::vector<std::shared_ptr<LiveCallController>> controllers;
    for (LiveCallController* controller : std::as_const(liveControllers())) {
        if (std::shared_ptr<LiveCallController> held = controller->weak_from_this().lock())
            controllers.push_back(std::move(held));
    }
    // Calls are stored one after another, never concurrently.
    for (const std::shared_ptr<LiveCallController>& controller : controllers) {
        QCoro::Task<void> storing = runStoreForExit(controller);
        co_await std::move(storing);
    }
}

// Runs the asynchronous store to completion from synchronous code by spinning a nested event loop.
void LiveCallController::storeRunningCallsNow() {
    QEventLoop loop;
    bool stored = false;
    // The loop and the flag are passed as parameters, which the coroutine frame keeps, rather than
    // captured by the lambda.
    auto storing = [](QEventLoop* loop, bool* stored) -> QCoro::Task<void> {
        QCoro::Task<void> all = storeRunningCallsForExit();
        co_await std::move(all);
        *stored = true;
        loop->quit();
    };
    QCoro::Task<void> task = storing(&loop, &stored);
    // If the task finished without suspending, quit() already ran before exec(). QEventLoop::exec
    // ignores a quit() made earlier, so without this flag the loop would never return.
    if (!stored)
        loop.exec();
}

bool LiveCallController::holdsNotesOnlyInMemory() const {
    const LiveSession& session = *m_services.session;
    // True when the call reached storage but the latest notes did not.
    return session.callStored() && !session.storedSoFar().notesStored;
}

bool LiveCallController::anyNotesOnlyInMemory() {
    for (LiveCallController* controller : std::as_const(liveControllers())) {
        if (controller->holdsNotesOnlyInMemory())
            return true;
    }
    return false;
}

QCoro::Task<void> LiveCallController::runStoreForExit(std::shared_ptr<LiveCallController> self) {
    // Only recording or enhancing calls, a failed save that can be retried, or notes held only in
    // memory need work here. Every other controller returns without taking the save hold.
    const CallState::Kind kind = self->state().kind();
    // A call held only in memory after a failed save is tried once more too, and rough notes typed
    // after the call was stored are stored.
    const bool unsaved = kind == CallState::Kind::Error && self->m_services.session->canRetrySave();
    if (kind != CallState::Kind::Recording && kind != CallState::Kind::Enhancing && !unsaved &&
        !self->holdsNotesOnlyInMemory())
        co_return;
    try {
        self->setRecordingActive(false);
        self->holdSave();
        const std::shared_ptr<LiveSession> session = self->m_services.session;
        const std::shared_ptr<LiveCapture> capture = self->m_services.capture;
        // The capture is stopped before the session, so the session's store runs with no more
        // audio arriving.
        QCoro::Task<void> stoppingCapture = capture->stop();
        co_await std::move(stoppingCapture);
        QCoro::Task<void> storing = session->stopForExit();
        co_await std::move(storing);
    } catch (...) {
        logFailure(QStringLiteral("store before exit failed: ") + currentErrorText());
    }
    // Runs after a failure too, so the hold taken above is always given back.
    self->releaseSaveWhenSettled();
}

} // namespace nolari
