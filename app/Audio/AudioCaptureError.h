#pragma once

#include "core/Text/Error.h"

#include <QString>

namespace nolari {

// Why a capture (microphone or system audio) could not start.
class AudioCaptureError : public Error {
public:
    enum class Kind {
        soundServerUnreachable, // no connection to the sound server
        noMicrophone,           // no capture device, or the default source is a monitor
        noOutputDevice,         // no default sink whose monitor could be recorded
        streamFailed,           // the sound server refused or ended the stream
    };

    explicit AudioCaptureError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind kind() const { return m_kind; }
    std::optional<QString> description() const override;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace nolari
