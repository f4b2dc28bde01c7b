#pragma once

#include "core/Sync/NoteCrypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Seams of NoteCrypto for tests: a fixed nonce for known-answer vectors, a replaceable random
// generator and a count of derivations. Not for application code.
namespace nolari::NoteCrypto::seams {

// encrypt with the given 12-byte nonce instead of a random one.
QByteArray sealWithNonce(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad,
                         QByteArrayView nonce);

// Fills `count` bytes at `out`; returns false when the generator failed.
using RandomGenerator = bool (*)(unsigned char* out, int count);

// Replaces the generator behind every random byte of NoteCrypto (salts, keys, nonces) for the
// lifetime of the object; nullptr restores the system's generator.
class ScopedRandomGenerator {
public:
    explicit ScopedRandomGenerator(RandomGenerator generator);
    ~ScopedRandomGenerator();
    ScopedRandomGenerator(const ScopedRandomGenerator&) = delete;
    ScopedRandomGenerator& operator=(const ScopedRandomGenerator&) = delete;

private:
    RandomGenerator m_previous;
};

// How many PBKDF2 derivations this process has started.
quint64 derivationCount();

} // namespace nolari::NoteCrypto::seams
