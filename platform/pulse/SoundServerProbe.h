#pragma once

#include "platform/pulse/PulseContext.h"

#include <chrono>

namespace nolari {

// Whether this process may use the sound server: one short connection of its own.
struct SoundServerAccess {
    enum class Kind {
        granted,      // connected and allowed to read the server's information
        refused,      // no server, or the connection was refused
        accessDenied, // the server turned us away
        timeout,      // no answer in time
    };
    Kind kind = Kind::refused;
    // When granted: the server's default devices (possibly empty: a missing device is not a
    // matter of access).
    PulseServerInfo server;

    bool isGranted() const { return kind == Kind::granted; }
};

// Connects, reads the server information and disconnects, blocking for at most `timeout` in all.
// Never autospawns a server.
SoundServerAccess probeSoundServer(std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace nolari
