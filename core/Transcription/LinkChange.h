#pragma once

#include "core/Models/Speaker.h"

#include <QString>

namespace nolari {

// The state of one speaker's connection to the live transcription service.
enum class LinkStatus {
    connecting, // no open socket: the first connection or a reconnection is under way
    open,       // a socket is open
    refused,    // the service refused in a way that retrying cannot mend; no further attempt
};

// A speaker's connection changed state, told in order with that speaker's results.
struct LinkChange {
    Speaker speaker = Speaker::me;
    LinkStatus status = LinkStatus::connecting;
    // What the user is told, in Italian: why it was refused, or why it waits (connecting); empty
    // when there is nothing particular to tell.
    QString reason;

    bool operator==(const LinkChange&) const = default;
};

} // namespace nolari
