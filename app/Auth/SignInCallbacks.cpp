#include "Auth/SignInCallbacks.h"

#include "Auth/SystemBrowserSignIn.h"
#include "platform/websession/CallbackRouter.h"

namespace nolari {

std::optional<int> handOffSignInCallback(const QStringList& arguments) {
    return CallbackRouter::handOff(arguments);
}

void startSignInCallbackRouting(QObject* parent) {
    auto* router = new CallbackRouter(parent);
    QObject::connect(router, &CallbackRouter::callbackReceived, SystemBrowserSignIn::shared(),
                     &SystemBrowserSignIn::handleCallback);
    router->listen();
}

} // namespace nolari
