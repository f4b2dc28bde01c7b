#pragma once

namespace nolari {

class CallbackRouter;

// For the running instance, before the main window loads: gives the "nolari:" URLs that later
// launches hand to `router` to the browser sign-in.
void routeSignInCallbacks(CallbackRouter* router);

} // namespace nolari
