#include "Auth/HostedClient.h"

#include "Auth/HostedErrors.h"
#include "Auth/SecretServiceSessionStorage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <utility>

namespace nolari {

HostedClient::HostedClient(SupabaseConfig config, std::unique_ptr<AuthSessionStorage> sessionStorage,
                           QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    // Every request carries the public key and often a token: none may follow a redirect.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_auth = new HostedAuthClient(m_config, &m_network, std::move(sessionStorage), this);
    m_rest = std::make_unique<RestClient>(
        m_config, &m_network, [auth = QPointer<HostedAuthClient>(m_auth)] { return userToken(auth); });
}

QCoro::Task<std::optional<QString>> HostedClient::userToken(QPointer<HostedAuthClient> auth) {
    if (!auth)
        co_return std::nullopt;
    auto lookup = auth->accessToken();
    std::optional<QString> token = co_await std::move(lookup);
    // Nobody signed in: the request goes with the public key. A session the service refused (now
    // or earlier) is no such case: the user has to sign in again, and nothing is sent meanwhile.
    if (!token && auth && auth->sessionWasRefused())
        throw SessionRefusedError();
    co_return token;
}

HostedClient::~HostedClient() = default;

namespace {

// Plain statics: every user runs on the main thread.
HostedClient* cachedClient = nullptr;
QString bundleDirectory = SupabaseConfig::mainBundle();
// Set by configure(): the configuration to use in place of the bundle's.
std::optional<std::optional<SupabaseConfig>> configured;

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

HostedClient* SupabaseClientFactory::shared() {
    Q_ASSERT(onMainThread());
    if (cachedClient)
        return cachedClient;
    const std::optional<SupabaseConfig> config =
        configured ? *configured : SupabaseConfig::fromBundle(bundleDirectory);
    if (!config)
        return nullptr;
    // Owned by the application object, so that it goes before Qt's own statics do.
    cachedClient = new HostedClient(*config, std::make_unique<SecretServiceSessionStorage>(),
                                    QCoreApplication::instance());
    return cachedClient;
}

void SupabaseClientFactory::configure(std::optional<SupabaseConfig> config) {
    Q_ASSERT(onMainThread());
    delete std::exchange(cachedClient, nullptr);
    configured = std::move(config);
}

void SupabaseClientFactory::setBundleForTesting(const QString& directory) {
    bundleDirectory = directory;
}

void SupabaseClientFactory::resetForTesting() {
    delete cachedClient;
    cachedClient = nullptr;
    configured.reset();
}

} // namespace nolari
