/*
 * Turns table reads and writes into HTTP requests under "rest/v1/<table>". tableUrl builds the
 * percent-encoded query, authorized attaches the bearer token, and HostedHTTP sends the request
 * and checks its status. Every public call runs these three steps in that order, so nothing is
 * sent until the token lookup has finished, and a failing lookup ends the call first. Select
 * answers must pass rowsOf as an array of objects; inserts and upserts ask for no rows back. The
 * static helpers write and read the date text and the Content-Range header the tables use.
 */
#include "Auth/RestClient.h"

#include "Auth/HostedErrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace nolari {

namespace {

// Percent-encodes a query value; the characters that separate list items and operators stay.
QByteArray encodedQueryValue(const QString& value) {
    // Everything outside the unreserved characters is encoded except ',' and ':', so "eq.12:30"
    // stays readable while a space becomes "%20" and an '&' becomes "%26" and cannot split the
    // query.
    return QUrl::toPercentEncoding(value, ",.:");
}

// Parses an answer and requires a JSON array of objects: a parse error, another top-level type, or
// even one non-object element throws HostedDecodingError. An empty array passes as zero rows.
QJsonArray rowsOf(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw HostedDecodingError(error.errorString());
    if (!document.isArray())
        throw HostedDecodingError(QStringLiteral("attesa una lista di righe"));
    const QJsonArray rows = document.array();
    for (const QJsonValue& row : rows) {
        if (!row.isObject())
            throw HostedDecodingError(QStringLiteral("attesa una lista di righe"));
    }
    return rows;
}

} // namespace

RestClient::RestClient(SupabaseConfig config, QNetworkAccessManager* network, AccessTokenSource accessToken)
    : m_config(std::move(config)), m_network(network), m_accessToken(std::move(accessToken)) {}

QUrl RestClient::tableUrl(const QString& table, const QList<std::pair<QString, QString>>& query) const {
    // The table name is encoded on its own, so a '/' in it becomes "%2F" and stays within one path
    // segment.
    QUrl url =
        m_config.endpoint(QStringLiteral("rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(table)));
    // The query is assembled already encoded and set in StrictMode, so QUrl keeps that encoding.
    // Pairs keep their order, and a repeated name is sent twice.
    QByteArray text;
    for (const auto& [name, value] : query) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(name) + '=' + encodedQueryValue(value);
    }
    // With no pairs no query is set, so the URL has no trailing '?'.
    if (!text.isEmpty())
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    return url;
}

// Uses the token when the source gives one. With no source, or when it answers nothing, the anon
// key is used instead. An exception from the source propagates, so the caller never sends the
// request.
QCoro::Task<HostedHTTP::Request> RestClient::authorized(HostedHTTP::Request request) {
    std::optional<QString> token;
    if (m_accessToken) {
        auto lookup = m_accessToken();
        token = co_await std::move(lookup);
    }
    request.bearer = token.value_or(m_config.anonKey);
    co_return request;
}

QCoro::Task<QJsonArray> RestClient::select(QString table, QString columns, QList<RestFilter> filters,
                                           std::optional<int> limit) {
    // For example, select("items", "id,name", {RestFilter::equals("id", "7")}, 10) produces
    // "rest/v1/items?select=id,name&id=eq.7&limit=10".
    QList<std::pair<QString, QString>> query{{QStringLiteral("select"), columns}};
    for (const RestFilter& filter : filters)
        query.append({filter.column, filter.op + u'.' + filter.value});
    if (limit)
        query.append({QStringLiteral("limit"), QString::number(*limit)});
    HostedHTTP::Request request;
    request.url = tableUrl(table, query);
    auto authorizing = authorized(std::move(request));
    HostedHTTP::Request ready = co_await std::move(authorizing);
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(ready));
    const QByteArray body = co_await std::move(sending);
    co_return rowsOf(body);
}

QCoro::Task<RestPage> RestClient::selectPage(QString table, QString columns, QList<RestFilter> filters,
                                             QString order, int limit) {
    QList<std::pair<QString, QString>> query{{QStringLiteral("select"), columns}};
    for (const RestFilter& filter : filters)
        query.append({filter.column, filter.op + u'.' + filter.value});
    // Unlike select, order and limit are always sent, and "count=exact" asks the service to put
    // the total in Content-Range.
    query.append({QStringLiteral("order"), order});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    HostedHTTP::Request request;
    request.url = tableUrl(table, query);
    request.extraHeaders.append({QByteArrayLiteral("Prefer"), QByteArrayLiteral("count=exact")});
    auto authorizing = authorized(std::move(request));
    HostedHTTP::Request ready = co_await std::move(authorizing);
    auto sending = HostedHTTP::sendExpectingSuccessfulResponse(m_network, m_config, std::move(ready));
    const HostedHTTP::Response response = co_await std::move(sending);
    RestPage page{rowsOf(response.body), std::nullopt};
    // Without the header the page is still returned, with total left empty.
    if (const auto header = response.header(QByteArrayLiteral("Content-Range"))) {
        const auto range = parseContentRange(*header);
        if (!range || range->rows != page.rows.size() || (range->total && *range->total < range->rows))
            throw HostedDecodingError(QStringLiteral("Content-Range"));
        page.total = range->total;
    }
    co_return page;
}

QCoro::Task<void> RestClient::insert(QString table, QJsonValue rows) {
    HostedHTTP::Request request;
    request.method = "POST";
    request.url = tableUrl(table, {});
    request.jsonBody = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    // "return=minimal" asks for no rows back, so a successful answer has an empty body and nothing
    // is parsed.
    request.extraHeaders.append({QByteArrayLiteral("Prefer"), QByteArrayLiteral("return=minimal")});
    auto authorizing = authorized(std::move(request));
    HostedHTTP::Request ready = co_await std::move(authorizing);
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(ready));
    co_await std::move(sending);
}

QCoro::Task<void> RestClient::upsert(QString table, QJsonValue rows, QString onConflict) {
    HostedHTTP::Request request;
    request.method = "POST";
    // on_conflict names the key columns, and "merge-duplicates" turns a row whose key already
    // exists into an update of that row instead of a 409.
    request.url = tableUrl(table, {{QStringLiteral("on_conflict"), onConflict}});
    request.jsonBody = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    request.extraHeaders.append(std::pair<QByteArray, QByteArray>(
        QByteArrayLiteral("Prefer"), QByteArrayLiteral("resolution=merge-duplicates,return=minimal")));
    auto authorizing = authorized(std::move(request));
    HostedHTTP::Request ready = co_await std::move(authorizing);
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(ready));
    co_await std::move(sending);
}

// For example, 14:05:09.5 local time at UTC+2 becomes "…T12:05:09.500Z": converted to UTC, with
// milliseconds always three digits.
QString RestClient::bodyDateText(const QDateTime& date) {
    // With the zone: a text without one is read in the session's zone, which a role-level setting
    // can make anything but UTC.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + u'Z';
}

// Filters use exactly the body form, so a value written and then filtered on compares as the same
// text.
QString RestClient::filterDateText(const QDateTime& date) {
    return bodyDateText(date);
}

std::optional<QDateTime> RestClient::parseDate(QStringView text) {
    // "\z", not "$": "$" also matches before a line feed that ends the text.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}(?::?\d{2})?)?\z)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    int milliseconds = 0;
    // The fraction is padded and cut to three digits, which truncates without rounding. "5"
    // becomes 500 ms and "123456" becomes 123 ms.
    if (const QStringView fraction = match.capturedView(7); !fraction.isEmpty())
        milliseconds = (fraction.toString() + QStringLiteral("00")).left(3).toInt();
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), milliseconds);
    // Text that matches the pattern but names no real moment, such as month 13 or hour 24, gives
    // nothing.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // An empty zone or "Z" means offset 0. "+0530" gives digits "0530", which is 19800 s, and
    // "-08" gives -28800 s.
    if (const QStringView zone = match.capturedView(8); !zone.isEmpty() && zone != u"Z") {
        const QString digits = zone.mid(1).toString().remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime date(day, time, Qt::OffsetFromUTC, offsetSeconds);
    // The result is always in UTC whatever the text's offset, so equal instants compare equal.
    return date.toUTC();
}

std::optional<RestClient::ContentRange> RestClient::parseContentRange(QByteArrayView text) {
    // At most 15 digits per number keeps toLongLong well inside qint64.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:(\d{1,15})-(\d{1,15})|\*)/(\d{1,15}|\*)$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    if (match.hasCaptured(1)) {
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = match.captured(2).toLongLong();
        if (last < first)
            return std::nullopt;
        range.rows = last - first + 1;
    }
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong();
    return range;
}

} // namespace nolari
