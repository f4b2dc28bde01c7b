#pragma once

#include "core/Text/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace nolari {

// A key-encryption or data key held in memory. The bytes are wiped when the holder dies or is
// overwritten; copies wipe their own bytes.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(QByteArrayView bytes);
    ~SymmetricKey();
    SymmetricKey(const SymmetricKey& other);
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;

    qsizetype size() const { return qsizetype(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.empty(); }
    const unsigned char* data() const { return m_bytes.data(); }
    QByteArrayView bytes() const { return QByteArrayView(m_bytes.data(), qsizetype(m_bytes.size())); }
    // Standard padded Base64 of the raw bytes (44 characters for a 32-byte key).
    QString toBase64() const;

    bool operator==(const SymmetricKey& other) const { return m_bytes == other.m_bytes; }

private:
    void wipe() noexcept;

    std::vector<unsigned char> m_bytes;
};

// A data key sealed under a key derived from the passphrase, as the remote store keeps it.
struct WrappedKey {
    QByteArray salt;       // 16 bytes in every key made here
    qint64 iterations = 0; // the PBKDF2 iteration count of the key-encryption key
    QByteArray wrappedDEK; // nonce (12) + sealed data key + tag (16): 60 bytes for a 32-byte key

    bool operator==(const WrappedKey&) const = default;
};

// A failed key derivation, sealing or opening. The cases carry no text of their own.
class NoteCryptoError final : public Error {
public:
    enum class Kind {
        derivation,         // the key derivation failed or its parameters cannot be derived
        decryption,         // a box did not authenticate under the key and additional data
        malformed,          // a box cannot be parsed, or sealing produced nothing
        insecureParameters, // a stored iteration count outside what this system accepts
    };

    explicit NoteCryptoError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    bool operator==(const NoteCryptoError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// Where makeWrappedKey takes its salt from: a function from a byte count to that many bytes.
using RandomBytesSource = std::function<QByteArray(qsizetype)>;

// Key derivation (PBKDF2-HMAC-SHA256), data-key wrapping and record sealing (AES-GCM, combined
// form nonce + ciphertext + tag). Pure functions, usable from any thread; failures throw
// NoteCryptoError.
namespace NoteCrypto {

// The iteration count of every new wrapped key.
inline constexpr qint64 defaultIterations = 210000;
// The lowest stored count unwrapDEK accepts.
inline constexpr qint64 minimumIterations = 100000;
// The highest count accepted anywhere: a stored count above it would hold the derivation for
// minutes or hours. No installation writes more than defaultIterations.
inline constexpr qint64 maximumIterations = 10000000;

inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;
inline constexpr qsizetype saltSize = 16;
inline constexpr qsizetype keySize = 32;

// The 32-byte key of PBKDF2-HMAC-SHA256 over the passphrase's UTF-8 bytes as typed (no trimming,
// no normalisation) and the salt (any length, empty included). A count outside 1 to INT_MAX, or
// a failing derivation, throws derivation.
SymmetricKey deriveKEK(const QString& passphrase, QByteArrayView salt, qint64 iterations);

// `count` bytes of the system's secure generator. When the generator fails nothing is returned:
// throws malformed.
QByteArray secureRandom(qsizetype count);

struct NewWrappedKey {
    WrappedKey wrapped;
    SymmetricKey dek;
};

// A new random 32-byte data key wrapped under the key derived from the passphrase with a salt of
// 16 bytes from `randomBytes` and the given count (below the minimum too, but never above the
// maximum: insecureParameters). Throws derivation or malformed (also when a random source
// fails or gives the wrong number of bytes).
NewWrappedKey makeWrappedKey(const QString& passphrase, qint64 iterations,
                             const RandomBytesSource& randomBytes = secureRandom);

// The data key inside a stored wrapped key. A count below the minimum or above the maximum
// throws insecureParameters before anything is derived; a box under 28 bytes throws malformed; a
// wrong passphrase or an altered box throws decryption. A box that opens to something other than
// a 16-, 24- or 32-byte key throws malformed: no cipher could use it.
SymmetricKey unwrapDEK(const QString& passphrase, const WrappedKey& wrapped);

// The AES-GCM box of `plaintext` under the key (16, 24 or 32 bytes select AES-128, -192 or
// -256) with a fresh random nonce and the additional data, in combined form (plaintext + 28
// bytes). Any failure, a key of another length included, throws malformed.
QByteArray encrypt(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad);

// The plaintext of a combined box. Under 28 bytes throws malformed; a box that does not
// authenticate under the key and additional data, or a key of another length, throws decryption.
QByteArray decrypt(QByteArrayView box, const SymmetricKey& key, QByteArrayView aad);

} // namespace NoteCrypto

} // namespace nolari
