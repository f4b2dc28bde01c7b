/*
 * Test doubles for the session tests. RecordingStore forwards every CallStore call to an in-memory
 * CallRepository, and logs each write by name before it runs, so an injected failure stops the
 * real write; reads pass through without being logged. FakeTranscription hands out live segment
 * streams that the test feeds. FakeEnhancement and FakeTitle log each request, wait on their gate,
 * then throw the set failure or return the set answer.
 */
#include "SessionFakes.h"

#include <stdexcept>

namespace nolari::test {

// Each store owns its own empty in-memory repository, so tests never share calls.
RecordingStore::RecordingStore() : m_repo(CallRepository::inMemory()) {}

QStringList RecordingStore::opNames() const {
    QStringList names;
    for (const Op& op : ops)
        names.append(op.name);
    return names;
}

// Counts every attempt of an operation, failed ones included, because record() logs before it
// checks for failure. Example: two failing finalize calls followed by one that succeeds give a
// count of 3.
int RecordingStore::count(const QString& name) const {
    return int(opNames().count(name));
}

// Runs before the repository call, so a name in failing throws before anything is written. The op
// is still logged, and the caller has already captured the arguments.
void RecordingStore::record(const QString& name) {
    // Without a stateProbe the state is left empty.
    ops.append(Op{name, stateProbe ? stateProbe() : QString()});
    if (!failing.contains(name))
        return;
    // A std::runtime_error is not an Error, so the session sees it without a description of its
    // own.
    if (failureKind == FailureKind::foreign)
        throw std::runtime_error("database is locked");
    throw InjectedError(failureText());
}

// createdCall is set before record() can throw, so it holds the argument even when the write
// fails. The other capturing writes work the same way.
void RecordingStore::createCall(const Call& call) {
    createdCall = call;
    record(QStringLiteral("createCall"));
    m_repo->createCall(call);
}

void RecordingStore::upsertNote(const Note& note) {
    upsertedNote = note;
    record(QStringLiteral("upsertNote"));
    m_repo->upsertNote(note);
}

// Segments are logged by name but not captured, unlike the other writes.
void RecordingStore::appendSegment(const TranscriptSegment& segment) {
    record(QStringLiteral("appendSegment"));
    m_repo->appendSegment(segment);
}

void RecordingStore::finalize(const Call& call, const Note& note, const QList<TranscriptSegment>& segments) {
    finalizedCall = call;
    finalizedNote = note;
    finalizedSegments = segments;
    record(QStringLiteral("finalize"));
    m_repo->finalize(call, note, segments);
}

// Reads go straight to the repository. They are never logged and cannot be made to fail.
std::optional<LoadedCall> RecordingStore::loadCall(const QUuid& id) {
    return m_repo->loadCall(id);
}

QList<Call> RecordingStore::allCalls() {
    return m_repo->allCalls();
}

void RecordingStore::renameCall(const QUuid& id, const QString& title) {
    renamed = std::pair(id, title);
    record(QStringLiteral("renameCall"));
    m_repo->renameCall(id, title);
}

void RecordingStore::deleteCall(const QUuid& id) {
    deleted = id;
    record(QStringLiteral("deleteCall"));
    m_repo->deleteCall(id);
}

void RecordingStore::setEnhancedNote(const QUuid& callID, const QString& text) {
    record(QStringLiteral("setEnhancedNote"));
    m_repo->setEnhancedNote(callID, text);
}

QList<Call> RecordingStore::searchCalls(const QString& query) {
    return m_repo->searchCalls(query);
}

Folder RecordingStore::createFolder(const QString& name) {
    record(QStringLiteral("createFolder"));
    return m_repo->createFolder(name);
}

QList<Folder> RecordingStore::folders() {
    return m_repo->folders();
}

void RecordingStore::renameFolder(const QUuid& id, const QString& name) {
    record(QStringLiteral("renameFolder"));
    m_repo->renameFolder(id, name);
}

void RecordingStore::deleteFolder(const QUuid& id) {
    record(QStringLiteral("deleteFolder"));
    m_repo->deleteFolder(id);
}

void RecordingStore::setCallFolder(const QUuid& callID, const std::optional<QUuid>& folderID) {
    record(QStringLiteral("setCallFolder"));
    m_repo->setCallFolder(callID, folderID);
}

QList<Call> RecordingStore::calls(const std::optional<QUuid>& inFolder) {
    return m_repo->calls(inFolder);
}

std::optional<QUuid> RecordingStore::folderID(const QUuid& ofCall) {
    return m_repo->folderID(ofCall);
}

void RecordingStore::setAttendees(const QUuid& callID, const QStringList& names) {
    attendeesSet = std::pair(callID, names);
    record(QStringLiteral("setAttendees"));
    m_repo->setAttendees(callID, names);
}

QStringList RecordingStore::attendees(const QUuid& ofCall) {
    return m_repo->attendees(ofCall);
}

QList<PersonCount> RecordingStore::people() {
    return m_repo->people();
}

QList<Call> RecordingStore::calls(const QString& forPerson) {
    return m_repo->calls(forPerson);
}

NoteTemplate RecordingStore::createTemplate(const QString& name, const QString& addendum) {
    record(QStringLiteral("createTemplate"));
    return m_repo->createTemplate(name, addendum);
}

QList<NoteTemplate> RecordingStore::customTemplates() {
    return m_repo->customTemplates();
}

void RecordingStore::updateTemplate(const QString& id, const QString& name, const QString& addendum) {
    record(QStringLiteral("updateTemplate"));
    m_repo->updateTemplate(id, name, addendum);
}

void RecordingStore::deleteTemplate(const QString& id) {
    record(QStringLiteral("deleteTemplate"));
    m_repo->deleteTemplate(id);
}

// Replaces current on every call. After finish(), the new stream is already ended, so a session
// that reconnects gets no further segments.
std::shared_ptr<LiveSegmentStream> FakeTranscription::stream() {
    ++streamCalls;
    current = m_finished ? LiveSegmentStream::ended() : LiveSegmentStream::create();
    return current;
}

// The flag stays set for the life of the fake, so any later stream() call also returns an ended
// stream.
void FakeTranscription::finish() {
    ++finishCalls;
    m_finished = true;
    if (endOnFinish && current)
        current->finish();
}

// stream() must have been called first, since the segment goes into current.
void FakeTranscription::push(Speaker speaker, const QString& text, qint64 startMs, bool isFinal) {
    current->push(live(speaker, text, startMs, isFinal));
}

void FakeTranscription::pushLink(Speaker speaker, LinkStatus status, const QString& reason) {
    current->pushLink(LinkChange{speaker, status, reason});
}

// Ends the current stream whatever endOnFinish says, for tests that end the stream without calling
// finish().
void FakeTranscription::end() {
    current->finish();
}

QCoro::Task<QString> FakeEnhancement::enhance(QString bullets, QString transcript,
                                              NoteTemplate noteTemplate) {
    requests.append(Request{bullets, transcript, noteTemplate});
    // The request is logged before the wait, so a test can inspect it while the gate is still
    // closed.
    co_await gate.wait();
    if (failure)
        throw InjectedError(*failure);
    // A copy: QCoro's return_value moves from any lvalue it is given, members included.
    co_return QString(answer);
}

// Works the same way as enhance, with its own gate, failure and answer.
QCoro::Task<QString> FakeTitle::title(QString notes, QString transcript) {
    requests.append(Request{notes, transcript});
    co_await gate.wait();
    if (failure)
        throw InjectedError(*failure);
    // A copy: QCoro's return_value moves from any lvalue it is given, members included.
    co_return QString(answer);
}

} // namespace nolari::test
