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

// The hosted REST tables: select and upsert over "<base>/rest/v1/<table>". Every request carries
// the signed-in user's access token when a session can be had, else the public key, so that the
// backend's row-level security decides what a request sees. Main thread only.
class RestClient {
public:
    // The current access token, or nothing when nobody is signed in (or the session cannot be had).
    using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    RestClient(SupabaseConfig config, QNetworkAccessManager* network, AccessTokenSource accessToken);

    // GET <table>?select=<columns>[&<column>=<op>.<value>...][&limit=<n>]: the rows of the answer.
    // Raises HostedHTTPError, TransportError, or HostedDecodingError when the answer is not a JSON
    // array of objects.
    QCoro::Task<QJsonArray> select(QString table, QString columns, QList<RestFilter> filters = {},
                                   std::optional<int> limit = std::nullopt);

    // POST <table>?on_conflict=<onConflict> of one object or an array of objects, merged into an
    // existing row with the same conflict key; gives the written rows as the answer returns them.
    QCoro::Task<QJsonArray> upsert(QString table, QJsonValue rows, QString onConflict);

    // Dates as the tables take them: UTC "yyyy-MM-ddTHH:mm:ss.zzz" in request bodies, and the same
    // text followed by "Z" in filters.
    static QString bodyDateText(const QDateTime& date);
    static QString filterDateText(const QDateTime& date);
    // A timestamp as the tables give it back: "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1
    // to 9 digits and an optional zone ("Z", "+HH:MM", "+HHMM" or "+HH"; none means UTC), cut to
    // whole milliseconds. Nothing for any other text or a date that does not exist.
    static std::optional<QDateTime> parseDate(QStringView text);

private:
    QCoro::Task<HostedHTTP::Request> authorized(HostedHTTP::Request request);
    QUrl tableUrl(const QString& table, const QList<std::pair<QString, QString>>& query) const;

    SupabaseConfig m_config;
    QNetworkAccessManager* m_network;
    AccessTokenSource m_accessToken;
};

} // namespace nolari
