#pragma once

#include "core/Transcription/TranscriptionBackend.h"

#include <QByteArray>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace nolari::test {

// A transcription backend that only records what it is sent, from any thread.
class RecordingTranscriptionBackend : public TranscriptionBackend {
public:
    struct Chunk {
        Speaker speaker = Speaker::me;
        QByteArray pcm;
        std::chrono::steady_clock::time_point at;
    };

    std::shared_ptr<LiveSegmentStream> stream() override;
    void send(const QByteArray& pcm16k, Speaker channel) override;
    void finish() override;

    std::vector<Chunk> chunks() const;
    std::vector<Chunk> chunks(Speaker speaker) const;
    // Every chunk of one speaker, joined.
    QByteArray audio(Speaker speaker) const;
    size_t chunkCount() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
    std::shared_ptr<LiveSegmentStream> m_stream;
};

} // namespace nolari::test
