/*
 * Tests CallCoach, which sends the recent final transcript, the user's notes and key terms to a
 * coach backend and exposes the result as a CoachState plus the time of the last answer. A fake
 * backend records requests and waits on an AnswerGate, so the loading state can be observed before
 * the answer is released. The clock is a lambda reading the fixture's clock field, so tests move
 * time by assigning to it. State goes from idle to loading and then to ready or failed. lastAt
 * takes the clock's value when the backend returns a list, even an empty one, but not when it
 * throws.
 */
#include "core/Coach/CallCoach.h"

#include "core/Backends/AnthropicErrors.h"
#include "core/Backends/ProxyError.h"
#include "core/Coach/TranscriptWindow.h"
#include "core/Session/TranscriptStore.h"
#include "core/Text/Text.h"
#include "support/AnswerGate.h"
#include "support/TaskOutcome.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <variant>

using namespace nolari;
using namespace nolari::test;

namespace {

// A coach backend whose answer the test scripts and releases.
class FakeCoachBackend : public CoachBackend {
public:
    struct Request {
        QString transcript;
        QString bullets;
        QStringList keyterms;
    };

    QList<Request> requests;
    // The next answer: tips to return or an exception to rethrow. It is copied into each task when
    // suggest is called.
    std::variant<QStringList, std::exception_ptr> answer = QStringList();
    AnswerGate gate;

    QCoro::Task<QStringList> suggest(QString transcript, QString bullets, QStringList keyterms) override {
        requests.append({transcript, bullets, keyterms});
        return respond(&gate, answer);
    }

private:
    static QCoro::Task<QStringList> respond(AnswerGate* gate,
                                            std::variant<QStringList, std::exception_ptr> answer) {
        co_await gate->wait();
        if (const auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<QStringList>(answer);
    }
};

// A final segment with null ids and start 0. Only speaker and text reach the coach's transcript.
TranscriptSegment finalSegment(Speaker speaker, const QString& text) {
    return TranscriptSegment{QUuid(), QUuid(), speaker, text, 0, true};
}

class CallCoachTest : public ::testing::Test {
protected:
    CallCoachTest() : backend(std::make_shared<FakeCoachBackend>()) {
        // The lambda captures this and reads clock when an answer arrives, so later assignments to
        // clock are seen.
        coach = std::make_unique<CallCoach>(backend, [this] { return clock; });
    }

    // Starts a request, releases the answer and waits for the coach to settle.
    void askAndAnswer(std::variant<QStringList, std::exception_ptr> answer) {
        backend->answer = std::move(answer);
        // The gate is closed before suggest, so the loading state can be checked before the answer
        // is released.
        backend->gate.close();
        // The single remote segment is labelled in the request as "Interlocutore: Costa troppo".
        auto task = coach->suggest(QList<TranscriptSegment>{finalSegment(Speaker::remote, "Costa troppo")},
                                   "budget", {"Acme"});
        EXPECT_EQ(coach->state(), CoachState::loading());
        backend->gate.open();
        runTask(std::move(task));
    }

    QDateTime clock = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    std::shared_ptr<FakeCoachBackend> backend;
    std::unique_ptr<CallCoach> coach;
};

} // namespace

TEST_F(CallCoachTest, StateSequence) {
    EXPECT_EQ(coach->state(), CoachState::idle());
    EXPECT_FALSE(coach->lastAt().has_value());
    QSignalSpy stateChanges(coach.get(), &CallCoach::stateChanged);
    QSignalSpy lastAtChanges(coach.get(), &CallCoach::lastAtChanged);

    askAndAnswer(QStringList{"Chiedi i tempi", "Proponi una demo"});
    EXPECT_EQ(coach->state(), CoachState::ready({"Chiedi i tempi", "Proponi una demo"}));
    EXPECT_EQ(coach->lastAt(), clock);
    EXPECT_EQ(stateChanges.count(), 2); // loading, ready
    EXPECT_EQ(lastAtChanges.count(), 1);
    ASSERT_EQ(backend->requests.size(), 1);
    EXPECT_EQ(backend->requests[0].transcript, QStringLiteral("Interlocutore: Costa troppo"));
    EXPECT_EQ(backend->requests[0].bullets, QStringLiteral("budget"));
    EXPECT_EQ(backend->requests[0].keyterms, QStringList{"Acme"});

    // A failure shows its text and leaves the time of the last answer alone.
    const QDateTime answeredAt = clock;
    // Advancing the clock by 30 s makes any wrong update of lastAt by the failure visible.
    clock = clock.addSecs(30);
    askAndAnswer(std::make_exception_ptr(CoachError::httpStatus(500, "guasto")));
    EXPECT_EQ(coach->state(), CoachState::failed("Anthropic HTTP 500: guasto"));
    EXPECT_EQ(coach->lastAt(), answeredAt);

    // A proxy quota error maps to a fixed Italian message that names the feature passed in
    // ("note"), not to an HTTP status text.
    askAndAnswer(std::make_exception_ptr(ProxyError::quotaExceeded("note", 5, 5)));
    EXPECT_EQ(coach->state(),
              CoachState::failed(
                  "Hai raggiunto il limite mensile di note del piano gratuito. Passa a Pro per continuare."));

    // An answer without tips is a failure too, but it is an answer: the time moves on.
    askAndAnswer(QStringList());
    EXPECT_EQ(coach->state(), CoachState::failed("Nessuno spunto — riprova tra qualche battuta."));
    EXPECT_EQ(coach->lastAt(), clock);

    // A plain exception shows the generic error text, not its message ("boom").
    askAndAnswer(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(coach->state(), CoachState::failed(text::genericErrorText()));
}

// A suggest made while loading sends nothing. Even after the first answer, only one request
// exists, and the state reflects only that answer.
TEST_F(CallCoachTest, NoSecondRequestWhileLoading) {
    backend->answer = QStringList{"uno"};
    auto first = coach->suggest(QList<TranscriptSegment>{}, {}, {});
    auto second = coach->suggest(QList<TranscriptSegment>{finalSegment(Speaker::me, "altro")}, "x", {});
    EXPECT_EQ(backend->requests.size(), 1);
    EXPECT_EQ(coach->state(), CoachState::loading());
    backend->gate.open();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(backend->requests.size(), 1);
    EXPECT_EQ(coach->state(), CoachState::ready({"uno"}));
}

// There are 45 finals numbered 0 to 44 (odd ones from the user, even ones remote), plus one
// non-final. The window of 40 turns and 4000 characters is built from finals only, so it starts at
// segment 5, "Io: 5". The non-final text is not sent.
TEST_F(CallCoachTest, SendsTheWindowOfTheLiveTranscript) {
    TranscriptStore store;
    const QUuid callID = QUuid::createUuid();
    for (int i = 0; i < 45; ++i)
        store.ingest(LiveSegment{i % 2 ? Speaker::me : Speaker::remote, QString::number(i), i * 1000, true},
                     callID);
    store.ingest(LiveSegment{Speaker::me, QStringLiteral("non ancora finale"), 0, false}, callID);
    backend->gate.open();
    runTask(coach->suggest(store, QStringLiteral("note"), {}));
    ASSERT_EQ(backend->requests.size(), 1);
    EXPECT_EQ(backend->requests[0].transcript, TranscriptWindow::recent(store.finals(), 40, 4000));
    EXPECT_TRUE(backend->requests[0].transcript.startsWith(QStringLiteral("Io: 5\nInterlocutore: 6\n")));
}

// The slot is connected after suggest, then the coach is destroyed while loading. Releasing the
// answer afterwards emits no stateChanged, and the task still runs to its end.
TEST_F(CallCoachTest, CoachGoneBeforeTheAnswer) {
    backend->answer = QStringList{"tardi"};
    int changes = 0;
    auto task = coach->suggest(QList<TranscriptSegment>{}, {}, {});
    QObject::connect(coach.get(), &CallCoach::stateChanged, [&] { ++changes; });
    coach.reset();
    backend->gate.open();
    runTask(std::move(task));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(backend.use_count(), 1); // the finished request let go of the backend
}
