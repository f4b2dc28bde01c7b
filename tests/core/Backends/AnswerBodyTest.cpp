// When an answer's reading gives a request up: for lack of progress in either direction, never for
// its length. The reply is driven by the test, so that an upload can go on for as long as wanted
// with nothing coming back (on loopback the sockets' buffers would swallow it at once).
#include "core/Backends/AnswerBody.h"

#include "core/Backends/TransportError.h"

#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace nolari;
using namespace std::chrono_literals;

namespace {

// A reply whose progress and end the test reports.
class ScriptedReply final : public QNetworkReply {
public:
    ScriptedReply() { open(QIODevice::ReadOnly); }

    void finishNow() {
        if (isFinished())
            return;
        setFinished(true);
        emit finished();
    }
    void abort() override {
        setError(OperationCanceledError, QStringLiteral("aborted"));
        finishNow();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

TEST(AnswerBody, ARequestEndsOnlyWhenNothingMovesForTheStallTime) {
    struct Case {
        const char* name;
        bool upload;      // the request's body moves, else the answer's
        int steps;        // reports of progress, one every 40 ms
        bool keepsMoving; // then the reply ends; else it falls silent
    };
    const Case cases[] = {
        {"an upload moving for twice the stall time, nothing coming back", true, 15, true},
        {"an answer moving for twice the stall time", false, 15, true},
        {"an upload that stops", true, 5, false},
        {"an answer that stops", false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply reply;
        // Over the floor: 16 KB every 40 ms.
        auto* body = new AnswerBody(&reply, 1 << 20, TransferPolicy{300ms, 300ms, 1000});
        QTimer step;
        int done = 0;
        QObject::connect(&step, &QTimer::timeout, &reply, [&] {
            if (done == c.steps) {
                step.stop();
                if (c.keepsMoving)
                    reply.finishNow();
                return;
            }
            ++done;
            const qint64 bytes = qint64(done) * 16 * 1024;
            if (c.upload)
                emit reply.uploadProgress(bytes, qint64(c.steps) * 16 * 1024);
            else
                emit reply.downloadProgress(bytes, -1);
        });
        step.start(40);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
        EXPECT_EQ(done, c.steps);
        if (c.keepsMoving) {
            EXPECT_NO_THROW(body->check());
        } else {
            try {
                body->check();
                ADD_FAILURE() << "not cut";
            } catch (const TransportError& error) {
                EXPECT_EQ(error.code(), QNetworkReply::TimeoutError);
                EXPECT_EQ(*error.description(),
                          QStringLiteral("La richiesta è scaduta: il server non ha risposto in tempo."));
            }
        }
    }
}

} // namespace
