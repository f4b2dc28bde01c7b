#pragma once

#include "core/Notes/EnhancementBackend.h"
#include "core/Notes/TitleBackend.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Error.h"
#include "core/Transcription/TranscriptionBackend.h"
#include "support/AnswerGate.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::test {

// An error with a description of its own, as every feature error has.
class InjectedError : public Error {
public:
    explicit InjectedError(QString text) : m_text(std::move(text)) {}
    std::optional<QString> description() const override { return m_text; }

private:
    QString m_text;
};

// How an injected failure is raised: with a description, or as a foreign exception (as the
// database library raises) that only has the generic text.
enum class FailureKind { described, foreign };

// A CallStore that writes through to a real in-memory repository and records, in order, each
// write the session makes (with the session's state at that moment), any of which can be made
// to fail.
class RecordingStore final : public CallStore {
public:
    struct Op {
        QString name;  // "createCall", "finalize", "upsertNote", "setAttendees", "renameCall", "deleteCall"
        QString state; // what stateProbe said when the operation ran
    };

    RecordingStore();

    // Operations that raise instead of writing.
    QSet<QString> failing;
    FailureKind failureKind = FailureKind::described;
    static QString failureText() { return QStringLiteral("disco pieno"); }
    std::function<QString()> stateProbe;

    QList<Op> ops;
    QStringList opNames() const;
    int count(const QString& name) const;

    // The arguments of the last call of each write.
    std::optional<Call> createdCall;
    std::optional<Call> finalizedCall;
    std::optional<Note> finalizedNote;
    QList<TranscriptSegment> finalizedSegments;
    std::optional<Note> upsertedNote;
    std::optional<std::pair<QUuid, QStringList>> attendeesSet;
    std::optional<std::pair<QUuid, QString>> renamed;
    std::optional<QUuid> deleted;

    CallRepository& repository() { return *m_repo; }

    void createCall(const Call& call) override;
    void upsertNote(const Note& note) override;
    void appendSegment(const TranscriptSegment& segment) override;
    void finalize(const Call& call, const Note& note, const QList<TranscriptSegment>& segments) override;
    std::optional<LoadedCall> loadCall(const QUuid& id) override;
    QList<Call> allCalls() override;
    void renameCall(const QUuid& id, const QString& title) override;
    void deleteCall(const QUuid& id) override;
    void setEnhancedNote(const QUuid& callID, const QString& text) override;
    QList<Call> searchCalls(const QString& query) override;
    Folder createFolder(const QString& name) override;
    QList<Folder> folders() override;
    void renameFolder(const QUuid& id, const QString& name) override;
    void deleteFolder(const QUuid& id) override;
    void setCallFolder(const QUuid& callID, const std::optional<QUuid>& folderID) override;
    QList<Call> calls(const std::optional<QUuid>& inFolder) override;
    std::optional<QUuid> folderID(const QUuid& ofCall) override;
    void setAttendees(const QUuid& callID, const QStringList& names) override;
    QStringList attendees(const QUuid& ofCall) override;
    QList<PersonCount> people() override;
    QList<Call> calls(const QString& forPerson) override;
    NoteTemplate createTemplate(const QString& name, const QString& addendum) override;
    QList<NoteTemplate> customTemplates() override;
    void updateTemplate(const QString& id, const QString& name, const QString& addendum) override;
    void deleteTemplate(const QString& id) override;

private:
    void record(const QString& name);

    std::unique_ptr<CallRepository> m_repo;
};

// A transcription service driven by the test: it pushes segments into the current stream and
// ends it. finish() is counted and ends the stream only when endOnFinish is set; once finished,
// stream() gives a stream that has already ended, as the real service does.
class FakeTranscription final : public TranscriptionBackend {
public:
    bool endOnFinish = false;
    int streamCalls = 0;
    int finishCalls = 0;
    std::shared_ptr<LiveSegmentStream> current;

    std::shared_ptr<LiveSegmentStream> stream() override;
    void send(const QByteArray&, Speaker) override {}
    void finish() override;

    void push(Speaker speaker, const QString& text, qint64 startMs, bool isFinal);
    void pushLink(Speaker speaker, LinkStatus status, const QString& reason = QString());
    void end();

private:
    bool m_finished = false;
};

// An enhancement service whose answer the test sets; with a closed gate the answer waits.
class FakeEnhancement final : public EnhancementBackend {
public:
    struct Request {
        QString bullets;
        QString transcript;
        NoteTemplate noteTemplate;
    };

    QString answer = QStringLiteral("## Sintesi\n- [ ] Inviare il preventivo");
    std::optional<QString> failure; // raised as InjectedError
    AnswerGate gate;                // open unless closed by the test
    QList<Request> requests;

    FakeEnhancement() { gate.open(); }
    QCoro::Task<QString> enhance(QString bullets, QString transcript, NoteTemplate noteTemplate) override;
};

class FakeTitle final : public TitleBackend {
public:
    struct Request {
        QString notes;
        QString transcript;
    };

    QString answer = QStringLiteral("Revisione preventivo");
    std::optional<QString> failure;
    AnswerGate gate;
    QList<Request> requests;

    FakeTitle() { gate.open(); }
    QCoro::Task<QString> title(QString notes, QString transcript) override;
};

// A clock that gives the set times one after the other, then keeps giving the last one.
class SteppingClock {
public:
    explicit SteppingClock(QList<QDateTime> times)
        : m_times(std::make_shared<QList<QDateTime>>(std::move(times))) {}
    std::function<QDateTime()> clock() const {
        return [times = m_times] { return times->size() > 1 ? times->takeFirst() : times->first(); };
    }

private:
    std::shared_ptr<QList<QDateTime>> m_times;
};

inline LiveSegment live(Speaker speaker, const QString& text, qint64 startMs, bool isFinal) {
    return LiveSegment{speaker, text, startMs, isFinal};
}

} // namespace nolari::test
