#include "app/Auth/StubAuthProvider.h"

namespace nolari {

namespace {

AuthUser placeholderUser(const QString& id) {
    return AuthUser{id, QStringLiteral("Utente di prova"), QStringLiteral("utente.prova@example.com"),
                    std::nullopt};
}

} // namespace

AuthUser StubAuthProvider::appleUser() {
    return placeholderUser(QStringLiteral("stub-apple"));
}

AuthUser StubAuthProvider::googleUser() {
    return placeholderUser(QStringLiteral("stub-google"));
}

QCoro::Task<std::optional<AuthUser>> StubAuthProvider::restoreSession() {
    co_return std::nullopt;
}

QCoro::Task<AuthUser> StubAuthProvider::signInWithApple() {
    co_return appleUser();
}

QCoro::Task<AuthUser> StubAuthProvider::signInWithGoogle() {
    co_return googleUser();
}

QCoro::Task<void> StubAuthProvider::signOut() {
    co_return;
}

} // namespace nolari
