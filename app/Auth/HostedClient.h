#pragma once

#include "Auth/AuthSessionStorage.h"
#include "Auth/HostedAuthClient.h"
#include "Auth/RestClient.h"
#include "Auth/SupabaseConfig.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace nolari {

// The one client of the hosted backend: its network manager (which never follows a redirect), the
// authentication client with the sign-in session, and the REST table client, whose requests carry
// that session's access token. Lives on the main thread.
class HostedClient : public QObject {
    Q_OBJECT
public:
    // `sessionStorage` keeps the session across launches (the Secret Service in the application).
    HostedClient(SupabaseConfig config, std::unique_ptr<AuthSessionStorage> sessionStorage,
                 QObject* parent = nullptr);
    ~HostedClient() override;

    const SupabaseConfig& config() const { return m_config; }
    QNetworkAccessManager* network() { return &m_network; }
    HostedAuthClient* auth() { return m_auth; }
    RestClient* rest() { return m_rest.get(); }

private:
    // The access token of the REST requests (RestClient::AccessTokenSource).
    static QCoro::Task<std::optional<QString>> userToken(QPointer<HostedAuthClient> auth);

    SupabaseConfig m_config;
    QNetworkAccessManager m_network;
    HostedAuthClient* m_auth; // child
    std::unique_ptr<RestClient> m_rest;
};

// The process's one hosted client, made from the configuration built into the application on the
// first call that finds a valid one, and kept until the process ends. Main thread only.
class SupabaseClientFactory {
public:
    // The shared client; nothing when the bundle holds no valid configuration (nothing is cached
    // then, so the next call reads the bundle again).
    static HostedClient* shared();

    // From now on the shared client is made from `config` instead of the bundle (nothing: there is
    // no hosted service). A client made before is deleted, so that the next shared() starts afresh
    // from the stored session. The composition of the application calls it once, before anything
    // asks for the client.
    static void configure(std::optional<SupabaseConfig> config);

    // Tests: read the configuration from another directory, and forget the cached client.
    static void setBundleForTesting(const QString& directory);
    static void resetForTesting();
};

} // namespace nolari
