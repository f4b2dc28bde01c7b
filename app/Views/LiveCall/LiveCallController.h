#pragma once

#include "Views/LiveCall/LiveCallServices.h"
#include "Views/LiveCall/TranscriptLength.h"
#include "app/App/AppContainer.h"
#include "core/Coach/ProactiveTrigger.h"
#include "core/Models/Speaker.h"
#include "core/Notes/RealtimeNoteTrigger.h"
#include "core/Session/CallState.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

class CallCoach;
class EnhancementBackend;

// The behaviour of the recording window of one call, without any user interface: the start
// sequence (session, permission checks, capture), every way a recording stops, the two timed
// triggers (proactive coach and live notes preview) on a one-second tick, the coach request, the
// binding of the notes editor to the session's rough notes, and what the window shows in each
// phase.
//
// Lifetime: the controller is held by std::shared_ptr, and every task it starts holds it (and
// through it the session, the capture, the coach and the preview backend), so a stop under way
// completes and saves the call after the window and its host have let go. It never touches the
// window; the window observes its properties. Main thread only.
//
// Contract with the host (the library window opens one recording window per active call):
//   1. `auto controller = LiveCallController::create(container, activeCall, pendingTitle);`
//      The title is formed here, once: the pending title (a meeting's), or "Call del " and the
//      short date of now. It is the header's title and the title stored with the call.
//   2. Create the QML `LiveCallWindow` with the initial property
//      `controller: controller.get()` (the controller keeps C++ ownership), set its
//      `transientParent` to the main window, and show it. The window starts the recording on its
//      first show and calls viewDisappeared() exactly once when it closes or is destroyed.
//   3. On the window's `finished()` signal: destroy the window (deleteLater), drop the shared_ptr
//      and run the library's own step after a call (select the newest call). From begin() until
//      viewDisappeared() the controller also keeps itself alive, so the order of the two does not
//      matter.
//   "Apri Impostazioni" opens the application's settings window (the opener can be replaced with
//   setSettingsOpener()).
//
// The definitions, by part: LiveCallController.cpp (construction, what the window shows, the
// triggers and the coach), LiveCallControllerStartStop.cpp (the start sequence and every stop),
// LiveCallControllerListening.cpp (the pill, the empty transcript and the notices) and
// LiveCallControllerExit.cpp (the question before quitting and the stores on the way out).
class LiveCallController : public QObject, public std::enable_shared_from_this<LiveCallController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made per active call by LiveCallController::create()")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(Content content READ content NOTIFY phaseChanged)
    Q_PROPERTY(bool canDismiss READ canDismiss NOTIFY phaseChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY phaseChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY phaseChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY phaseChanged)
    Q_PROPERTY(bool closeConfirmationShown READ closeConfirmationShown NOTIFY phaseChanged)
    Q_PROPERTY(QString closeConfirmationText READ closeConfirmationText NOTIFY phaseChanged)
    Q_PROPERTY(QUuid callID READ callIDOrNull NOTIFY phaseChanged)
    Q_PROPERTY(QString callIDText READ callIDText NOTIFY phaseChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY phaseChanged)
    // While recording: the capture lost its audio (sound server or device gone) and waits for it.
    Q_PROPERTY(bool audioInterrupted READ audioInterrupted NOTIFY audioInterruptedChanged)
    Q_PROPERTY(QDateTime recordingStart READ recordingStartOrInvalid NOTIFY statusChanged)
    // Whether the call is listened to (the pill's word), and what the empty transcript says.
    Q_PROPERTY(Listening listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(QString listeningText READ listeningText NOTIFY listeningChanged)
    // When listening stopped: the pill's time stands there. Invalid while listening.
    Q_PROPERTY(QDateTime listeningStoppedAt READ listeningStoppedAt NOTIFY listeningChanged)
    Q_PROPERTY(QString waitingTitle READ waitingTitle NOTIFY listeningChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY listeningChanged)
    Q_PROPERTY(QString bullets READ bullets WRITE setBullets NOTIFY bulletsChanged)
    // The recording has started: the notes editor takes the keyboard, so that what the user
    // types goes into the rough notes (the start clears them, so not before).
    Q_PROPERTY(bool notesTakeKeyboard READ notesTakeKeyboard NOTIFY phaseChanged)
    // The final segments as a list model (QObject for QML, which has no type for the model).
    Q_PROPERTY(QObject* finals READ finalsObject CONSTANT)
    Q_PROPERTY(bool transcriptEmpty READ transcriptEmpty NOTIFY transcriptChanged)
    Q_PROPERTY(bool hasInterim READ hasInterim NOTIFY interimChanged)
    Q_PROPERTY(QString interimText READ interimText NOTIFY interimChanged)
    Q_PROPERTY(QString interimSpeakerLabel READ interimSpeakerLabel NOTIFY interimChanged)
    Q_PROPERTY(bool interimIsMe READ interimIsMe NOTIFY interimChanged)
    Q_PROPERTY(CoachView coachView READ coachView NOTIFY coachChanged)
    Q_PROPERTY(QStringList coachTips READ coachTips NOTIFY coachChanged)
    Q_PROPERTY(QString coachFailure READ coachFailure NOTIFY coachChanged)
    Q_PROPERTY(QDateTime coachLastAt READ coachLastAt NOTIFY coachChanged)
    Q_PROPERTY(QString coachLastAtText READ coachLastAtText NOTIFY coachChanged)
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY previewChanged)
    Q_PROPERTY(QString previewNotes READ previewNotes NOTIFY previewNotesChanged)
    Q_PROPERTY(bool previewRunning READ previewRunning NOTIFY previewChanged)
    // What the window tells about each speaker's transcription (empty: nothing to tell); when
    // both speakers have the same notice it is told once, without a speaker.
    Q_PROPERTY(QString meLinkNotice READ meLinkNotice NOTIFY linkNoticeChanged)
    Q_PROPERTY(QString remoteLinkNotice READ remoteLinkNotice NOTIFY linkNoticeChanged)
    Q_PROPERTY(bool meLinkRefused READ meLinkRefused NOTIFY linkNoticeChanged)
    Q_PROPERTY(bool remoteLinkRefused READ remoteLinkRefused NOTIFY linkNoticeChanged)
    Q_PROPERTY(bool linkNoticeShared READ linkNoticeShared NOTIFY linkNoticeChanged)
    // The service ended the account's sign-in during the call (empty: nothing to tell).
    Q_PROPERTY(QString accountNotice READ accountNotice NOTIFY accountNoticeChanged)

public:
    // What the window shows.
    enum class Content {
        RecordingScreen,  // idle, recording, enhancing
        NotesReadyScreen, // saved, with the call's identifier and a library
        SavedNotice,      // saved otherwise: "Nota salvata"
        ErrorNotice       // error: "Qualcosa è andato storto" with the message
    };
    Q_ENUM(Content)

    // The status control at the right of the header.
    enum class Status {
        StatusStarting,  // spinner and "Avvio…" (before capture runs)
        StatusRunning,   // the elapsed-time pill from recordingStart
        StatusEnhancing, // "Sto scrivendo le note…", no button
    };
    Q_ENUM(Status)

    // What the recording hears: the pill says "In ascolto" only while it is true.
    enum class Listening {
        ListeningOn,                        // listening (also whenever the call is not recording)
        ListeningAudioInterrupted,          // the capture lost its audio and waits for it
        ListeningTranscriptionStopped,      // the transcription of both speakers was refused for good
        ListeningTranscriptionReconnecting, // neither speaker is transcribed: their connections are
                                            // being restored (told as the notices tell it)
        ListeningTranscriptionPaused,       // neither is: they wait for a place at the relay (or one
                                            // of them was refused)
    };
    Q_ENUM(Listening)

    // The coach column.
    enum class CoachView {
        CoachAbsent, // no coach (no Anthropic configuration, or not built yet): the no-key notice
        CoachIdle,
        CoachLoading,
        CoachReady,
        CoachFailed
    };
    Q_ENUM(CoachView)

    // The values the two triggers are evaluated with.
    static constexpr double coachQuietSeconds = 4.0;
    static constexpr double previewMinIntervalSeconds = 45.0;
    static constexpr qsizetype previewMinNewChars = 400;
    static constexpr int tickMs = 1000;
    // How long a speaker may be without a connection before the window says so.
    static constexpr double linkNoticeSeconds = 4.0;
    // The notice of a speaker whose connection is being restored.
    static QString reconnectingNotice();

    // What the controller drives; create() builds the application's from the container and the
    // active call, tests pass fakes.
    struct Services {
        std::shared_ptr<LiveSession> session;
        std::shared_ptr<LiveCapture> capture;
        std::shared_ptr<LivePermissions> permissions;
        // Each gives nothing without an Anthropic configuration; asked once the call row exists.
        std::function<std::shared_ptr<CallCoach>()> makeCoach;
        std::function<std::shared_ptr<EnhancementBackend>()> makeEnhancement;
        LiveClock clock;
    };

    // The recording of `call`, titled `pendingTitle` or, when there is none, with the default
    // title of now; "Apri Impostazioni" opens the shell's settings window.
    static std::shared_ptr<LiveCallController> create(AppContainer* container, const ActiveCall& call,
                                                      const std::optional<QString>& pendingTitle);
    static std::shared_ptr<LiveCallController> create(AppContainer* container, Services services,
                                                      QString title);
    ~LiveCallController() override;

    // Lets go of `controller` once the event loop has run the deferred deletions posted before
    // this call: a window deleted later by its host goes first, so none of its bindings sees the
    // controller vanish.
    static void releaseLater(std::shared_ptr<LiveCallController> controller);

    // "Call del " followed by the short date of `at`.
    static QString defaultTitle(const QDateTime& at);

    const QString& title() const { return m_title; }
    CallState state() const;
    Content content() const;
    bool canDismiss() const;
    QString errorMessage() const;
    // The error notice's text: the message, and after a failed save whether a copy was kept.
    QString noticeMessage() const;
    // "Riprova" beside "Chiudi": a save that failed at the stop can be tried again.
    bool canRetry() const;
    // "Chiudi" asked first, because the call is stored nowhere.
    bool closeConfirmationShown() const { return m_closeConfirmationShown; }
    // That question's text: what the library already holds of the call, and what closing loses.
    QString closeConfirmationText() const;

    // The question asked before quitting while a call must be kept: its title and text.
    struct QuitQuestion {
        QString title;
        QString text;
        bool operator==(const QuitQuestion&) const = default;
    };
    // While a call records (`recordingActive`) the warning about the recording; else, for the
    // recording windows, a save that failed with the call stored nowhere, or a stop still saving.
    static QuitQuestion quitQuestion(bool recordingActive);
    std::optional<QUuid> callID() const;
    QUuid callIDOrNull() const { return callID().value_or(QUuid()); }
    // The call's identifier as canonical text; empty without one.
    QString callIDText() const;
    Status status() const;
    bool stopEnabled() const;
    bool audioInterrupted() const;
    Listening listening() const { return m_listening; }
    // "In ascolto", "Audio interrotto", "Trascrizione ferma", "Trascrizione interrotta" or
    // "Trascrizione in pausa".
    QString listeningText() const;
    QDateTime listeningStoppedAt() const { return m_listeningStoppedAt.value_or(QDateTime()); }
    // The empty transcript's headline and line under it.
    QString waitingTitle() const;
    QString waitingText() const;
    const std::optional<QDateTime>& recordingStart() const { return m_recordingStart; }
    QDateTime recordingStartOrInvalid() const { return m_recordingStart.value_or(QDateTime()); }
    QString bullets() const;
    void setBullets(const QString& bullets);
    bool notesTakeKeyboard() const { return isRecording(); }
    QAbstractListModel* finals() const;
    QObject* finalsObject() const { return finals(); }
    bool transcriptEmpty() const;
    bool hasInterim() const;
    QString interimText() const;
    QString interimSpeakerLabel() const;
    bool interimIsMe() const;
    CoachView coachView() const;
    QStringList coachTips() const;
    QString coachFailure() const;
    QDateTime coachLastAt() const;
    // The time of the last answer ("14:07"); empty before the first.
    QString coachLastAtText() const;
    CallCoach* coach() const { return m_coach.get(); }
    bool previewShown() const;
    QString previewNotes() const { return m_previewNotes.value_or(QString()); }
    const std::optional<QString>& preview() const { return m_previewNotes; }
    bool previewRunning() const { return m_previewRunning; }
    const std::optional<Speaker>& lastFinalSpeaker() const { return m_lastFinalSpeaker; }
    // The notice about one speaker's transcription while recording: the reason of a refusal, or
    // of a wait (the relay's socket limit), at once; or reconnectingNotice() once the speaker has
    // been without a connection for linkNoticeSeconds; empty otherwise.
    QString linkNotice(Speaker speaker) const { return m_linkNotices[static_cast<size_t>(speaker)].text; }
    bool linkRefused(Speaker speaker) const { return m_linkNotices[static_cast<size_t>(speaker)].refused; }
    QString meLinkNotice() const { return linkNotice(Speaker::me); }
    QString remoteLinkNotice() const { return linkNotice(Speaker::remote); }
    bool meLinkRefused() const { return linkRefused(Speaker::me); }
    bool remoteLinkRefused() const { return linkRefused(Speaker::remote); }
    bool linkNoticeShared() const;
    // While the service has ended the account's sign-in and this window keeps it (the account
    // signs out once the window has closed): that the recording goes on and is saved, and, when
    // the call goes through the relay, what the account no longer gives.
    QString accountNotice() const;
    LiveSession& session() const { return *m_services.session; }

    // What "Apri Impostazioni" runs.
    void setSettingsOpener(std::function<void()> opener) { m_settingsOpener = std::move(opener); }
    // What "Apri Impostazioni" runs in the windows of the application's calls (the composition
    // opens its one settings window; nothing until it is set).
    static void setDefaultSettingsOpener(std::function<void()> opener);

    // The start sequence, run once when the window is first shown; later calls do nothing.
    Q_INVOKABLE void begin();
    // "Interrompi": clears recordingActive, then stops capture and the session.
    Q_INVOKABLE void stop();
    // "Chiudi" on the error notice: the stop action, then the window is dismissed. While the
    // call is stored nowhere it asks first (closeConfirmationShown).
    Q_INVOKABLE void closeAfterError();
    // The answers to that question: close and lose the call, or stay.
    Q_INVOKABLE void confirmCloseAfterError();
    Q_INVOKABLE void cancelCloseAfterError();
    // "Riprova" on the error notice after a failed save.
    Q_INVOKABLE void retrySave();
    // "Fatto" on the saved notice and on the notes-ready screen: dismisses the window.
    Q_INVOKABLE void done();
    // "Cosa rispondo?", "Riprova" and Ctrl+Invio.
    Q_INVOKABLE void askCoach();
    Q_INVOKABLE void openSettings();
    // The window has gone (for any reason); the first call acts, later ones do nothing.
    Q_INVOKABLE void viewDisappeared();
    bool hasDisappeared() const { return m_disappeared; }

    // One evaluation of both triggers (the one-second timer calls it).
    void tick();

    // The process is about to end (a signal, the session's end, "Esci comunque", a plain quit,
    // shutdown or sleep): every recording window's call that records, is being stopped or failed
    // to save is stored now (or kept in the recovery file), with its transcript and rough notes and
    // without the notes generation, and rough notes typed after a call was stored are stored.
    // Completes when all are stored.
    static QCoro::Task<void> storeRunningCallsForExit();
    // The same, returning once they are stored; the event loop runs meanwhile.
    static void storeRunningCallsNow();
    // Whether a recording window's call is stored but rough notes typed since (while the notes
    // were written) are not yet: a quit that asks nothing stores them first.
    static bool anyNotesOnlyInMemory();

signals:
    void phaseChanged();
    void statusChanged();
    void audioInterruptedChanged();
    void listeningChanged();
    void bulletsChanged();
    void transcriptChanged();
    void interimChanged();
    void coachChanged();
    void previewChanged();
    // A new preview arrived (previewChanged too).
    void previewNotesChanged();
    void linkNoticeChanged();
    void accountNoticeChanged();
    // The window should close now (programmatic: always allowed).
    void dismissRequested();

private:
    LiveCallController(AppContainer* container, Services services, QString title);

    static void logFailure(const QString& what);
    // Every controller alive, for the stores made on the way out.
    static QSet<LiveCallController*>& liveControllers();

    static QCoro::Task<void> runBegin(std::shared_ptr<LiveCallController> self);
    // Stops capture, then the session; with `dismissAfter` asks the window to close afterwards.
    // With `guardQuit` quitting asks until the session has stored the call.
    static QCoro::Task<void> runStop(std::shared_ptr<LiveCallController> self, bool dismissAfter,
                                     bool guardQuit);
    static QCoro::Task<void> runCoach(std::shared_ptr<LiveCallController> self);
    static QCoro::Task<void> runRetry(std::shared_ptr<LiveCallController> self);
    static QCoro::Task<void> runStoreForExit(std::shared_ptr<LiveCallController> self);
    static QCoro::Task<void> runPreview(std::shared_ptr<LiveCallController> self,
                                        std::shared_ptr<EnhancementBackend> backend, QString bullets,
                                        QString transcript, NoteTemplate noteTemplate);

    bool isRecording() const;
    // The call is stored, the rough notes typed since are not.
    bool holdsNotesOnlyInMemory() const;
    void startStop(bool dismissAfter);
    void setRecordingActive(bool active);
    void holdSave();
    void releaseSaveWhenSettled();
    void onStateChanged();
    void setCaptureInterrupted(bool interrupted);
    void onFinalsChanged();
    void checkProactiveCoach();
    void checkRealtimeNotes();
    void setCoach(std::shared_ptr<CallCoach> coach);
    void setPreviewRunning(bool running);
    void updateLinkNotices();
    void updateListening();
    // The wall time of a moment on the monotonic clock.
    QDateTime wallAt(std::chrono::steady_clock::time_point at) const;

    const QPointer<AppContainer> m_container;
    const Services m_services;
    const QString m_title;
    std::function<void()> m_settingsOpener;
    static std::function<void()>& defaultSettingsOpener();

    // Held from begin() until viewDisappeared(): the window's controller outlives the window.
    std::shared_ptr<LiveCallController> m_keepAlive;
    bool m_begun = false;
    bool m_disappeared = false;
    std::optional<QDateTime> m_recordingStart;
    bool m_captureInterrupted = false;
    Listening m_listening = Listening::ListeningOn;
    std::optional<QDateTime> m_listeningStoppedAt;
    std::shared_ptr<CallCoach> m_coach;
    std::shared_ptr<EnhancementBackend> m_enhancement;
    // The quit guard's count, held from the start of a stop until the session has saved.
    std::optional<AppContainer::SaveToken> m_saveToken;
    // Held from begin() until viewDisappeared(): an ended sign-in signs out after the window.
    std::optional<AppContainer::Hold> m_windowHold;
    bool m_closeConfirmationShown = false;

    QTimer m_ticker;
    ProactiveTrigger m_proactive;
    qsizetype m_finalsCount = 0;
    std::optional<Speaker> m_lastFinalSpeaker;
    std::optional<ProactiveTrigger::Clock::time_point> m_lastFinalAt;
    std::optional<ProactiveTrigger::Clock::time_point> m_lastFiredFinalAt;
    RealtimeNoteTrigger m_realtimeTrigger;
    std::optional<QString> m_previewNotes;
    bool m_previewRunning = false;
    std::optional<RealtimeNoteTrigger::Clock::time_point> m_previewLastRunAt;
    qsizetype m_previewCharsAtLastRun = 0;
    TranscriptLength m_transcriptLength;

    struct LinkNotice {
        QString text;
        bool refused = false;
        bool waiting = false; // for a place at the relay
        bool operator==(const LinkNotice&) const = default;
    };
    std::array<LinkNotice, 2> m_linkNotices;
    // Since when each speaker has been without a connection (refused included), while recording.
    std::array<std::optional<std::chrono::steady_clock::time_point>, 2> m_linkDownSince;
};

} // namespace nolari
