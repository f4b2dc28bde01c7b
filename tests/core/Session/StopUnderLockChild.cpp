// A recording in a process of its own whose library another process locks, for the test that
// kills it after "Interrompi": it records through the application's kind of writer (a thread and
// a connection of its own), waits until the test holds the lock, then stores segments and rough
// notes (which wait for the lock) and stops. It tells on standard output:
//   "started <call id>"          the call row is written; it then reads one line ("locked");
//   "write <kinds>"              a write begins, with the kinds queued then, the beginning one
//                                first ("progress,progress,complete");
//   "wait"                       the write begun last waits for the lock;
//   "stopping"                   "Interrompi" is pressed;
//   "kept <state>"               the stop has returned ("saved" or the error message);
// and then waits to be killed.
//
// Usage: locked_stop_child <library file> <recovery folder> <busy timeout in ms>
#include "SessionFakes.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/DbQueue.h"
#include "core/Session/CallSession.h"
#include "core/Session/RecordingWriter.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

const char* kindName(RecordingWriter::Kind kind) {
    switch (kind) {
    case RecordingWriter::Kind::progress:
        return "progress";
    case RecordingWriter::Kind::once:
        return "once";
    case RecordingWriter::Kind::complete:
        return "complete";
    }
    return "?";
}

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString library = QString::fromLocal8Bit(argv[1]);
    const int busyMs = QByteArray(argv[3]).toInt();
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(library));
    auto lockWaits = std::make_shared<std::atomic<int>>(0);

    CallSessionOptions options;
    options.recoveryFolder = QString::fromLocal8Bit(argv[2]);
    options.notesSaveDelayMs = 0;
    options.log = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    options.writer = RecordingWriter::onOwnThread(
        [library, busyMs, lockWaits] {
            auto own = std::make_shared<CallRepository>(DbQueue::open(library, busyMs));
            own->dbQueue().setOnLockWait([lockWaits] {
                ++*lockWaits;
                say("wait");
            });
            return own;
        },
        [](const std::vector<RecordingWriter::Kind>& queued) {
            QByteArray kinds;
            for (const RecordingWriter::Kind kind : queued)
                kinds += (kinds.isEmpty() ? "" : ",") + QByteArray(kindName(kind));
            say("write " + kinds);
        });
    auto transcription = std::make_shared<FakeTranscription>();
    transcription->endOnFinish = true;
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    const QDateTime end(QDate(2026, 3, 1), QTime(9, 42, 10, 250), Qt::UTC);
    CallSession session(repo, transcription, std::make_shared<FakeEnhancement>(), nullptr,
                        SteppingClock({start, end}).clock(), NoteTemplate::general(), QStringList{}, options);
    runTask(session.start(QStringLiteral("Call sotto blocco")));
    if (session.state() != CallState::recording())
        return 3;
    say("started " + session.currentCallID()->toString(QUuid::WithoutBraces).toLatin1());

    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    // Said and typed while the library is locked: each write waits for the lock.
    constexpr int finals = 12;
    for (int i = 0; i < finals; ++i)
        transcription->push(i % 2 ? Speaker::me : Speaker::remote, QStringLiteral("frase %1").arg(i + 1),
                            1000 * i, true);
    session.setBullets(QStringLiteral("- budget 30k\n- decidere entro venerdì"));
    if (!QTest::qWaitFor(
            [&] { return session.transcript()->finals().size() == finals && lockWaits->load() > 0; }, 60000))
        return 5;

    say("stopping");
    runTask(session.stop(), std::chrono::minutes(10));
    say("kept " +
        (session.state() == CallState::saved() ? QStringLiteral("saved") : session.state().message())
            .toUtf8());
    return app.exec();
}
