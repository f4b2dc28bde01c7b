// A recording in a process of its own, for the tests that kill it: it records a call through the
// real library store with a scripted transcription, types rough notes, prints "ready" once all
// of it has been stored as the recording goes, and then keeps recording until it is killed.
//
// Usage: recording_child <library file>
#include "SessionFakes.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace nolari;
using namespace nolari::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto repo = std::shared_ptr<CallRepository>(CallRepository::onDisk(QString::fromLocal8Bit(argv[1])));
    auto transcription = std::make_shared<FakeTranscription>();
    CallSessionOptions options;
    options.notesSaveDelayMs = 50;
    options.log = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    CallSession session(
        repo, transcription, std::make_shared<FakeEnhancement>(), nullptr,
        [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC); }, NoteTemplate::general(),
        QStringList{}, options);
    QCoro::Task<void> starting = session.start(QStringLiteral("Call interrotta"));
    const QUuid id = *session.currentCallID();
    transcription->push(Speaker::remote, QStringLiteral("Buongiorno, partiamo dal budget"), 1200, true);
    transcription->push(Speaker::me, QStringLiteral("Sì, abbiamo trentamila euro"), 4700, true);
    transcription->push(Speaker::me, QStringLiteral("e poi"), 6100, false);
    session.setBullets(QStringLiteral("- budget 30k\n- decidere entro venerdì"));

    // Ready once the store holds both segments and the notes as typed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto loaded = repo->loadCall(id);
        if (!loaded || loaded->segments.size() != 2 || !loaded->note ||
            loaded->note->rawBullets != session.bullets())
            return;
        poll.stop();
        std::printf("ready %s\n", qPrintable(id.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
    });
    poll.start(10);
    return app.exec();
}
