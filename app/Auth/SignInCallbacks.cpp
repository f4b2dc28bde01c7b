/*
 * UniqueConnection makes a repeated call add no second connection, so each callback reaches
 * handleCallback once.
 */
#include "Auth/SignInCallbacks.h"

#include "Auth/SystemBrowserSignIn.h"
#include "platform/websession/CallbackRouter.h"

namespace nolari {

void routeSignInCallbacks(CallbackRouter* router) {
    QObject::connect(router, &CallbackRouter::callbackReceived, SystemBrowserSignIn::shared(),
                     &SystemBrowserSignIn::handleCallback, Qt::UniqueConnection);
}

} // namespace nolari
