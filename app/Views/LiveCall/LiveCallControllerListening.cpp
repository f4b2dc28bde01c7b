// LiveCallController's word on what the recording hears: the pill and the empty transcript, the
// notices about each speaker's transcription and about the account.
#include "Views/LiveCall/LiveCallController.h"
#include "core/Session/TranscriptStore.h"

namespace nolari {

namespace {

const QString kReconnecting = QStringLiteral("Trascrizione interrotta, riconnessione in corso…");
const QString kAccountEnded =
    QStringLiteral("Account disconnesso (forse da un altro computer): la registrazione continua e la call "
                   "sarà salvata quando interrompi. Dopo potrai accedere di nuovo.");
const QString kAccountEndedViaRelay =
    QStringLiteral("Account disconnesso (forse da un altro computer): la registrazione continua e la call "
                   "sarà salvata quando interrompi, ma senza account le note non verranno scritte e la "
                   "trascrizione non riprende se la connessione cade.");

} // namespace

QString LiveCallController::reconnectingNotice() {
    return kReconnecting;
}

// What the pill and the empty transcript say

QString LiveCallController::listeningText() const {
    switch (m_listening) {
    case Listening::ListeningOn:
        break;
    case Listening::ListeningAudioInterrupted:
        return QStringLiteral("Audio interrotto");
    case Listening::ListeningTranscriptionStopped:
        return QStringLiteral("Trascrizione ferma");
    case Listening::ListeningTranscriptionReconnecting:
        return QStringLiteral("Trascrizione interrotta");
    case Listening::ListeningTranscriptionPaused:
        return QStringLiteral("Trascrizione in pausa");
    }
    return QStringLiteral("In ascolto");
}

QString LiveCallController::waitingTitle() const {
    return m_listening == Listening::ListeningOn ? QStringLiteral("In ascolto…") : listeningText();
}

QString LiveCallController::waitingText() const {
    switch (m_listening) {
    case Listening::ListeningOn:
        break;
    case Listening::ListeningAudioInterrupted:
        return QStringLiteral("La trascrizione riprende appena l'audio torna disponibile.");
    case Listening::ListeningTranscriptionStopped:
        return QStringLiteral("Gli appunti che scrivi restano e vengono salvati con la call.");
    case Listening::ListeningTranscriptionReconnecting:
        return QStringLiteral("La trascrizione riprende appena la connessione torna.");
    case Listening::ListeningTranscriptionPaused:
        return QStringLiteral("La trascrizione riprende da sola appena si libera un posto.");
    }
    return QStringLiteral("La trascrizione apparirà qui mentre parlate.");
}

void LiveCallController::updateListening() {
    // Neither speaker is transcribed once both are told about (the notices strip tells a lost
    // connection after a few seconds, a refusal or a wait for a place at once).
    const auto told = [this](size_t index) { return !m_linkNotices[index].text.isEmpty(); };
    const auto notComing = [this](size_t index) {
        return m_linkNotices[index].refused || m_linkNotices[index].waiting;
    };
    const bool noneTranscribed = isRecording() && told(0) && told(1);
    // A refusal does not mend when the audio comes back: it is told first; lost audio comes next,
    // since without it there is nothing to transcribe.
    Listening listening = Listening::ListeningOn;
    if (noneTranscribed && m_linkNotices[0].refused && m_linkNotices[1].refused)
        listening = Listening::ListeningTranscriptionStopped;
    else if (audioInterrupted())
        listening = Listening::ListeningAudioInterrupted;
    else if (noneTranscribed)
        listening = notComing(0) && notComing(1) ? Listening::ListeningTranscriptionPaused
                                                 : Listening::ListeningTranscriptionReconnecting;
    if (listening == m_listening)
        return;
    if (listening == Listening::ListeningOn) {
        m_listeningStoppedAt.reset();
    } else if (!m_listeningStoppedAt) {
        // The transcription stopped when the second speaker lost its connection.
        m_listeningStoppedAt =
            listening == Listening::ListeningAudioInterrupted || !m_linkDownSince[0] || !m_linkDownSince[1]
                ? m_services.clock.wall()
                : wallAt(std::max(*m_linkDownSince[0], *m_linkDownSince[1]));
    }
    m_listening = listening;
    emit listeningChanged();
}

QDateTime LiveCallController::wallAt(std::chrono::steady_clock::time_point at) const {
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock.monotonic() - at);
    return m_services.clock.wall().addMSecs(-ago.count());
}

QString LiveCallController::accountNotice() const {
    if (!m_container || !m_container->auth()->signOutPending())
        return QString();
    return m_container->effectiveApiMode() == AppContainer::ApiMode::Proxy ? kAccountEndedViaRelay
                                                                           : kAccountEnded;
}

// The transcription's connections

bool LiveCallController::linkNoticeShared() const {
    return !m_linkNotices[0].text.isEmpty() && m_linkNotices[0] == m_linkNotices[1];
}

void LiveCallController::updateLinkNotices() {
    const TranscriptStore* transcript = m_services.session->transcript();
    const auto now = m_services.clock.monotonic();
    std::array<LinkNotice, 2> notices;
    for (Speaker speaker : {Speaker::me, Speaker::remote}) {
        const auto index = static_cast<size_t>(speaker);
        const LinkChange& link = transcript->link(speaker);
        if (!isRecording() || link.status == LinkStatus::open) {
            m_linkDownSince[index].reset();
            continue;
        }
        if (!m_linkDownSince[index])
            m_linkDownSince[index] = now;
        if (link.status == LinkStatus::refused) {
            notices[index] = {link.reason, true};
            continue;
        }
        // Waiting with a reason (the relay's socket limit): told at once.
        if (!link.reason.isEmpty()) {
            notices[index] = {link.reason, false, true};
            continue;
        }
        if (std::chrono::duration<double>(now - *m_linkDownSince[index]).count() >= linkNoticeSeconds)
            notices[index] = {kReconnecting, false};
    }
    if (notices == m_linkNotices)
        return;
    m_linkNotices = notices;
    updateListening();
    emit linkNoticeChanged();
}

} // namespace nolari
