/*
 * Serves a loopback imitation of the hosted authentication and REST endpoints for tests. Every
 * request reaching the FakeMessagesServer handler goes through handle(), which routes by path and
 * method to authorize, token, user, logout or rest. The auth handlers share the code, access-token
 * and refresh-token tables, so a code minted by authorize is redeemed once by token, and the
 * tokens sessionFor issues are what bearerUser later checks for user, logout and REST calls. REST
 * requests become SQL run in one transaction on the attached PostgreSQL connection under the anon
 * or authenticated role with the caller's claims set, so the schema's row-level security decides
 * what they may read and write. Knobs set on the object, such as unreachable, delay, max rows,
 * token lifetime and issuer, take effect on later requests.
 */
#include "support/FakeHostedBackend.h"

#include "backend/BackendTestDatabase.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <pqxx/pqxx>

namespace nolari::test {

namespace {

// The only redirect_to value authorize accepts; any other answers a 400 validation error.
const QString redirectTarget = QStringLiteral("nolari://auth-callback");

QString randomToken() {
    // Two fresh UUIDs joined into opaque text: the first keeps its dashes, the second is the bare
    // hex Id128 form. Refresh tokens keep only the first 12 characters.
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::Id128);
}

// The service's own error forms.
ScriptedResponse authError(int status, const QString& errorCode, const QString& message) {
    // Auth errors repeat the numeric status in the body beside a string error_code, e.g.
    // authError(404, "flow_state_not_found", m) gives
    // {"code":404,"error_code":"flow_state_not_found","msg":m}.
    return ScriptedResponse::json(status,
                                  QJsonObject{{"code", status}, {"error_code", errorCode}, {"msg", message}});
}

// REST errors carry a string code, either a SQLSTATE or a PGRST code, with null details and hint,
// unlike authError's numeric code.
ScriptedResponse restError(int status, const QString& code, const QString& message) {
    return ScriptedResponse::json(status, QJsonObject{{"code", code},
                                                      {"message", message},
                                                      {"details", QJsonValue::Null},
                                                      {"hint", QJsonValue::Null}});
}

QUrlQuery queryOf(const RecordedRequest& request) {
    return QUrlQuery(QString::fromUtf8(request.query()));
}

// Fully decoded value; an absent item and an empty value both come back as an empty string.
QString queryValue(const QUrlQuery& query, const QString& name) {
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool isIdentifier(const QString& text) {
    // A lower-case letter or underscore first, then lower-case letters, digits or underscores;
    // upper case, quotes, dots and spaces all fail, which is what lets table and column names be
    // spliced into SQL unquoted.
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

// A list of column names ("id,updated_at"); nothing when one is not a plain identifier.
std::optional<QStringList> columnList(const QString& text) {
    // A lone star passes through as is; a star inside a list, as in "id,*", fails the identifier
    // check.
    if (text == QStringLiteral("*"))
        return QStringList{QStringLiteral("*")};
    // An empty entry, as in "id,,name" or a trailing comma, is not an identifier and rejects the
    // whole list.
    QStringList columns = text.split(u',');
    for (const QString& column : columns) {
        if (!isIdentifier(column))
            return std::nullopt;
    }
    return columns;
}

// HTTP status and code of a PostgreSQL error, as the REST layer maps them.
std::pair<int, QString> statusOf(const pqxx::sql_error& error, bool anonymous) {
    // The pqxx exception subtypes are tested first; a privilege error maps to 401 for the anon key
    // and 403 for a signed-in user, e.g. an anonymous insert refused by row-level security answers
    // 401 with 42501.
    if (dynamic_cast<const pqxx::insufficient_privilege*>(&error))
        return {anonymous ? 401 : 403, QStringLiteral("42501")};
    if (dynamic_cast<const pqxx::unique_violation*>(&error))
        return {409, QStringLiteral("23505")};
    if (dynamic_cast<const pqxx::undefined_table*>(&error))
        return {404, QStringLiteral("42P01")};
    // Any other SQL error is a 400 carrying its own SQLSTATE.
    return {400, QString::fromStdString(error.sqlstate())};
}

} // namespace

FakeHostedBackend::FakeHostedBackend(QObject* parent) : QObject(parent) {
    m_browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The default signed-in browser user, until setBrowserUser replaces it.
    m_browserUser =
        User{QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"), QStringLiteral("Ada.Rossi@Example.com"),
             QJsonObject{{"full_name", "Ada Rossi"}, {"avatar_url", "https://example.com/ada.png"}}};
    // An unreachable fake closes the connection before handle runs, so no token or code state
    // changes; otherwise the answer is computed at once.
    m_http.setHandler([this](const RecordedRequest& request) {
        if (m_unreachable)
            return ScriptedResponse::closeConnection();
        ScriptedResponse response = handle(request);
        if (m_delay.count() <= 0)
            return response;
        // With a delay the answer is already computed, so token state reflects the request at once
        // and only delivery waits; the timer's context is this, so it won't fire after
        // destruction.
        QTimer::singleShot(m_delay, Qt::PreciseTimer, this,
                           [this, response] { m_http.releaseHeld(response); });
        return ScriptedResponse::hold();
    });
}

FakeHostedBackend::~FakeHostedBackend() {
    // The connection is closed before the BackendTestDatabase it was opened on is destroyed.
    m_connection.reset();
    m_database.reset();
}

bool FakeHostedBackend::listen() {
    return m_http.listen();
}

QUrl FakeHostedBackend::baseUrl() const {
    return m_http.baseUrl();
}

SupabaseConfig FakeHostedBackend::config() const {
    return SupabaseConfig{baseUrl(), anonKey()};
}

// Returns empty on success. unavailableReason is asked first so a missing test cluster is reported
// without throwing; if creating the database or connecting throws, both pointers end null, so rest
// keeps answering 503.
std::string FakeHostedBackend::attachDatabase() {
    std::string reason = BackendTestDatabase::unavailableReason();
    if (!reason.empty())
        return reason;
    try {
        m_database = std::make_unique<BackendTestDatabase>();
        // REST requests use this owner connection and lower their privileges per transaction with
        // set local role.
        m_connection = std::make_unique<pqxx::connection>(m_database->adminConnection());
    } catch (const std::exception& error) {
        m_connection.reset();
        m_database.reset();
        return error.what();
    }
    return {};
}

void FakeHostedBackend::reconnectDatabase() {
    Q_ASSERT(m_database);
    // Replaces the session; the old connection closes when the unique_ptr drops it.
    m_connection = std::make_unique<pqxx::connection>(m_database->adminConnection());
}

void FakeHostedBackend::executeAsAdmin(const QString& sql) const {
    Q_ASSERT(m_database);
    m_database->execute(sql.toStdString());
}

QJsonArray FakeHostedBackend::queryAsAdmin(const QString& sql) const {
    Q_ASSERT(m_connection);
    pqxx::nontransaction work(*m_connection);
    // Wraps the caller's SQL as a subquery aggregated into one JSON array, e.g. "select id from
    // notes" runs as select coalesce(json_agg(t), '[]'::json) from (select id from notes) t;
    // coalesce turns zero rows into [] instead of null.
    const pqxx::result result =
        work.exec("select coalesce(json_agg(t), '[]'::json) from (" + sql.toStdString() + ") t");
    // The single cell holds the array text, parsed back into a QJsonArray.
    return QJsonDocument::fromJson(QByteArray::fromStdString(result[0][0].c_str())).array();
}

QJsonObject FakeHostedBackend::issueSession(const User& user) {
    // Each call starts a new refresh-token family, so detected reuse in one session never revokes
    // another session's tokens.
    return sessionFor(user, m_nextFamily++);
}

void FakeHostedBackend::failNext(int status, const QJsonObject& body) {
    m_http.enqueue(ScriptedResponse::json(status, body));
}

qsizetype FakeHostedBackend::count(const QByteArray& path, const QByteArray& query) const {
    qsizetype n = 0;
    // An empty query matches every request to path; otherwise the query is a substring match, so
    // "grant_type=pkce" counts only token requests using PKCE.
    for (const RecordedRequest& request : const_cast<FakeMessagesServer&>(m_http).requests()) {
        if (request.path() == path && (query.isEmpty() || request.query().contains(query)))
            ++n;
    }
    return n;
}

bool FakeHostedBackend::refreshTokenValid(const QString& token) const {
    const auto it = m_refreshTokens.constFind(token);
    // Unknown, spent and revoked tokens all count as invalid.
    return it != m_refreshTokens.constEnd() && !it->used && !it->revoked;
}

QCoro::Task<QUrl> FakeHostedBackend::followAuthorize(QUrl authorizeUrl) {
    QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        m_browser.get(QNetworkRequest(authorizeUrl)));
    // Resumes once the reply has finished; the scoped pointer deletes it later on every exit.
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Anything but a redirect, including a 400 for a malformed challenge, gives an empty URL.
    if (status != 302)
        co_return QUrl();
    // StrictMode leaves a malformed Location as an invalid URL rather than a repaired one.
    co_return QUrl(QString::fromUtf8(reply->rawHeader("Location")), QUrl::StrictMode);
}

QJsonObject FakeHostedBackend::userJson(const User& user) const {
    // app_metadata always names google, whichever provider authorize was asked for; email is left
    // out when the user has none.
    QJsonObject json{{"id", user.id},
                     {"aud", "authenticated"},
                     {"role", "authenticated"},
                     {"user_metadata", user.metadata},
                     {"app_metadata", QJsonObject{{"provider", "google"}}}};
    if (user.email)
        json.insert("email", *user.email);
    return json;
}

QJsonObject FakeHostedBackend::sessionFor(const User& user, int family) {
    // Remembers the user so later refreshes and /user lookups by id find it.
    m_users.insert(user.id, user);
    // The expiry uses the lifetime in force now, so setAccessTokenLifetime only affects sessions
    // issued after it.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(m_accessLifetime.count());
    const QString access = m_tokenIssuer ? m_tokenIssuer(user.id, expires) : randomToken();
    // Refresh tokens are the first 12 characters of the random text, all taken from the first
    // UUID.
    const QString refresh = randomToken().left(12);
    m_accessTokens.insert(access, AccessToken{user.id, expires});
    // The family is passed in by the caller, so refreshes keep it and reuse of any spent member
    // can revoke the whole chain.
    m_refreshTokens.insert(refresh, RefreshToken{user.id, family});
    // expires_in is the lifetime in seconds and expires_at the Unix time, e.g. a 3600 s lifetime
    // issued at 1000 gives expires_in 3600 and expires_at 4600.
    return QJsonObject{{"access_token", access},
                       {"token_type", "bearer"},
                       {"expires_in", static_cast<qint64>(m_accessLifetime.count())},
                       {"expires_at", expires.toSecsSinceEpoch()},
                       {"refresh_token", refresh},
                       {"user", userJson(user)}};
}

std::optional<QString> FakeHostedBackend::bearerUser(const RecordedRequest& request) const {
    // A missing header behaves as an empty one and fails the prefix test.
    const QByteArray header = request.header("Authorization").value_or(QByteArray());
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // mid(7) drops the 7-byte "Bearer " prefix; what remains must be an issued access token.
    const auto it = m_accessTokens.constFind(QString::fromUtf8(header.mid(7)));
    // An expiry equal to the current time already counts as expired.
    if (it == m_accessTokens.constEnd() || it->revoked || it->expiresAt <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return it->userId;
}

ScriptedResponse FakeHostedBackend::handle(const RecordedRequest& request) {
    const QByteArray path = request.path();
    // The browser opens the authorisation page without the key.
    if (path == "/auth/v1/authorize" && request.method == "GET")
        return authorize(request);
    // Every other route needs the apikey header to equal the anon key exactly; a missing header
    // compares as empty and answers 401.
    if (request.header("apikey").value_or(QByteArray()) != anonKey().toUtf8())
        return ScriptedResponse::json(401, QJsonObject{{"message", "No API key found in request"}});
    if (path == "/auth/v1/token" && request.method == "POST")
        return token(request);
    if (path == "/auth/v1/user" && request.method == "GET")
        return user(request);
    if (path == "/auth/v1/logout" && request.method == "POST")
        return logout(request);
    // Any path under /rest/v1/ is a table request whatever its method; rest checks the method
    // itself.
    if (path.startsWith("/rest/v1/"))
        return rest(request);
    // Unmatched routes, including a known path with the wrong method, answer 404.
    return authError(404, "not_found", "no route");
}

ScriptedResponse FakeHostedBackend::authorize(const RecordedRequest& request) {
    const QUrlQuery query = queryOf(request);
    const QString provider = queryValue(query, "provider");
    const QString redirect = queryValue(query, "redirect_to");
    const QString challenge = queryValue(query, "code_challenge");
    const QString method = queryValue(query, "code_challenge_method");
    // Checks run provider, redirect, then PKCE, so the first failure decides the message.
    if (provider != "apple" && provider != "google")
        return authError(400, "validation_failed", "Unsupported provider: " + provider);
    if (redirect != redirectTarget)
        return authError(400, "validation_failed", "redirect_to not allowed");
    // A SHA-256 digest in unpadded base64url is exactly 43 characters; the method compares
    // case-insensitively, so S256 and s256 both pass.
    static const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (!base64url.match(challenge).hasMatch() || method.compare("s256", Qt::CaseInsensitive) != 0)
        return authError(400, "validation_failed", "PKCE challenge missing or malformed");
    QUrl location(redirect);
    QUrlQuery callback;
    // With an error configured no code is stored, so nothing can be exchanged from this redirect.
    if (m_authorizeError) {
        callback.addQueryItem("error", m_authorizeError->first);
        callback.addQueryItem("error_code", m_authorizeError->first);
        callback.addQueryItem("error_description", QString(m_authorizeError->second).replace(' ', '+'));
    } else {
        // The code is bound to the challenge and to the browser user as of now; a later
        // setBrowserUser does not change whom it signs in.
        const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_codes.insert(code, AuthCode{challenge, m_browserUser});
        callback.addQueryItem("code", code);
    }
    location.setQuery(callback);
    // A 302 with an empty body; the callback URL travels only in the Location header.
    ScriptedResponse response = ScriptedResponse::raw(302, {}, "text/html");
    response.headers.append({"Location", location.toString(QUrl::FullyEncoded).toUtf8()});
    return response;
}

ScriptedResponse FakeHostedBackend::token(const RecordedRequest& request) {
    // The grant type comes from the query string, its parameters from the JSON body.
    const QString grant = queryValue(queryOf(request), "grant_type");
    const QJsonObject body = request.json();
    if (grant == "pkce") {
        const QString code = body.value("auth_code").toString();
        const QString verifier = body.value("code_verifier").toString();
        auto it = m_codes.find(code);
        if (it == m_codes.end() || it->used)
            return authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        it->used = true; // single use, also when the verifier is wrong
        // Recomputes the S256 challenge from the verifier, SHA-256 then unpadded base64url, and
        // compares it with what authorize stored.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // An empty verifier is refused outright.
        if (verifier.isEmpty() || expected != it->challenge)
            return authError(400, "bad_code_verifier",
                             "code challenge does not match previously saved code verifier");
        // Each successful exchange starts a new refresh family.
        return ScriptedResponse::json(200, sessionFor(it->user, m_nextFamily++));
    }
    if (grant == "refresh_token") {
        const QString refresh = body.value("refresh_token").toString();
        auto it = m_refreshTokens.find(refresh);
        // Tokens revoked by logout or by family revocation answer exactly like unknown ones.
        if (it == m_refreshTokens.end() || it->revoked)
            return authError(400, "refresh_token_not_found",
                             "Invalid Refresh Token: Refresh Token Not Found");
        if (it->used) {
            // Reuse of a spent token ends the whole family.
            const int family = it->family;
            // This also revokes the newer, still unused tokens of the family, e.g. A refreshed
            // into B, then replaying A revokes both A and B.
            for (RefreshToken& token : m_refreshTokens) {
                if (token.family == family)
                    token.revoked = true;
            }
            return authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
        // The old token is spent but not revoked, so replaying it takes the reuse branch above.
        it->used = true;
        const int family = it->family;
        // The new refresh token joins the same family; the user is looked up by id in m_users.
        return ScriptedResponse::json(200, sessionFor(m_users.value(it->userId), family));
    }
    // Any other grant type, or none at all.
    return authError(400, "validation_failed", "unsupported_grant_type");
}

ScriptedResponse FakeHostedBackend::user(const RecordedRequest& request) {
    const std::optional<QString> id = bearerUser(request);
    if (!id)
        return authError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    // The user was stored by sessionFor when the token was issued.
    return ScriptedResponse::json(200, userJson(m_users.value(*id)));
}

ScriptedResponse FakeHostedBackend::logout(const RecordedRequest& request) {
    // The scope is recorded before authentication, so even a rejected logout appears in
    // logoutScopes; a missing scope records an empty string.
    const QString scope = queryValue(queryOf(request), "scope");
    m_logoutScopes.append(scope);
    const std::optional<QString> id = bearerUser(request);
    if (!id)
        return authError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    // Global (the default) and "others" end the user's other sessions; only "global" and
    // "local" end this one. Every token of the user is revoked here, which is what global does.
    for (AccessToken& token : m_accessTokens) {
        if (token.userId == *id)
            token.revoked = true;
    }
    for (RefreshToken& token : m_refreshTokens) {
        if (token.userId == *id)
            token.revoked = true;
    }
    // 204 with an empty body.
    return ScriptedResponse::raw(204, {}, "application/json");
}

ScriptedResponse FakeHostedBackend::rest(const RecordedRequest& request) {
    if (!m_connection)
        return restError(503, "PGRST000", "no database attached to the fake");
    // The table name is everything after the prefix; anything not a plain lower-case identifier,
    // such as a nested path, answers as a missing relation.
    const QString table = QString::fromUtf8(request.path().mid(qsizetype(strlen("/rest/v1/"))));
    if (!isIdentifier(table))
        return restError(404, "42P01", "relation does not exist");

    // The role and claims of the request, as the REST layer derives them from the token.
    const QByteArray header = request.header("Authorization").value_or(QByteArray());
    // A bearer equal to the anon key makes the request anonymous; anything else must be a live
    // access token, and every failure there is reported as an expired JWT.
    const bool anonymous = header == "Bearer " + anonKey().toUtf8();
    std::optional<QString> userId;
    if (!anonymous) {
        userId = bearerUser(request);
        if (!userId)
            return restError(401, "PGRST301", "JWT expired");
    }

    const QUrlQuery query = queryOf(request);
    std::string sql;
    try {
        // One transaction per request, so set local role and the claims last only for it and are
        // undone at commit or when an exception unwinds it.
        pqxx::work work(*m_connection);
        work.exec(anonymous ? "set local role anon" : "set local role authenticated");
        // Anonymous requests set no claims; the third argument true makes the setting local to
        // this transaction.
        if (userId)
            work.exec("select set_config('request.jwt.claims', " +
                      work.quote(QJsonDocument(QJsonObject{{"sub", *userId}, {"role", "authenticated"}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString()) +
                      ", true)");
        // Tables are only ever looked up in the public schema.
        const std::string target = "public." + table.toStdString();
        int status = 200;
        if (request.method == "GET") {
            // No select parameter means all columns.
            const auto columns = columnList(
                queryValue(query, "select").isEmpty() ? QStringLiteral("*") : queryValue(query, "select"));
            if (!columns)
                return restError(400, "PGRST100", "unsupported select");
            std::string where;
            std::optional<int> limit;
            int offset = 0;
            std::string order;
            // Every other query item is paging, ordering or a column filter of the form op.value,
            // and filters are joined with and.
            for (const auto& [name, rawValue] : query.queryItems(QUrl::FullyDecoded)) {
                if (name == "select")
                    continue;
                if (name == "limit" || name == "offset") {
                    bool ok = false;
                    // Non-numeric or negative values are refused, e.g. limit=abc answers 400
                    // "invalid limit".
                    const int n = rawValue.toInt(&ok);
                    if (!ok || n < 0)
                        return restError(400, "PGRST102", "invalid " + name);
                    (name == "limit" ? limit.emplace() : offset) = n;
                    continue;
                }
                if (name == "order") {
                    // order=created_at.desc,id gives " order by created_at desc, id"; only asc and
                    // desc are accepted as directions, and terms with a third part are refused.
                    const auto terms = rawValue.split(u',');
                    for (const QString& term : terms) {
                        const QStringList parts = term.split(u'.');
                        if (parts.size() > 2 || !isIdentifier(parts[0]) ||
                            (parts.size() == 2 && parts[1] != "asc" && parts[1] != "desc"))
                            return restError(400, "PGRST100", "unsupported order");
                        order += (order.empty() ? " order by " : ", ") + parts[0].toStdString() +
                                 (parts.size() == 2 ? ' ' + parts[1].toStdString() : std::string());
                    }
                    continue;
                }
                // The operator is the text before the first dot and the value the rest, so
                // id=eq.a.b compares with "a.b".
                const qsizetype dot = rawValue.indexOf(u'.');
                if (!isIdentifier(name) || dot < 0)
                    return restError(400, "PGRST100", "unsupported filter");
                static const QHash<QString, std::string> operators{
                    {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
                const auto op = operators.constFind(rawValue.left(dot));
                // Only six comparison operators exist; the value is always quoted as a literal,
                // e.g. age=gt.30 adds " where age > '30'", and PostgreSQL casts it to the column
                // type.
                if (op == operators.constEnd())
                    return restError(400, "PGRST100", "unsupported operator");
                where += (where.empty() ? " where " : " and ") + name.toStdString() + ' ' + *op + ' ' +
                         work.quote(rawValue.mid(dot + 1).toStdString());
            }
            // The service's row cap applies to every select, asked for or not.
            if (m_maxRows && (!limit || *limit > *m_maxRows))
                limit = *m_maxRows;
            // The row cap was applied just above, e.g. with the default 1000, limit=5000 and no
            // limit both become limit 1000; offset is always written, 0 by default.
            sql = "select coalesce(json_agg(t), '[]'::json) from (select " +
                  columns->join(',').toStdString() + " from " + target + where + order +
                  (limit ? " limit " + std::to_string(*limit) : std::string()) + " offset " +
                  std::to_string(offset) + ") t";
            const pqxx::result rows = work.exec(sql);
            // Without Prefer count=exact the total stays *.
            std::string total = "*";
            if (request.header("Prefer").value_or(QByteArray()).contains("count=exact"))
                total = work.exec("select count(*) from " + target + where)[0][0].c_str();
            work.commit();
            const QByteArray body(rows[0][0].c_str());
            const qsizetype count = QJsonDocument::fromJson(body).array().size();
            const std::string range =
                (count == 0 ? std::string("*")
                            : std::to_string(offset) + '-' + std::to_string(offset + count - 1)) +
                '/' + total;
            ScriptedResponse response = ScriptedResponse::raw(200, body);
            response.headers.append({"Content-Range", QByteArray::fromStdString(range)});
            return response;
        } else if (request.method == "POST") {
            const QJsonDocument body = QJsonDocument::fromJson(request.body);
            // A single object becomes a one-element array so both forms insert through the same
            // statement.
            QJsonArray rows = body.isArray() ? body.array() : QJsonArray{body.object()};
            if ((!body.isArray() && !body.isObject()) || rows.isEmpty() || !rows.first().isObject())
                return restError(400, "PGRST102", "body must be an object or an array of objects");
            // Columns come from the first row only; other rows' extra keys are ignored and their
            // missing keys insert null through json_populate_recordset.
            const QStringList columns = rows.first().toObject().keys();
            for (const QString& column : columns) {
                if (!isIdentifier(column))
                    return restError(400, "PGRST204", "unknown column");
            }
            const std::string list = columns.join(',').toStdString();
            std::string conflict;
            const QString onConflict = queryValue(query, "on_conflict");
            const bool merge =
                request.header("Prefer").value_or(QByteArray()).contains("resolution=merge-duplicates");
            // Upsert only when on_conflict is given and Prefer asks to merge duplicates; either
            // alone gives a plain insert.
            if (!onConflict.isEmpty() && merge) {
                const auto keys = columnList(onConflict);
                if (!keys)
                    return restError(400, "PGRST100", "invalid on_conflict");
                std::string updates;
                for (const QString& column : columns) {
                    // Conflict keys are not updated; every other written column takes the incoming
                    // value.
                    if (keys->contains(column))
                        continue;
                    updates += (updates.empty() ? "" : ", ") + column.toStdString() + " = excluded." +
                               column.toStdString();
                }
                // When every written column is a key, e.g. on_conflict=id with body {"id":1}, the
                // clause becomes do nothing.
                conflict = " on conflict (" + keys->join(',').toStdString() + ") do " +
                           (updates.empty() ? std::string("nothing") : "update set " + updates);
            }
            const std::string json = QJsonDocument(rows).toJson(QJsonDocument::Compact).toStdString();
            // json_populate_recordset turns the JSON array into rows of the table's type, so
            // PostgreSQL converts the values while the column list comes only from
            // identifier-checked keys.
            const std::string insert = "insert into " + target + " (" + list + ") select " + list +
                                       " from json_populate_recordset(null::" + target + ", " +
                                       work.quote(json) + "::json)" + conflict;
            // As the service: "return=minimal" answers 201 without a body, else the rows written.
            if (request.header("Prefer").value_or(QByteArray()).contains("return=minimal")) {
                work.exec(insert);
                work.commit();
                return ScriptedResponse::raw(201, QByteArray());
            }
            // Otherwise the insert runs as a CTE so the rows written, defaults and upsert results
            // included, come back as one JSON array.
            sql = "with written as (" + insert +
                  " returning *) select coalesce(json_agg(written), '[]'::json) from written";
            status = 201;
        } else {
            return restError(405, "PGRST117", "unsupported method");
        }
        // Only POST reaches here; GET returned earlier with its own Content-Range header.
        const pqxx::result result = work.exec(sql);
        work.commit();
        return ScriptedResponse::raw(status, QByteArray(result[0][0].c_str()));
    } catch (const pqxx::sql_error& error) {
        QString message = QString::fromUtf8(error.what()).trimmed();
        // pqxx messages start with "ERROR:" and may span lines; only the first line, without that
        // prefix, is kept.
        message = message.section(u'\n', 0, 0);
        if (message.startsWith(QStringLiteral("ERROR:")))
            message = message.mid(6).trimmed();
        const auto [status, code] = statusOf(error, anonymous);
        return restError(status, code, message);
    } catch (const std::exception& error) {
        // Failures that are not SQL errors answer 500 with their text.
        return restError(500, "PGRST000", QString::fromUtf8(error.what()));
    }
}

} // namespace nolari::test
