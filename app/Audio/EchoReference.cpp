/*
 * Keeps the far-end signal as a queue of timestamped blocks behind one mutex. push copies a buffer
 * in while listening and trims the oldest blocks past two seconds. take drains, in order, every
 * sample captured before a time. Turning listening off empties the queue.
 */
#include "app/Audio/EchoReference.h"

namespace nolari {

namespace {
// Two seconds at 16 kHz: 32000 samples.
constexpr size_t kMaxQueued = 2 * EchoReference::kRate;
}

void EchoReference::push(std::span<const float> samples, int64_t captureStartUs) {
    if (samples.empty())
        return;
    std::lock_guard guard(m_mutex);
    if (!m_listening)
        return;
    m_blocks.push_back(Block{captureStartUs, 0, std::vector<float>(samples.begin(), samples.end())});
    m_queued += samples.size();
    // m_queued counts only untaken samples, so a partly taken front block gives back just its
    // remainder. A single push larger than the cap can drop its own block as well.
    while (m_queued > kMaxQueued && !m_blocks.empty()) {
        m_queued -= m_blocks.front().samples.size() - m_blocks.front().offset;
        m_blocks.pop_front();
    }
}

std::optional<int64_t> EchoReference::take(int64_t untilUs, std::vector<float>& out) {
    std::lock_guard guard(m_mutex);
    std::optional<int64_t> end;
    while (!m_blocks.empty()) {
        Block& block = m_blocks.front();
        size_t index = block.offset;
        // At 16 kHz a sample lasts 62.5 µs: index 3 of a block starting at 1000 µs is at 1000 +
        // 3000000 / 16000 = 1187 µs, rounded down.
        while (index < block.samples.size() && block.timeOf(index) < untilUs)
            ++index;
        if (index > block.offset) {
            out.insert(out.end(), block.samples.begin() + static_cast<std::ptrdiff_t>(block.offset),
                       block.samples.begin() + static_cast<std::ptrdiff_t>(index));
            m_queued -= index - block.offset;
            block.offset = index;
            end = block.timeOf(index);
        }
        if (block.offset < block.samples.size())
            break;
        m_blocks.pop_front();
    }
    return end;
}

void EchoReference::setSinkLatency(std::chrono::microseconds latency) {
    std::lock_guard guard(m_mutex);
    m_sinkLatency = latency;
}

std::chrono::microseconds EchoReference::sinkLatency() const {
    std::lock_guard guard(m_mutex);
    return m_sinkLatency;
}

void EchoReference::setListening(bool listening) {
    std::lock_guard guard(m_mutex);
    m_listening = listening;
    if (!listening) {
        m_blocks.clear();
        m_queued = 0;
    }
}

bool EchoReference::isListening() const {
    std::lock_guard guard(m_mutex);
    return m_listening;
}

} // namespace nolari
