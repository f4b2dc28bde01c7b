#pragma once

#include "core/Auth/AuthError.h"
#include "core/Auth/AuthProvider.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>

namespace nolari {

class HostedClient;

// Sign-in with Apple or Google through the hosted authentication service: the provider's page in
// the user's browser, the session kept by the shared hosted client.
class SupabaseAuthProvider final : public AuthProvider {
public:
    // Opens the authorisation URL and gives the callback URL (the browser sign-in in the
    // application; tests follow the redirect themselves).
    using PresentWebAuth = std::function<QCoro::Task<QUrl>(QUrl)>;

    // The OAuth redirect target, whose scheme the desktop hands back to the application: the
    // browser sign-in's callback URL.
    static QUrl redirectURL();

    SupabaseAuthProvider(HostedClient* client, PresentWebAuth presentWebAuth);
    ~SupabaseAuthProvider() override;

    // A provider over the shared hosted client and the system browser; nothing without backend
    // configuration.
    static std::unique_ptr<SupabaseAuthProvider> make();

    QCoro::Task<std::optional<AuthUser>> restoreSession() override;
    QCoro::Task<AuthUser> signInWithApple() override;
    QCoro::Task<AuthUser> signInWithGoogle() override;
    QCoro::Task<void> signOut() override;
    void setSessionEndedHandler(std::function<void()> handler) override;

    // The metadata's text entries; every other JSON value is dropped.
    static QVariantMap plainMetadata(const QJsonObject& metadata);
    // Any failure as the sign-in error shown: an AuthError unchanged, anything else as
    // AuthError::provider with its description.
    static AuthError mapError(std::exception_ptr error);

private:
    QCoro::Task<AuthUser> signIn(QString provider);

    QPointer<HostedClient> m_client;
    PresentWebAuth m_presentWebAuth;
    // Receives the client's refusal of the session for the handler.
    std::unique_ptr<QObject> m_sessionWatcher;
};

} // namespace nolari
