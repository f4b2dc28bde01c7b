#pragma once

#include <QByteArray>
#include <span>

namespace nolari::PCMConverter {

// Float samples in [-1, 1] to signed 16-bit little-endian bytes: x >= 1 or not a number gives
// 32767, x < -1 gives -32768, negative x is scaled by 32768 and the rest by 32767, truncated
// towards zero. Two bytes per sample, low byte first.
QByteArray toInt16LE(std::span<const float> samples);

} // namespace nolari::PCMConverter
