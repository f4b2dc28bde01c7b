#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace nolari {

// One value handed from the sound server's loop thread to a thread waiting for it. The first
// value set wins.
template <typename T> class Handoff {
public:
    void set(T value) {
        {
            std::lock_guard guard(m_mutex);
            if (m_value)
                return;
            m_value = std::move(value);
        }
        m_ready.notify_all();
    }

    std::optional<T> waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(m_mutex);
        m_ready.wait_until(guard, deadline, [this] { return m_value.has_value(); });
        return m_value;
    }

    std::optional<T> wait(std::chrono::milliseconds timeout) {
        return waitUntil(std::chrono::steady_clock::now() + timeout);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;
};

} // namespace nolari
