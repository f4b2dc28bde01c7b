/*
 * Signs in to a hosted auth service through an OAuth authorization URL carrying a PKCE challenge,
 * and exchanges the returned code for a session. The session is kept in memory and in an
 * AuthSessionStorage, and is renewed with its refresh token once less than renewalMargin remains.
 * Concurrent callers of currentSession share one HostedRefreshFlight, so a single renewal request
 * serves them all. A generation counter, bumped by sign-in and by forget, stops a renewal that
 * ends afterwards from bringing back the old session. Coroutines hold a QPointer and stop once the
 * client is destroyed during an await.
 */
#include "Auth/HostedAuthClient.h"

#include "Auth/HostedErrors.h"
#include "Auth/HostedHTTP.h"
#include "core/Auth/Pkce.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

namespace nolari {

namespace {

// Compact JSON is the form both stored and sent as request bodies.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject objectOf(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Malformed JSON and non-object documents both throw HostedDecodingError, so callers only ever
    // get a whole object.
    if (error.error != QJsonParseError::NoError)
        throw HostedDecodingError(error.errorString());
    if (!document.isObject())
        throw HostedDecodingError(QStringLiteral("atteso un oggetto JSON"));
    return document.object();
}

// A user needs a non-empty string id; email is optional, and a missing or non-object user_metadata
// becomes an empty object.
std::optional<HostedUser> userFromJson(const QJsonObject& json) {
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    HostedUser user;
    user.id = id.toString();
    if (const QJsonValue email = json.value(QStringLiteral("email")); email.isString())
        user.email = email.toString();
    user.metadata = json.value(QStringLiteral("user_metadata")).toObject();
    return user;
}

QJsonObject userToJson(const HostedUser& user) {
    QJsonObject json{{QStringLiteral("id"), user.id}, {QStringLiteral("user_metadata"), user.metadata}};
    if (user.email)
        json.insert(QStringLiteral("email"), *user.email);
    return json;
}

// The parameters of a callback URL, from its query and then its fragment, decoded as a form
// ("+" is a space).
QHash<QString, QString> callbackParameters(const QUrl& url) {
    QHash<QString, QString> parameters;
    // The query is read before the fragment and the first occurrence of a name wins, so
    // ?code=a#code=b yields a.
    for (const QString& part : {url.query(QUrl::FullyEncoded), url.fragment(QUrl::FullyEncoded)}) {
        const QUrlQuery query(part);
        for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
            // Pluses are turned into spaces before percent-decoding, so an encoded %2B still ends
            // up as a literal plus.
            const QString decodedName = QUrl::fromPercentEncoding(QString(name).replace(u'+', u' ').toUtf8());
            if (!parameters.contains(decodedName))
                parameters.insert(decodedName,
                                  QUrl::fromPercentEncoding(QString(value).replace(u'+', u' ').toUtf8()));
        }
    }
    return parameters;
}

} // namespace

// token_type is always written as bearer and expires_at as whole seconds, the form fromJson reads
// back first.
QJsonObject HostedSession::toJson() const {
    return QJsonObject{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch()},
                       {QStringLiteral("user"), userToJson(user)}};
}

std::optional<HostedSession> HostedSession::fromJson(const QJsonObject& json, const QDateTime& now) {
    const QJsonValue access = json.value(QStringLiteral("access_token"));
    const QJsonValue refresh = json.value(QStringLiteral("refresh_token"));
    // Both tokens must be non-empty strings, otherwise there is no session.
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() ||
        refresh.toString().isEmpty())
        return std::nullopt;
    HostedSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    // Seconds are taken only within the range of dates (years up to 9999): a converted number out
    // of range would be undefined, or an expiry that never comes.
    constexpr double latestSeconds = 253402300799.0; // 9999-12-31T23:59:59Z
    const auto inRange = [](double seconds) { return seconds >= 0 && seconds <= latestSeconds; };
    // expires_at takes precedence over expires_in. With only expires_in, the expiry is now plus
    // that many whole seconds: 3600 at 12:00 UTC gives 13:00 UTC.
    if (const QJsonValue at = json.value(QStringLiteral("expires_at")); at.isDouble()) {
        if (!inRange(at.toDouble()))
            return std::nullopt;
        session.expiresAt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(at.toDouble()), Qt::UTC);
    } else if (const QJsonValue in = json.value(QStringLiteral("expires_in")); in.isDouble()) {
        if (!inRange(in.toDouble()))
            return std::nullopt;
        session.expiresAt = now.toUTC().addSecs(static_cast<qint64>(in.toDouble()));
    } else {
        return std::nullopt;
    }
    // Catches an expires_in that is in range on its own but pushes now past the year 9999.
    if (!session.expiresAt.isValid() || session.expiresAt.date().year() > 9999)
        return std::nullopt;
    // A missing user reads as an empty object, which has no id and so rejects the session.
    const std::optional<HostedUser> user = userFromJson(json.value(QStringLiteral("user")).toObject());
    if (!user)
        return std::nullopt;
    session.user = *user;
    return session;
}

HostedAuthClient::HostedAuthClient(SupabaseConfig config, QNetworkAccessManager* network,
                                   std::unique_ptr<AuthSessionStorage> storage, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(network), m_storage(std::move(storage)) {}

HostedAuthClient::~HostedAuthClient() = default;

// An injected m_clock replaces the system time, always converted to UTC.
QDateTime HostedAuthClient::now() const {
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

std::optional<HostedSession> HostedAuthClient::storedSession() {
    // Storage is read only once. An unreadable or invalid value leaves no session and is not
    // retried; bytes that do not parse give an empty object that fromJson rejects.
    if (!m_loaded) {
        m_loaded = true;
        if (const std::optional<QByteArray> stored = m_storage->load()) {
            m_session = HostedSession::fromJson(QJsonDocument::fromJson(*stored).object(), now());
            if (!m_session)
                logLine(QStringLiteral("[Nolari] sessione dell'account salvata illeggibile: ignorata"));
        }
    }
    return m_session;
}

void HostedAuthClient::adopt(const HostedSession& session) {
    // Marking storage as loaded keeps a later storedSession from replacing this session with the
    // stored one; if saving fails, the session still lives in memory.
    m_loaded = true;
    m_session = session;
    m_refused = false;
    if (!m_storage->save(compact(session.toJson())))
        logLine(
            QStringLiteral("[Nolari] Secret Service non disponibile: la sessione dell'account resta solo in "
                           "memoria fino alla chiusura"));
}

void HostedAuthClient::forget() {
    m_loaded = true;
    m_session.reset();
    // Bumping the generation makes a renewal already under way drop its result instead of adopting
    // it.
    ++m_generation;
    if (!m_storage->remove())
        logLine(QStringLiteral("[Nolari] Secret Service non disponibile: impossibile cancellare la sessione "
                               "dell'account salvata"));
}

QUrl HostedAuthClient::authorizeUrl(const QString& provider, const QUrl& redirectTo, const QString& challenge,
                                    const QString& scopes,
                                    const QList<std::pair<QString, QString>>& queryParams) const {
    // The query is built fully percent-encoded, so StrictMode accepts it as is. scopes is added
    // only when non-empty, and the extra queryParams follow in their order.
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("provider"), provider},
        {QStringLiteral("redirect_to"), redirectTo.toString()},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
    if (!scopes.isEmpty())
        items.append({QStringLiteral("scopes"), scopes});
    items.append(queryParams);
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = m_config.endpoint(QStringLiteral("auth/v1/authorize"));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<HostedSession> HostedAuthClient::signInWithOAuth(QString provider, QUrl redirectTo,
                                                             LaunchStep launch, QString scopes,
                                                             QList<std::pair<QString, QString>> queryParams) {
    QPointer<HostedAuthClient> self(this);
    // Only the challenge goes into the URL; the verifier stays in this coroutine until the code
    // exchange.
    const Pkce pkce = Pkce::make();
    const QUrl url = authorizeUrl(provider, redirectTo, pkce.challenge, scopes, queryParams);
    auto launching = launch(url);
    const QUrl callback = co_await std::move(launching);
    // The client may be destroyed while the launch step is pending, which is reported as not
    // signed in.
    if (!self)
        throw NotSignedInError();

    const QHash<QString, QString> parameters = callbackParameters(callback);
    const QString description = parameters.value(QStringLiteral("error_description"));
    const QString errorCode = parameters.value(QStringLiteral("error"));
    // Either parameter fails the sign-in: the log prefers the error code, and the thrown message
    // prefers the description.
    if (!description.isEmpty() || !errorCode.isEmpty()) {
        logLine(QStringLiteral("[Nolari] accesso rifiutato dal servizio: ") +
                (errorCode.isEmpty() ? description : errorCode));
        throw HostedSignInError(description.isEmpty() ? errorCode : description);
    }
    const QString code = parameters.value(QStringLiteral("code"));
    if (code.isEmpty())
        throw HostedDecodingError(QStringLiteral("codice di autorizzazione mancante"));

    QUrl tokenUrl = m_config.endpoint(QStringLiteral("auth/v1/token"));
    tokenUrl.setQuery(QStringLiteral("grant_type=pkce"));
    HostedHTTP::Request request;
    request.method = "POST";
    request.url = tokenUrl;
    request.jsonBody = compact(
        QJsonObject{{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), pkce.verifier}});
    auto exchanging = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(request));
    const QByteArray body = co_await std::move(exchanging);
    if (!self)
        throw NotSignedInError();
    const std::optional<HostedSession> session = HostedSession::fromJson(objectOf(body), now());
    if (!session)
        throw HostedDecodingError(QStringLiteral("sessione incompleta"));
    // Bumped before adopting, so a renewal started for an earlier session cannot overwrite this
    // one.
    ++m_generation;
    adopt(*session);
    logLine(QStringLiteral("[Nolari] accesso all'account completato"));
    co_return *session;
}

QCoro::Task<HostedSession> HostedAuthClient::currentSession() {
    const std::optional<HostedSession> current = storedSession();
    if (!current)
        throw NotSignedInError();
    // The stored session is returned as it is while more than renewalMargin remains. Otherwise it
    // is renewed, including when it has already expired and msecsTo is negative.
    if (now().msecsTo(current->expiresAt) > std::chrono::milliseconds(renewalMargin).count())
        co_return *current;

    // The first caller to need a renewal creates the flight and starts renew; callers arriving
    // before it finishes wait on the same flight.
    std::shared_ptr<HostedRefreshFlight> flight = m_flight;
    if (!flight) {
        // Released later: the last waiter may drop it inside the flight's own signal.
        flight.reset(new HostedRefreshFlight, [](HostedRefreshFlight* f) { f->deleteLater(); });
        m_flight = flight;
        // Runs to its end on its own; every caller reads the outcome from the flight.
        [[maybe_unused]] auto running = renew(flight, *current, m_generation);
    }
    // A flight that has already finished is read directly, since its finished signal will not fire
    // again.
    if (!flight->done)
        co_await qCoro(flight.get(), &HostedRefreshFlight::finished);
    if (flight->error)
        std::rethrow_exception(flight->error);
    // Every path through renew that stores no error sets the session, so this optional is filled
    // here.
    const HostedSession renewed = *flight->session;
    co_return renewed;
}

// Records one renewal's outcome on the flight: the session on success, the exception otherwise. It
// then detaches the flight from the client before finish wakes the waiters, so a later caller
// starts a fresh flight.
QCoro::Task<void> HostedAuthClient::renew(std::shared_ptr<HostedRefreshFlight> flight, HostedSession from,
                                          quint64 generation) {
    QPointer<HostedAuthClient> self(this);
    try {
        auto sending = requestRenewal(from);
        const HostedHTTP::Response response = co_await std::move(sending);
        if (!self)
            throw NotSignedInError();
        // False when a sign-in or forget bumped the generation after this renewal began.
        const bool current = generation == m_generation;
        if (response.status >= 200 && response.status <= 299) {
            const std::optional<HostedSession> session =
                HostedSession::fromJson(objectOf(response.body), now());
            if (!session)
                throw HostedDecodingError(QStringLiteral("sessione incompleta"));
            // Signed out (or in again) meanwhile: the renewed session must not come back.
            if (!current) {
                // The server's new session is kept in dropped so a signOut waiting on this flight
                // can still use it to end the sessions at the service.
                flight->dropped = session;
                throw NotSignedInError();
            }
            adopt(*session);
            flight->session = session;
        } else {
            const HostedHTTPError error(response.status, HostedHTTP::errorMessage(response.body));
            // Only a 400 or 401 for the current generation erases the session and emits
            // sessionRefused; any other status, such as 503, keeps it so a later call tries again.
            if ((response.status == 400 || response.status == 401) && current) {
                logLine(
                    QStringLiteral("[Nolari] rinnovo della sessione rifiutato (HTTP %1): sessione cancellata")
                        .arg(response.status));
                forget();
                m_refused = true;
                emit sessionRefused();
            } else {
                logLine(QStringLiteral(
                            "[Nolari] rinnovo della sessione non riuscito (HTTP %1): sessione mantenuta")
                            .arg(response.status));
            }
            throw error;
        }
    } catch (const HostedHTTPError&) {
        flight->error = std::current_exception();
    } catch (...) {
        logLine(QStringLiteral("[Nolari] rinnovo della sessione non riuscito: ") + currentErrorText());
        flight->error = std::current_exception();
    }
    // The client is touched only if it still exists, and the flight is cleared before finish so
    // callers woken by the signal do not find it again.
    if (self && m_flight == flight)
        m_flight.reset();
    flight->finish();
}

QCoro::Task<HostedHTTP::Response> HostedAuthClient::requestRenewal(HostedSession from) {
    QUrl tokenUrl = m_config.endpoint(QStringLiteral("auth/v1/token"));
    tokenUrl.setQuery(QStringLiteral("grant_type=refresh_token"));
    HostedHTTP::Request request;
    request.method = "POST";
    request.url = tokenUrl;
    request.jsonBody = compact(QJsonObject{{QStringLiteral("refresh_token"), from.refreshToken}});
    // send is used rather than sendExpectingSuccess so that renew and signOut can read the status
    // themselves.
    auto sending = HostedHTTP::send(m_network, m_config, std::move(request), m_renewalPolicy);
    HostedHTTP::Response response = co_await std::move(sending);
    co_return response;
}

// Returns nothing when no session is kept, whether never signed in, signed out, or refused at
// renewal. It throws AccountUnreachableError when a session is still kept but could not be
// obtained.
QCoro::Task<std::optional<QString>> HostedAuthClient::accessToken() {
    QPointer<HostedAuthClient> self(this);
    try {
        auto getting = currentSession();
        const HostedSession session = co_await std::move(getting);
        co_return session.accessToken;
    } catch (...) {
        // Told apart below by whether the session is still kept.
    }
    if (!self || !storedSession())
        co_return std::nullopt;
    throw AccountUnreachableError();
}

// The user is fetched from the service with a possibly renewed access token, not read from the
// stored session.
QCoro::Task<HostedUser> HostedAuthClient::user() {
    QPointer<HostedAuthClient> self(this);
    auto getting = currentSession();
    const HostedSession session = co_await std::move(getting);
    if (!self)
        throw NotSignedInError();
    HostedHTTP::Request request;
    request.url = m_config.endpoint(QStringLiteral("auth/v1/user"));
    request.bearer = session.accessToken;
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(request));
    const QByteArray body = co_await std::move(sending);
    const std::optional<HostedUser> user = userFromJson(objectOf(body));
    if (!user)
        throw HostedDecodingError(QStringLiteral("utente senza identificativo"));
    co_return *user;
}

QCoro::Task<void> HostedAuthClient::signOut() {
    QPointer<HostedAuthClient> self(this);
    const std::optional<HostedSession> current = storedSession();
    // Taken before forget so this call can wait on a renewal already running; the generation bump
    // in forget makes that renewal leave its session in dropped.
    const std::shared_ptr<HostedRefreshFlight> flight = m_flight;
    forget();
    m_refused = false;
    // The local sign-out is complete here; what follows only tries to end the session at the
    // service.
    if (!current)
        co_return;

    // The service refuses a global sign-out with an expired token, which would leave the user's
    // other sessions valid: the token is renewed first, as the service's own client does.
    std::optional<HostedSession> ending;
    if (flight && !flight->done) {
        // A renewal under way uses the refresh token: its answer is the one to use.
        co_await qCoro(flight.get(), &HostedRefreshFlight::finished);
        // Empty when that renewal failed, which leaves only the local sign-out.
        ending = flight->dropped;
    } else if (now().msecsTo(current->expiresAt) > std::chrono::milliseconds(renewalMargin).count()) {
        ending = current;
    } else {
        try {
            auto renewing = requestRenewal(*current);
            const HostedHTTP::Response response = co_await std::move(renewing);
            // A session renewed here serves only the logout request and is never adopted, so
            // nothing reaches storage after the sign-out; a failed status leaves ending empty.
            if (response.status >= 200 && response.status <= 299)
                ending = HostedSession::fromJson(objectOf(response.body), now());
        } catch (const std::exception&) {
            // Ends below as a local sign-out.
        }
    }
    // If the client was destroyed while waiting, the global logout is skipped.
    if (!self)
        co_return;
    if (!ending) {
        logLine(
            QStringLiteral("[Nolari] rinnovo della sessione non riuscito: uscita solo da questo computer"));
        co_return;
    }
    // scope=global asks the service to end every session of the user, with the fresh access token
    // as bearer. The local sign-out stands whatever this request returns.
    QUrl url = m_config.endpoint(QStringLiteral("auth/v1/logout"));
    url.setQuery(QStringLiteral("scope=global"));
    HostedHTTP::Request request;
    request.method = "POST";
    request.url = url;
    request.bearer = ending->accessToken;
    auto sending = HostedHTTP::sendExpectingSuccess(m_network, m_config, std::move(request));
    co_await std::move(sending);
}

} // namespace nolari
