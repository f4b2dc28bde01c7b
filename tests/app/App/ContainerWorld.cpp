/*
 * Builds the dependencies an AppContainer starts from out of the world's fakes, and gives tests
 * helpers to name calls and read a stored title. deps() copies the shared pointers to the
 * settings, secrets, session, network and clock, so the container and the test act on the same
 * objects. The token source is wired only when hostedService is set, and it reads the shared
 * FakeSession on each request, so a test can change the sign-in after the container has started.
 * The data folder's presence is captured when deps() runs, so it must be set before start().
 */
#include "ContainerWorld.h"

#include "app/Calendar/NoCalendarProvider.h"
#include "core/Auth/AuthProvider.h"
#include "core/Text/Uuid.h"

#include <QDir>
#include <QNetworkAccessManager>

namespace nolari::test {

namespace {

// Counts every request for a token. When `unreachable` is set it is called before the sign-in
// check, whatever the sign-in. Signed out yields nullopt, never an empty token.
QCoro::Task<std::optional<QString>> sessionToken(std::shared_ptr<FakeSession> session) {
    ++session->asked;
    if (session->unreachable)
        session->unreachable();
    if (!session->signedIn)
        co_return std::nullopt;
    const QString token = session->token; // co_return of a member would move out of it
    co_return token;
}

} // namespace

// Pads n to twelve digits in the last group, e.g. 7 gives 00000000-0000-4000-8000-000000000007.
// The parse result is dereferenced without a check, so n must fit in twelve digits.
QUuid uuid(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

std::optional<QString> storedTitle(CallRepository& repo, const QUuid& id) {
    const auto titles = repo.dbQueue().read(
        [&](Db& db) { return db.fetchTexts("SELECT title FROM call WHERE id = ?", {uuidText(id)}); });
    // An unknown id gives nullopt rather than an empty title.
    if (titles.empty())
        return std::nullopt;
    return titles.front();
}

ContainerWorld::ContainerWorld()
    : network(std::make_shared<QNetworkAccessManager>()),
      now(std::make_shared<QDateTime>(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)) {}

QString ContainerWorld::libraryPath() const {
    return QDir(dataPath()).filePath(QStringLiteral("Nolari/nolari.sqlite"));
}

std::unique_ptr<CallRepository> ContainerWorld::openLibrary() const {
    QDir(dataPath()).mkpath(QStringLiteral("Nolari"));
    return CallRepository::onDisk(libraryPath(), [now = now] { return *now; });
}

ContainerDeps ContainerWorld::deps() const {
    ContainerDeps deps;
    deps.defaults = defaults;
    deps.secrets = secrets;
    // `has` is copied when deps() runs, so changing hasDataDirectory afterwards affects only
    // containers started later.
    deps.dataDirectory = [path = dataPath(), has = hasDataDirectory]() -> std::optional<QString> {
        if (!has)
            return std::nullopt;
        return path;
    };
    deps.makeCalendar = [] { return std::make_shared<NoCalendarProvider>(); };
    // The same provider object, possibly empty, is returned on every call.
    deps.makeAuthProvider = [provider = authProvider]() -> std::shared_ptr<AuthProvider> { return provider; };
    deps.makeSyncBackend = []() -> std::shared_ptr<SyncBackend> { return nullptr; };
    // Leaving accessToken unset models a build without the hosted account service.
    if (hostedService)
        deps.accessToken = [session = session] { return sessionToken(session); };
    deps.endpoints = endpoints;
    deps.network = network;
    // Reads the shared instant on each call, so a test that moves `now` moves the container's
    // clock as well.
    deps.clock = [now = now] { return *now; };
    return deps;
}

} // namespace nolari::test
