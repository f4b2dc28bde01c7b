#pragma once

#include "core/Models/Speaker.h"
#include "core/Transcription/LiveSegmentStream.h"

#include <QByteArray>
#include <memory>

namespace nolari {

// The live transcription service of one call: one stream of results for both speakers.
class TranscriptionBackend {
public:
    virtual ~TranscriptionBackend() = default;

    // Opens the service and returns the stream of results of both speakers.
    virtual std::shared_ptr<LiveSegmentStream> stream() = 0;

    // Sends one chunk of 16 kHz mono s16le PCM of one speaker; an empty chunk is dropped. Callable
    // from any thread.
    virtual void send(const QByteArray& pcm16k, Speaker channel) = 0;

    // Closes the service; the stream ends shortly after. Callable from any thread.
    virtual void finish() = 0;
};

} // namespace nolari
