#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace nolari {

// The far-end signal (what the system plays, at 16 kHz mono) handed from the system-audio capture
// to the microphone's echo canceller, with the time each sample was captured. Thread-safe: the
// system-audio capture pushes, the microphone takes. It keeps at most two seconds and accepts
// samples only while a canceller listens.
class EchoReference {
public:
    static constexpr int kRate = 16000;

    // Samples captured from `captureStartUs` (steady clock, microseconds) on.
    void push(std::span<const float> samples, int64_t captureStartUs);

    // Appends, in order, every sample captured before `untilUs` to `out`; returns the capture
    // time just after the last sample taken, if any was.
    std::optional<int64_t> take(int64_t untilUs, std::vector<float>& out);

    // How long the sink holds audio after the monitor saw it: the least delay of an echo.
    void setSinkLatency(std::chrono::microseconds latency);
    std::chrono::microseconds sinkLatency() const;

    void setListening(bool listening);
    bool isListening() const;

private:
    struct Block {
        int64_t startUs = 0;
        size_t offset = 0; // samples already taken
        std::vector<float> samples;
        int64_t timeOf(size_t index) const { return startUs + static_cast<int64_t>(index) * 1000000 / kRate; }
    };

    mutable std::mutex m_mutex;
    std::deque<Block> m_blocks;
    size_t m_queued = 0;
    bool m_listening = false;
    std::chrono::microseconds m_sinkLatency{0};
};

} // namespace nolari
