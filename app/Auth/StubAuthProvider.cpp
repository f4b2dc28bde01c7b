/*
 * Pretends to sign in by returning a fixed user for each provider, without any window or network.
 * With settings, it keeps the last provider under one text key. restoreSession maps "apple" or
 * "google" to that user; anything else, including a missing or emptied key, gives nothing. signOut
 * writes an empty text, which therefore restores as signed out.
 */
#include "app/Auth/StubAuthProvider.h"

#include "app/App/Defaults.h"

#include <utility>

namespace nolari {

namespace {

const QString kKeptUser = QStringLiteral("nolari.standAloneUser");

AuthUser placeholderUser(const QString& id) {
    return AuthUser{id, QStringLiteral("Utente di prova"), QStringLiteral("utente.prova@example.com"),
                    std::nullopt};
}

} // namespace

StubAuthProvider::StubAuthProvider(std::shared_ptr<Defaults> settings) : m_settings(std::move(settings)) {}

AuthUser StubAuthProvider::appleUser() {
    return placeholderUser(QStringLiteral("stub-apple"));
}

AuthUser StubAuthProvider::googleUser() {
    return placeholderUser(QStringLiteral("stub-google"));
}

QCoro::Task<std::optional<AuthUser>> StubAuthProvider::restoreSession() {
    // Without settings, kept is empty, so every launch restores nobody.
    const std::optional<QString> kept = m_settings ? m_settings->text(kKeptUser) : std::nullopt;
    if (kept == QLatin1String("apple"))
        co_return appleUser();
    if (kept == QLatin1String("google"))
        co_return googleUser();
    co_return std::nullopt;
}

QCoro::Task<AuthUser> StubAuthProvider::signInWithApple() {
    if (m_settings)
        m_settings->setText(kKeptUser, QStringLiteral("apple"));
    co_return appleUser();
}

QCoro::Task<AuthUser> StubAuthProvider::signInWithGoogle() {
    if (m_settings)
        m_settings->setText(kKeptUser, QStringLiteral("google"));
    co_return googleUser();
}

QCoro::Task<void> StubAuthProvider::signOut() {
    if (m_settings)
        m_settings->setText(kKeptUser, QString());
    co_return;
}

} // namespace nolari
