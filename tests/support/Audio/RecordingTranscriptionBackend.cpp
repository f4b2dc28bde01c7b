/*
 * Records every PCM chunk the code under test sends, with its speaker and the time it arrived, so
 * the test can check what the backend was given. One mutex guards both the chunk list and the live
 * stream, so capture threads and the test thread can call in any order. stream() creates the live
 * segment stream on first use and hands every caller that same object. finish() only closes that
 * stream and leaves the recorded chunks in place. The readers return copies, so a test can inspect
 * them while sending goes on.
 */
#include "support/Audio/RecordingTranscriptionBackend.h"

namespace nolari::test {

std::shared_ptr<LiveSegmentStream> RecordingTranscriptionBackend::stream() {
    std::lock_guard guard(m_mutex);
    if (!m_stream)
        m_stream = std::make_shared<LiveSegmentStream>();
    return m_stream;
}

void RecordingTranscriptionBackend::send(const QByteArray& pcm16k, Speaker channel) {
    std::lock_guard guard(m_mutex);
    m_chunks.push_back(Chunk{channel, pcm16k, std::chrono::steady_clock::now()});
}

void RecordingTranscriptionBackend::finish() {
    // The stream is copied under the lock but finished outside it, so the mutex is not held while
    // it finishes; before any stream() call there is no stream and nothing happens.
    std::shared_ptr<LiveSegmentStream> stream;
    {
        std::lock_guard guard(m_mutex);
        stream = m_stream;
    }
    if (stream)
        stream->finish();
}

std::vector<RecordingTranscriptionBackend::Chunk> RecordingTranscriptionBackend::chunks() const {
    std::lock_guard guard(m_mutex);
    return m_chunks;
}

std::vector<RecordingTranscriptionBackend::Chunk>
RecordingTranscriptionBackend::chunks(Speaker speaker) const {
    std::lock_guard guard(m_mutex);
    std::vector<Chunk> result;
    for (const Chunk& chunk : m_chunks)
        if (chunk.speaker == speaker)
            result.push_back(chunk);
    return result;
}

QByteArray RecordingTranscriptionBackend::audio(Speaker speaker) const {
    std::lock_guard guard(m_mutex);
    // Chunks are joined in the order send() stored them, and the other speaker's chunks are
    // skipped; with none recorded for this speaker, the result is empty.
    QByteArray joined;
    for (const Chunk& chunk : m_chunks)
        if (chunk.speaker == speaker)
            joined += chunk.pcm;
    return joined;
}

size_t RecordingTranscriptionBackend::chunkCount() const {
    std::lock_guard guard(m_mutex);
    return m_chunks.size();
}

// Only the chunks go: the stream made by stream() stays the same object.
void RecordingTranscriptionBackend::clear() {
    std::lock_guard guard(m_mutex);
    m_chunks.clear();
}

} // namespace nolari::test
