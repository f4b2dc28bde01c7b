#include "Auth/RestClient.h"

#include "Auth/HostedErrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace nolari {

namespace {

// Percent-encodes a query value; the characters that separate list items and operators stay.
QByteArray encodedQueryValue(const QString& value) {
    return QUrl::toPercentEncoding(value, ",.:");
}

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
    QUrl url =
        m_config.endpoint(QStringLiteral("rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(table)));
    QByteArray text;
    for (const auto& [name, value] : query) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(name) + '=' + encodedQueryValue(value);
    }
    if (!text.isEmpty())
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    return url;
}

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

QCoro::Task<QJsonArray> RestClient::upsert(QString table, QJsonValue rows, QString onConflict) {
    HostedHTTP::Request request;
    request.method = "POST";
    request.url = tableUrl(table, {{QStringLiteral("on_conflict"), onConflict}});
    request.jsonBody = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    request.extraHeaders.append(std::pair<QByteArray, QByteArray>(
        QByteArrayLiteral("Prefer"), QByteArrayLiteral("resolution=merge-duplicates,return=representation")));
    auto authorizing = authorized(std::move(request));
    HostedHTTP::Request ready = co_await std::move(authorizing);
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(ready));
    const QByteArray body = co_await std::move(sending);
    co_return rowsOf(body);
}

QString RestClient::bodyDateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString RestClient::filterDateText(const QDateTime& date) {
    return bodyDateText(date) + u'Z';
}

std::optional<QDateTime> RestClient::parseDate(QStringView text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    int milliseconds = 0;
    if (const QStringView fraction = match.capturedView(7); !fraction.isEmpty())
        milliseconds = (fraction.toString() + QStringLiteral("00")).left(3).toInt();
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), milliseconds);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (const QStringView zone = match.capturedView(8); !zone.isEmpty() && zone != u"Z") {
        const QString digits = zone.mid(1).toString().remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime date(day, time, Qt::OffsetFromUTC, offsetSeconds);
    return date.toUTC();
}

} // namespace nolari
