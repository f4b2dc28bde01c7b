/*
 * Picks the main window's screen: route() checks for a start-up error, then a loading sign-in,
 * then needsOnboarding(). screen() gives QML the same result as an int.
 */
#include "Views/Shell/RootRouter.h"

namespace nolari {

bool RootRouter::needsOnboarding(AuthState::Kind auth, bool hasKeys) {
    switch (auth) {
    case AuthState::Kind::SignedOut:
        return true;
    case AuthState::Kind::Loading:
        return false;
    case AuthState::Kind::SignedIn:
        break;
    }
    // Only a signed-in user gets here, so a signed-in user without keys still goes to onboarding.
    return !hasKeys;
}

RootRouter::Screen RootRouter::route(bool hasStartupError, AuthState::Kind auth, bool hasKeys) {
    if (hasStartupError)
        return Screen::Error;
    if (auth == AuthState::Kind::Loading)
        return Screen::Loading;
    if (needsOnboarding(auth, hasKeys))
        return Screen::Onboarding;
    return Screen::Library;
}

int RootRouter::screen(bool hasStartupError, int auth, bool hasKeys) const {
    return int(route(hasStartupError, AuthState::Kind(auth), hasKeys));
}

} // namespace nolari
