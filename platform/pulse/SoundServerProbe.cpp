/*
 * Probes the sound server with a private PulseContext: a connect error maps to an access kind,
 * otherwise the server information is read within the rest of the same deadline.
 */
#include "platform/pulse/SoundServerProbe.h"

namespace nolari {

SoundServerAccess probeSoundServer(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    SoundServerAccess access;
    PulseContext context;
    if (const auto error = context.connect(timeout)) {
        switch (*error) {
        case PulseConnectError::accessDenied:
            access.kind = SoundServerAccess::Kind::accessDenied;
            break;
        case PulseConnectError::timeout:
            access.kind = SoundServerAccess::Kind::timeout;
            break;
        case PulseConnectError::refused:
        case PulseConnectError::failed:
            access.kind = SoundServerAccess::Kind::refused;
            break;
        }
        return access;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // At least 1 ms, so a spent deadline still gives the look-up one short try instead of a zero
    // wait.
    const auto server = context.serverInfo(std::max(left, std::chrono::milliseconds(1)));
    if (!server) {
        // Still connected means the answer was late; a lost connection counts as refused.
        access.kind =
            context.isConnected() ? SoundServerAccess::Kind::timeout : SoundServerAccess::Kind::refused;
        return access;
    }
    access.kind = SoundServerAccess::Kind::granted;
    access.server = *server;
    return access;
}

} // namespace nolari
