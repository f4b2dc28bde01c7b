// The pull's paging against a stand-in of the REST select that misbehaves in one way at a time:
// every page is checked, and a set that cannot be proven whole fails the run before anything is
// pushed.
#include "Auth/HostedClient.h"
#include "Auth/HostedErrors.h"
#include "Sync/SupabaseSyncBackend.h"
#include "app/Auth/HostedTestSupport.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/StoreTestSupport.h"
#include "core/Sync/SyncEngine.h"
#include "core/Text/Uuid.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

const QString userID = QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff");

// How the stand-in gets a page wrong.
enum class Fault {
    none,
    repeatsCursorRow,     // a page starts with the last row of the page before
    overLimit,            // a page holds one row more than asked
    emptyWhileRowsRemain, // the second page is empty although its range counts the rows left
    descending,           // each page in descending order
    outOfOrder,           // the first two rows of each page swapped
    ignoresCursor,        // every page starts from the first row again
};

// The REST select of "sync_notes" ordered by id: `rows` records (lower-case ids, as the uuid
// column gives them), at most `cap` rows per answer whatever the limit asked, the count of the
// select in Content-Range when `counts`, and one fault. Signed-in requests for the user and
// upserts are answered too, so that a run that gets past its pull reaches the push.
class PagingStandIn {
public:
    PagingStandIn(int rows, std::optional<int> cap, bool counts, Fault fault)
        : m_cap(cap), m_counts(counts), m_fault(fault) {
        for (int n = 1; n <= rows; ++n)
            m_ids.append(uuidText(uuid(n)).toLower());
        std::sort(m_ids.begin(), m_ids.end());
    }

    const QStringList& ids() const { return m_ids; }

    ScriptedResponse answer(const RecordedRequest& request) {
        if (request.path() == "/auth/v1/user")
            return ScriptedResponse::json(200, QJsonObject{{"id", userID}});
        if (request.method == "POST")
            return ScriptedResponse::raw(201, "[]");
        const QUrlQuery query(QString::fromUtf8(request.query()));
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
        const QString filter = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        const std::optional<QString> cursor =
            filter.startsWith(QStringLiteral("gt.")) ? std::optional<QString>(filter.mid(3)) : std::nullopt;
        const int pageIndex = m_pages++;

        QStringList remaining;
        for (const QString& id : m_ids) {
            const bool above = !cursor || id > *cursor || m_fault == Fault::ignoresCursor;
            const bool repeated = m_fault == Fault::repeatsCursorRow && cursor && id == *cursor;
            if (above || repeated)
                remaining.append(id);
        }
        int take = std::min<int>(limit, int(remaining.size()));
        if (m_cap)
            take = std::min(take, *m_cap);
        if (m_fault == Fault::overLimit && take < remaining.size())
            ++take;
        QStringList page = remaining.mid(0, take);
        if (m_fault == Fault::emptyWhileRowsRemain && pageIndex == 1)
            page.clear();
        if (m_fault == Fault::descending)
            std::reverse(page.begin(), page.end());
        if (m_fault == Fault::outOfOrder && page.size() > 1)
            page.swapItemsAt(0, 1);

        QJsonArray body;
        for (const QString& id : std::as_const(page))
            body.append(QJsonObject{{"id", id},
                                    {"updated_at", "2024-05-01T10:00:00.000+00:00"},
                                    {"deleted", false},
                                    {"ciphertext", "eA=="}});
        ScriptedResponse response = ScriptedResponse::raw(200, QJsonDocument(body).toJson());
        if (m_counts) {
            const QByteArray range =
                page.isEmpty() ? QByteArray("*") : "0-" + QByteArray::number(page.size() - 1);
            response.headers.append(std::pair<QByteArray, QByteArray>(
                "Content-Range", range + '/' + QByteArray::number(remaining.size())));
        }
        return response;
    }

private:
    QStringList m_ids;
    std::optional<int> m_cap;
    bool m_counts;
    Fault m_fault;
    int m_pages = 0;
};

struct PagingCase {
    const char* name;
    Fault fault;
    std::optional<int> cap;
    bool counts;
    bool whole; // the pull gives every row once; otherwise it fails
};

void PrintTo(const PagingCase& c, std::ostream* out) {
    *out << c.name;
}

const PagingCase pagingCases[] = {
    {"well-behaved, counted", Fault::none, std::nullopt, true, true},
    {"well-behaved, not counted", Fault::none, std::nullopt, false, true},
    {"cap below the page, counted", Fault::none, 30, true, true},
    {"cap below the page, not counted", Fault::none, 50, false, true},
    {"repeated row, counted", Fault::repeatsCursorRow, std::nullopt, true, false},
    {"repeated row, not counted", Fault::repeatsCursorRow, std::nullopt, false, false},
    {"more rows than asked", Fault::overLimit, std::nullopt, true, false},
    {"more rows than asked, not counted", Fault::overLimit, std::nullopt, false, false},
    {"empty page with rows remaining", Fault::emptyWhileRowsRemain, std::nullopt, true, false},
    {"descending pages", Fault::descending, std::nullopt, true, false},
    {"descending pages, not counted", Fault::descending, std::nullopt, false, false},
    {"rows out of order", Fault::outOfOrder, std::nullopt, true, false},
    {"ids not above the cursor", Fault::ignoresCursor, std::nullopt, true, false},
};

class SupabaseSyncPagingTest : public ::testing::TestWithParam<PagingCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.listen());
        const PagingCase& c = GetParam();
        m_standIn.emplace(kRows, c.cap, c.counts, c.fault);
        m_server.setHandler([this](const RecordedRequest& request) { return m_standIn->answer(request); });
        // Signed in: a run that gets past its pull can push.
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(3600);
        m_stored.put(QJsonObject{{"access_token", "access"},
                                 {"refresh_token", "refresh"},
                                 {"expires_at", expires.toSecsSinceEpoch()},
                                 {"user", QJsonObject{{"id", userID}}}});
        m_client = std::make_unique<HostedClient>(SupabaseConfig{m_server.baseUrl(), QStringLiteral("anon")},
                                                  std::make_unique<SharedSessionStorage>(m_stored.value));
        m_store = std::make_shared<SupabaseSyncBackend>(m_client.get());
    }

    qsizetype posts() const {
        const QList<RecordedRequest> requests = m_server.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const RecordedRequest& r) { return r.method == "POST"; });
    }

    // Two full pages and part of a third.
    static constexpr int kRows = 2 * SupabaseSyncBackend::pullPageSize + 30;

    FakeMessagesServer m_server;
    std::optional<PagingStandIn> m_standIn;
    StoredSession m_stored;
    std::unique_ptr<HostedClient> m_client;
    std::shared_ptr<SupabaseSyncBackend> m_store;
};

TEST_P(SupabaseSyncPagingTest, APullIsWholeOrFails) {
    auto pulled = runTask(m_store->pull(std::nullopt));
    if (GetParam().whole) {
        ASSERT_FALSE(pulled.failed()) << pulled.errorText().toStdString();
        QStringList ids;
        for (const EncryptedRow& row : *pulled.value)
            ids.append(row.id);
        EXPECT_EQ(ids, m_standIn->ids());
    } else {
        ASSERT_TRUE(pulled.failed()) << pulled.value->size() << " rows taken as the whole set";
        EXPECT_TRUE(pulled.errorAs<HostedDecodingError>().has_value()) << pulled.errorText().toStdString();
        EXPECT_TRUE(pulled.errorText().startsWith(QStringLiteral("Risposta del servizio non valida: ")))
            << pulled.errorText().toStdString();
    }
}

// A run over such a pull: a call of this library that the remote set lacks is pushed only when
// the set was read whole; otherwise the run fails with the pull's error and sends nothing.
TEST_P(SupabaseSyncPagingTest, ARunPushesOnlyOverAWholeSet) {
    std::shared_ptr<CallRepository> repo = CallRepository::inMemory();
    repo->createCall(makeCall(kRows + 1, QStringLiteral("Solo qui"), utc(2026, 1, 1)));
    SyncEngine engine(repo, m_store, SymmetricKey(QByteArray(32, 'k')));
    auto run = runTask(engine.sync());
    if (GetParam().whole) {
        ASSERT_FALSE(run.failed()) << run.errorText().toStdString();
        EXPECT_EQ(posts(), 1);
    } else {
        EXPECT_TRUE(run.errorAs<HostedDecodingError>().has_value()) << run.errorText().toStdString();
        EXPECT_EQ(posts(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SupabaseSyncPagingTest, ::testing::ValuesIn(pagingCases),
                         [](const ::testing::TestParamInfo<PagingCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); },
                                 '_');
                             return name;
                         });

} // namespace
