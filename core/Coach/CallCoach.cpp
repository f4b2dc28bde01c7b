/*
 * Runs live coach requests. suggest returns at once while loading. Otherwise it cuts the recent
 * transcript window, publishes loading, awaits the shared backend, then publishes ready or failed.
 * Only a request that did not throw records its time through the injected clock. State and time
 * change only through setters that emit on a real change.
 */
#include "core/Coach/CallCoach.h"

#include "core/Coach/TranscriptWindow.h"
#include "core/Session/TranscriptStore.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"

#include <QPointer>

namespace nolari {

CallCoach::CallCoach(std::shared_ptr<CoachBackend> backend, Now now, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_now(std::move(now)) {}

QCoro::Task<void> CallCoach::suggest(const TranscriptStore& transcript, QString bullets,
                                     QStringList keyterms) {
    return suggest(transcript.finals(), std::move(bullets), std::move(keyterms));
}

QCoro::Task<void> CallCoach::suggest(QList<TranscriptSegment> finals, QString bullets, QStringList keyterms) {
    // Everything up to the first co_await runs within the call, so two requests started in the
    // same tick cannot both pass this check.
    if (m_state.kind() == CoachState::Kind::Loading)
        co_return;
    // At most the last 40 final segments within 4000 characters, per windowTurns and windowChars.
    const QString window = TranscriptWindow::recent(finals, windowTurns, windowChars);
    setState(CoachState::loading());

    QPointer<CallCoach> self(this);
    const std::shared_ptr<CoachBackend> backend = m_backend; // outlives this object if need be
    QStringList tips;
    std::optional<QString> failure;
    try {
        tips = co_await backend->suggest(window, bullets, keyterms);
    } catch (...) {
        failure = currentErrorText();
    }
    // If the coach was destroyed during the await, nothing is touched.
    if (!self)
        co_return;
    if (failure) {
        setState(CoachState::failed(*failure));
        co_return;
    }
    // An empty list is shown as a failure but still counts as an answer, so lastAt is set. The
    // exception path returns before that.
    if (tips.isEmpty())
        setState(CoachState::failed(QStringLiteral("Nessuno spunto — riprova tra qualche battuta.")));
    else
        setState(CoachState::ready(tips));
    setLastAt(m_now());
}

// Equal states emit nothing, so a repeated failure with the same text sends no signal.
void CallCoach::setState(CoachState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void CallCoach::setLastAt(QDateTime at) {
    if (m_lastAt == at)
        return;
    m_lastAt = std::move(at);
    emit lastAtChanged();
}

} // namespace nolari
