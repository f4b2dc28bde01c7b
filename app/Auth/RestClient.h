#pragma once

#include "Auth/HostedHTTP.h"
#include "Auth/SupabaseConfig.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace nolari {

// One filter of a select: `column` compared with `value` by `op` ("eq", "gt", ...).
struct RestFilter {
    QString column;
    QString op;
    QString value;

    static RestFilter equals(QString column, QString value) {
        return {std::move(column), QStringLiteral("eq"), std::move(value)};
    }
    static RestFilter greaterThan(QString column, QString value) {
        return {std::move(column), QStringLiteral("gt"), std::move(value)};
    }
};

// One page of a select and what the answer says of the whole: `total` is the number of rows the
// select matches (its filters, without the limit) when the answer gives it.
struct RestPage {
    QJsonArray rows;
    std::optional<qint64> total;
};

// The hosted REST tables: select and upsert over "<base>/rest/v1/<table>". Every request carries
// the signed-in user's access token, or the public key when nobody is signed in, so that the
// backend's row-level security decides what a request sees. Main thread only.
class RestClient {
public:
    // The current access token, or nothing when nobody is signed in. What it raises (a session that
    // cannot be renewed now) is the failure of the request, which is not sent.
    using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    RestClient(SupabaseConfig config, QNetworkAccessManager* network, AccessTokenSource accessToken);

    // GET <table>?select=<columns>[&<column>=<op>.<value>...][&limit=<n>]: the rows of the answer.
    // Raises HostedHTTPError, TransportError, or HostedDecodingError when the answer is not a JSON
    // array of objects.
    QCoro::Task<QJsonArray> select(QString table, QString columns, QList<RestFilter> filters = {},
                                   std::optional<int> limit = std::nullopt);

    // One page of a select in the given order ("id.asc"), asking for at most `limit` rows and for
    // the count of the whole: the service may answer fewer rows than asked (its own row cap). The
    // answer's Content-Range must agree with the rows it holds, else HostedDecodingError.
    QCoro::Task<RestPage> selectPage(QString table, QString columns, QList<RestFilter> filters, QString order,
                                     int limit);

    // POST <table> of one object or an array of objects as new rows; a row whose key exists fails
    // the whole insert with HostedHTTPError 409 and writes nothing.
    QCoro::Task<void> insert(QString table, QJsonValue rows);

    // POST <table>?on_conflict=<onConflict> of one object or an array of objects, merged into an
    // existing row with the same conflict key. The written rows are not asked back, so that a
    // write of any size has a small answer.
    QCoro::Task<void> upsert(QString table, QJsonValue rows, QString onConflict);

    // Dates as the tables take them, in request bodies and filters alike: UTC
    // "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString bodyDateText(const QDateTime& date);
    static QString filterDateText(const QDateTime& date);
    // A timestamp as the tables give it back: "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1
    // to 9 digits and an optional zone ("Z", "+HH:MM", "+HHMM" or "+HH"; none means UTC), cut to
    // whole milliseconds. Nothing for any other text or a date that does not exist.
    static std::optional<QDateTime> parseDate(QStringView text);

    // The Content-Range of a select's answer, "<first>-<last>/<total>" or "*/<total>" where the
    // total may be "*": the number of rows the range holds (0 for "*") and the total when given.
    // Nothing for any other text.
    struct ContentRange {
        qint64 rows = 0;
        std::optional<qint64> total;
    };
    static std::optional<ContentRange> parseContentRange(QByteArrayView text);

private:
    QCoro::Task<HostedHTTP::Request> authorized(HostedHTTP::Request request);
    QUrl tableUrl(const QString& table, const QList<std::pair<QString, QString>>& query) const;

    SupabaseConfig m_config;
    QNetworkAccessManager* m_network;
    AccessTokenSource m_accessToken;
};

} // namespace nolari
