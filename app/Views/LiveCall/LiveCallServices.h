#pragma once

#include "core/Notes/NoteTemplate.h"
#include "core/Session/CallState.h"
#include "core/Session/StoredSoFar.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

class AudioPipeline;
class CallSession;
class TranscriptStore;

// What the recording window drives of one call's session: the state it shows, the rough notes
// bound to its editor, the live transcript, and the three operations of a recording's life.
// Main thread only. The application's implementation is CallSessionLink over a CallSession.
class LiveSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual CallState state() const = 0;
    virtual QString bullets() const = 0;
    virtual void setBullets(const QString& bullets) = 0;
    // The same store for the session's life.
    virtual TranscriptStore* transcript() const = 0;
    virtual std::optional<QUuid> currentCallID() const = 0;
    virtual NoteTemplate noteTemplate() const = 0;

    // Writes the call row and begins collecting the transcript; nothing while recording or
    // enhancing. Never fails: a failure becomes the error state.
    virtual QCoro::Task<void> start(QString title) = 0;
    // Closes the transcription, saves, asks for the notes; acts only while recording.
    virtual QCoro::Task<void> stop() = 0;
    // Deletes the call just written (kept, with them, when rough notes were typed) and shows
    // `reason`; acts only while recording.
    virtual void abortStart(QString reason) = 0;
    // The process is ending: stores the call, transcript and rough notes without the notes; while
    // a stop runs, returns once that stop has stored the call. Acts only while recording or
    // enhancing.
    virtual QCoro::Task<void> stopForExit() = 0;

    // After a save that failed at the stop: saves again and goes on as the stop would; nothing
    // otherwise. A session that cannot retry does nothing.
    virtual QCoro::Task<void> retrySave();
    virtual bool canRetrySave() const { return false; }
    // The last save failed and no recovery file holds the call: it is only in memory.
    virtual bool unsavedAnywhere() const { return false; }
    // The call's end, rough notes and transcript are in the library.
    virtual bool callStored() const { return false; }
    // What the library holds from the writes made as the call went.
    virtual StoredSoFar storedSoFar() const { return {}; }

signals:
    void stateChanged();
    void bulletsChanged();
    void callStoredChanged();
};

// A LiveSession over the call session the container built.
class CallSessionLink final : public LiveSession {
    Q_OBJECT

public:
    explicit CallSessionLink(std::shared_ptr<CallSession> session);

    CallState state() const override;
    QString bullets() const override;
    void setBullets(const QString& bullets) override;
    TranscriptStore* transcript() const override;
    std::optional<QUuid> currentCallID() const override;
    NoteTemplate noteTemplate() const override;
    QCoro::Task<void> start(QString title) override;
    QCoro::Task<void> stop() override;
    void abortStart(QString reason) override;
    QCoro::Task<void> retrySave() override;
    bool canRetrySave() const override;
    bool unsavedAnywhere() const override;
    bool callStored() const override;
    StoredSoFar storedSoFar() const override;
    QCoro::Task<void> stopForExit() override;

private:
    const std::shared_ptr<CallSession> m_session;
};

// The audio capture of one call, as the recording window starts and stops it.
class LiveCapture {
public:
    virtual ~LiveCapture() = default;
    // Microphone, then system audio; raises the capture's error. A stop() that arrives while it
    // runs is honoured when it returns.
    virtual QCoro::Task<void> start() = 0;
    // The capture stop sequence: microphone, then system audio. Safe to repeat.
    virtual QCoro::Task<void> stop() = 0;
    // Where the capture tells, on the main thread, that its audio is interrupted (true) and that
    // it flows again (false).
    virtual void setInterruptionHandler(std::function<void(bool interrupted)> handler) = 0;
};

// The capture over the call's audio pipeline.
class PipelineCapture final : public LiveCapture {
public:
    explicit PipelineCapture(std::shared_ptr<AudioPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    void setInterruptionHandler(std::function<void(bool interrupted)> handler) override;

private:
    const std::shared_ptr<AudioPipeline> m_pipeline;
};

// The two checks made before capture starts; neither fails.
class LivePermissions {
public:
    virtual ~LivePermissions() = default;
    virtual QCoro::Task<bool> micAuthorized() = 0;
    virtual QCoro::Task<bool> screenRecordingAuthorized() = 0;
    // Why the recording cannot start after those answers (one of them false): the missing
    // permissions.
    virtual QString refusalMessage(bool micAuthorized, bool screenRecordingAuthorized);
};

// The checks against the sound server (microphone and system audio); a server they could not
// reach is named as the cause.
class SoundServerPermissions final : public LivePermissions {
public:
    QCoro::Task<bool> micAuthorized() override;
    QCoro::Task<bool> screenRecordingAuthorized() override;
    QString refusalMessage(bool micAuthorized, bool screenRecordingAuthorized) override;
};

// The recording window's clocks: the wall clock for what is shown and stored (the start of the
// elapsed-time pill, the default title), and a monotonic clock for the two timed triggers.
struct LiveClock {
    std::function<QDateTime()> wall;
    std::function<std::chrono::steady_clock::time_point()> monotonic;

    static LiveClock system();
};

} // namespace nolari
