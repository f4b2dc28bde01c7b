#pragma once

#include "app/App/AppContainer.h"
#include "app/App/ContainerDeps.h"
#include "app/App/Defaults.h"
#include "core/Persistence/CallRepository.h"
#include "core/Secrets/InMemorySecrets.h"

#include <QDateTime>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::test {

// A fixed identifier per number: 00000000-0000-4000-8000-<n, 12 digits>.
QUuid uuid(int n);

// The stored title of a call, read straight from the library's row (tombstones included).
std::optional<QString> storedTitle(CallRepository& repo, const QUuid& id);

// In-memory secrets that record which keys were asked for.
class CountingSecrets final : public SecretsStore {
public:
    void set(const QString& value, SecretKey key) override { m_inner.set(value, key); }
    std::optional<QString> get(SecretKey key) const override {
        asked.append(key);
        return m_inner.get(key);
    }
    mutable QList<SecretKey> asked;

private:
    InMemorySecrets m_inner;
};

// The hosted service's session as the container's token source sees it.
struct FakeSession {
    bool signedIn = true;
    // The stored session cannot be renewed now: asking for the token raises this.
    std::function<void()> unreachable;
    QString token = QStringLiteral("token-1");
    int asked = 0;
};

// Everything a container is built from, over fakes: in-memory settings and secrets, a temporary
// data folder, a fake account session and a fixed clock.
class ContainerWorld {
public:
    ContainerWorld();

    QString dataPath() const { return m_dataDir.path(); }
    // The library file the container opens.
    QString libraryPath() const;
    // Opens (and creates) the library at libraryPath() with the world's clock, e.g. to seed it
    // before the container starts.
    std::unique_ptr<CallRepository> openLibrary() const;

    ContainerDeps deps() const;
    std::unique_ptr<AppContainer> start() const { return std::make_unique<AppContainer>(deps()); }

    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    // The account's sign-in provider; the stand-alone one when empty.
    std::shared_ptr<AuthProvider> authProvider;
    std::shared_ptr<QNetworkAccessManager> network;
    std::shared_ptr<QDateTime> now;
    // Without data folder the container has nowhere to keep the library.
    bool hasDataDirectory = true;
    // Without a hosted account service there is no token source (a build without one).
    bool hostedService = true;
    // Where the services are (the build's own addresses until a test points them elsewhere).
    ServiceEndpoints endpoints = ServiceEndpoints::builtIn();

private:
    QTemporaryDir m_dataDir;
};

} // namespace nolari::test
