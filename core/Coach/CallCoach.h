#pragma once

#include "core/Coach/CoachBackend.h"
#include "core/Coach/CoachState.h"
#include "core/Models/Note.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

class TranscriptStore;

// The live coach of one call window: asks the backend for tips about the latest part of the
// conversation and publishes the outcome. Main thread only.
class CallCoach : public QObject {
    Q_OBJECT
    Q_PROPERTY(nolari::CoachState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastAt READ lastAtOrInvalid NOTIFY lastAtChanged)

public:
    using Now = std::function<QDateTime()>;

    // The transcript window sent with each request.
    static constexpr int windowTurns = 40;
    static constexpr int windowChars = 4000;

    explicit CallCoach(std::shared_ptr<CoachBackend> backend, Now now = &QDateTime::currentDateTimeUtc,
                       QObject* parent = nullptr);

    const CoachState& state() const { return m_state; }
    // When the last answer arrived (an answer without tips included); nothing before the first.
    std::optional<QDateTime> lastAt() const { return m_lastAt; }
    QDateTime lastAtOrInvalid() const { return m_lastAt.value_or(QDateTime()); }

    // Asks for tips about the newest final segments. Does nothing while a request is under way.
    // Never fails: a failure becomes the failed state with the error's text. The request keeps
    // running if the coach goes away, and then changes nothing.
    QCoro::Task<void> suggest(QList<TranscriptSegment> finals, QString bullets, QStringList keyterms);
    // The same, reading the final segments of the live transcript.
    QCoro::Task<void> suggest(const TranscriptStore& transcript, QString bullets, QStringList keyterms);

signals:
    void stateChanged();
    void lastAtChanged();

private:
    void setState(CoachState state);
    void setLastAt(QDateTime at);

    const std::shared_ptr<CoachBackend> m_backend;
    const Now m_now;
    CoachState m_state;
    std::optional<QDateTime> m_lastAt;
};

} // namespace nolari
