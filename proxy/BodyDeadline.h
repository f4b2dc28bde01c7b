#pragma once

#include "proxy/MaybeTlsStream.h"

#include <chrono>
#include <memory>

namespace nolari::proxy {

// Ends the read under way when the body falls behind its deadline, leaving the connection open
// for the answer. The wait's handler may run after the body is in (cancelled or not), so it acts
// only while its own arming holds: each arming has a state of its own, so that a wait that ended
// just as its read's data arrived cannot cut the next read, armed meanwhile. The handler runs on
// the connection's strand, like the reader.
struct BodyDeadline {
    struct State {
        bool armed = false;
        bool passed = false;
    };
    explicit BodyDeadline(net::any_io_executor executor) : timer(std::move(executor)) {}
    ~BodyDeadline() { state->armed = false; }
    BodyDeadline(const BodyDeadline&) = delete;
    BodyDeadline& operator=(const BodyDeadline&) = delete;

    void arm(std::chrono::steady_clock::time_point at, beast::tcp_stream& stream) {
        state->armed = false;
        state = std::make_shared<State>();
        state->armed = true;
        timer.expires_at(at);
        timer.async_wait([state = state, socket = &stream](beast::error_code ec) {
            if (ec || !state->armed)
                return;
            state->passed = true;
            socket->cancel();
        });
    }
    void disarm() {
        state->armed = false;
        timer.cancel();
    }
    // Whether the deadline passed while armed (and ended the read).
    bool passed() const { return state->passed; }

    std::shared_ptr<State> state = std::make_shared<State>();
    net::steady_timer timer;
};

} // namespace nolari::proxy
