#pragma once

#include <QtGlobal>
#include <chrono>

namespace nolari {

// When a request is given up for lack of progress; its length alone never ends it, since a slow
// but steady link moves every byte in the end. A request is cut when no byte has moved either way
// (request body sent, answer received) for `stall`, or when it falls under the rate floor: one that
// has moved B bytes so far may last `grace` + B / `floorBytesPerSecond`, so that past the grace
// period its average rate must keep to the floor. A server that sends a byte now and then, or one
// that stops reading or sending, is cut; an 80 KB/s transfer of any size is not.
struct TransferPolicy {
    std::chrono::milliseconds stall;
    std::chrono::milliseconds grace;
    qint64 floorBytesPerSecond = 0; // 0: no floor

    bool operator==(const TransferPolicy&) const = default;
};

} // namespace nolari
