/*
 * Assembles the desktop's dependencies. builtIn() collects the service addresses from the build's
 * configuration. system() then configures the process's shared hosted client from those addresses
 * and fills each store, factory and callback of ContainerDeps with its desktop implementation.
 * Order matters: configuring must come before the token callback is decided.
 */
#include "app/App/ContainerDeps.h"

#include "app/App/Defaults.h"
#include "app/Auth/HostedAuthClient.h"
#include "app/Auth/HostedClient.h"
#include "app/Auth/SupabaseAuthProvider.h"
#include "app/Sync/SupabaseSyncBackend.h"
#include "core/Auth/AuthProvider.h"
#include "core/Backends/AnthropicClientConfig.h"
#include "core/Text/Timestamp.h"
#include "core/Transcription/DeepgramClientConfig.h"
#include "nolari/BuildConfig.h"
#include "platform/eds/EdsCalendarProvider.h"
#include "platform/secret/KeychainSecrets.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <utility>

namespace nolari {

namespace {

// The shared hosted client's current access token, renewed when about to expire; nothing
// without a hosted service or when nobody is signed in.
QCoro::Task<std::optional<QString>> hostedAccessToken() {
    // The shared client is looked up on every call rather than captured, so each request sees the
    // client as it stands at that moment.
    HostedClient* client = SupabaseClientFactory::shared();
    if (!client)
        co_return std::nullopt;
    // Awaiting the task here passes its value, or its exception, through to the caller unchanged.
    auto token = client->auth()->accessToken();
    co_return co_await token;
}

} // namespace

ServiceEndpoints ServiceEndpoints::builtIn() {
    ServiceEndpoints endpoints;
    endpoints.liveListen = DeepgramClientConfig::serviceEndpoint();
    endpoints.messages = AnthropicClientConfig::directEndpoint();
    endpoints.relay = QUrl(QString::fromUtf8(build::proxyBaseUrl));
    endpoints.hosted = SupabaseConfig::fromBundle(SupabaseConfig::mainBundle());
    return endpoints;
}

ContainerDeps ContainerDeps::system(ServiceEndpoints endpoints) {
    // This must run before the shared() check below; otherwise the token callback would stay unset
    // even for a build that has a hosted service.
    SupabaseClientFactory::configure(endpoints.hosted);
    ContainerDeps deps;
    deps.endpoints = std::move(endpoints);
    deps.defaults = std::make_shared<SettingsDefaults>();
    deps.secrets = std::make_shared<KeychainSecrets>(QStringLiteral("srl.velzio.nolari"));
    // An empty writable location is reported as nothing rather than as an empty path.
    deps.dataDirectory = []() -> std::optional<QString> {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (location.isEmpty())
            return std::nullopt;
        return location;
    };
    deps.makeCalendar = [] { return std::make_shared<EdsCalendarProvider>(); };
    deps.makeAuthProvider = []() -> std::shared_ptr<AuthProvider> { return SupabaseAuthProvider::make(); };
    deps.makeSyncBackend = []() -> std::shared_ptr<SyncBackend> { return SupabaseSyncBackend::make(); };
    // Without a shared client, accessToken stays an empty function. afterStart is left empty too.
    if (SupabaseClientFactory::shared())
        deps.accessToken = [] { return hostedAccessToken(); };
    deps.network = std::make_shared<QNetworkAccessManager>();
    deps.clock = [] { return nowUtc(); };
    return deps;
}

} // namespace nolari
