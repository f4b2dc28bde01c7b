/*
 * Forwards each grant button's request to PermissionGate, which asks the shared probe afresh, and
 * passes its answer back unchanged.
 */
#include "app/Permissions/PermissionRequester.h"

#include "app/Permissions/PermissionGate.h"

namespace nolari {

QCoro::Task<bool> GatePermissionRequester::requestMic() {
    co_return co_await PermissionGate::requestMic();
}

QCoro::Task<bool> GatePermissionRequester::requestScreen() {
    co_return co_await PermissionGate::requestScreen();
}

} // namespace nolari
