// A process recording one call, as the application does, on the SQLite library given as its first
// argument: a call session whose writes run on a thread and a connection of their own, over a
// transcription service that has already sent two final segments (and sends one more when it is
// closed) and rough notes typed by the user. Prints "recording" and the call's identifier once all
// of that is in the session. A SIGTERM, SIGINT or SIGHUP then stores the call as the application
// does before it ends; the exit status is 0 when the call was stored, 5 when it was not.
//
// With a second argument, the recovery folder: the library's connections then wait for a lock as
// long as it is held, so that a test holding one sees what the way out does without that wait.
#include "core/Notes/EnhancementBackend.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Session/CallSession.h"
#include "core/Session/RecordingWriter.h"
#include "core/Transcription/LiveSegmentStream.h"
#include "core/Transcription/TranscriptionBackend.h"
#include "platform/desktop/TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <memory>

using namespace nolari;

namespace {

class ScriptedTranscription final : public TranscriptionBackend {
public:
    std::shared_ptr<LiveSegmentStream> stream() override {
        m_stream = LiveSegmentStream::create();
        return m_stream;
    }
    void send(const QByteArray&, Speaker) override {}
    void finish() override {
        // The service's last words arrive after the close message, then it ends the stream.
        m_stream->push(LiveSegment{Speaker::remote, QStringLiteral("Ci sentiamo venerdì."), 9000, true});
        m_stream->finish();
    }
    void push(Speaker speaker, const QString& text, qint64 startMs) {
        m_stream->push(LiveSegment{speaker, text, startMs, true});
    }

private:
    std::shared_ptr<LiveSegmentStream> m_stream;
};

// The notes must not be generated on the way out: asking for them ends the process with 6.
class RefusingEnhancement final : public EnhancementBackend {
public:
    QCoro::Task<QString> enhance(QString, QString, NoteTemplate) override {
        std::fputs("enhance\n", stderr);
        std::_Exit(6);
        co_return QString();
    }
};

QCoro::Task<void> storeAndQuit(CallSession* session) {
    QCoro::Task<void> storing = session->stopForExit();
    co_await std::move(storing);
    QCoreApplication::exit(session->state().kind() == CallState::Kind::Saved ? 0 : 5);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2)
        return 2;
    const QString library = app.arguments().at(1);
    const bool waitsForLocks = app.arguments().size() > 2;
    const int busyTimeoutMs = waitsForLocks ? 3600 * 1000 : DbQueue::defaultBusyTimeoutMs;
    const auto open = [library, busyTimeoutMs] {
        return std::make_shared<CallRepository>(DbQueue::open(library, busyTimeoutMs));
    };
    std::shared_ptr<CallStore> repo = open();
    CallSessionOptions options;
    options.writer = RecordingWriter::onOwnThread(open);
    if (waitsForLocks)
        options.recoveryFolder = app.arguments().at(2);
    auto transcription = std::make_shared<ScriptedTranscription>();
    CallSession session(
        repo, transcription, std::make_shared<RefusingEnhancement>(), nullptr,
        [] { return QDateTime::currentDateTimeUtc(); }, NoteTemplate::general(), {QStringLiteral("Anna")},
        options);

    TerminationSignals* termination = TerminationSignals::install();
    if (!termination)
        return 3;
    bool ending = false;
    QObject::connect(termination, &TerminationSignals::received, &app, [&](int) {
        if (std::exchange(ending, true))
            return;
        storeAndQuit(&session);
    });

    session.start(QStringLiteral("Call di prova"));
    while (session.state().kind() == CallState::Kind::Idle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (session.state().kind() != CallState::Kind::Recording)
        return 4;
    transcription->push(Speaker::me, QStringLiteral("Il preventivo è pronto."), 1000);
    transcription->push(Speaker::remote, QStringLiteral("Perfetto, lo guardo."), 4000);
    session.setBullets(QStringLiteral("- preventivo\n- consegna a marzo"));
    while (session.transcript()->finals().size() < 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("recording %s\n", qPrintable(session.currentCallID()->toString(QUuid::WithoutBraces)));
    std::fflush(stdout);
    return app.exec();
}
