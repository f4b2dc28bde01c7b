/*
 * Converts float samples to 16-bit little-endian bytes in one pass over a buffer sized at two
 * bytes per sample.
 */
#include "app/Audio/PCMConverter.h"

#include <cmath>
#include <cstdint>

namespace nolari::PCMConverter {

QByteArray toInt16LE(std::span<const float> samples) {
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    char* out = bytes.data();
    for (const float x : samples) {
        int16_t value;
        if (std::isnan(x) || x >= 1.0f)
            value = 32767;
        else if (x < -1.0f)
            value = -32768;
        else if (x < 0.0f)
            value = static_cast<int16_t>(x * 32768.0f);
        else
            value = static_cast<int16_t>(x * 32767.0f);
        // The unsigned cast keeps the two's-complement bits, so -1 becomes 0xffff and is written
        // as ff ff.
        const auto bits = static_cast<uint16_t>(value);
        *out++ = static_cast<char>(bits & 0xff);
        *out++ = static_cast<char>(bits >> 8);
    }
    return bytes;
}

} // namespace nolari::PCMConverter
