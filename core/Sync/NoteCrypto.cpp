/*
 * Holds keys in memory, derives key-encryption keys with PBKDF2 and seals records with AES-GCM,
 * all on OpenSSL. Nonces, data keys and default salts come from secureRandom, which calls whatever
 * generator the shared atomic randomGenerator holds at that moment; ScopedRandomGenerator swaps
 * it. encrypt and seams::sealWithNonce both end in seal, decrypt ends in open, and unwrapDEK
 * chains deriveKEK and decrypt under empty additional data. Failures leave through fail as a
 * NoteCryptoError, and temporary buffers holding passwords or key bytes are cleansed on the way
 * out.
 */
#include "core/Sync/NoteCrypto.h"

#include "core/Sync/NoteCryptoSeams.h"

#include <QByteArray>
#include <atomic>
#include <climits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <utility>

namespace nolari {

// SymmetricKey ----------------------------------------------------------------------------------

SymmetricKey::SymmetricKey(QByteArrayView bytes)
    : m_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
              reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {}

// Cleansing here covers the key bytes when a holder goes out of scope, including during exception
// unwinding.
SymmetricKey::~SymmetricKey() {
    wipe();
}

SymmetricKey::SymmetricKey(const SymmetricKey& other) : m_bytes(other.m_bytes) {}

// The source is cleared so that its own destructor finds nothing left to cleanse.
SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    other.m_bytes.clear();
}

// The old bytes are cleansed before being replaced; the self-check keeps wipe from erasing the
// very bytes about to be copied.
SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    if (this != &other) {
        wipe();
        m_bytes = other.m_bytes;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

// The intermediate raw copy is cleansed; for a 32-byte key the text is 44 characters.
QString SymmetricKey::toBase64() const {
    QByteArray raw(reinterpret_cast<const char*>(m_bytes.data()), qsizetype(m_bytes.size()));
    const QString text = QString::fromLatin1(raw.toBase64());
    OPENSSL_cleanse(raw.data(), size_t(raw.size()));
    return text;
}

void SymmetricKey::wipe() noexcept {
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

namespace NoteCrypto {

namespace {

// RAND_bytes reports success with 1, so any other return counts as a failed generator.
bool systemRandom(unsigned char* out, int count) {
    return RAND_bytes(out, count) == 1;
}

// Read on every secureRandom call and swapped by ScopedRandomGenerator, so a replacement reaches
// salts, keys and nonces alike.
std::atomic<seams::RandomGenerator> randomGenerator{&systemRandom};
// Counted when a derivation starts, before PBKDF2 runs, so failed derivations are counted too.
std::atomic<quint64> derivations{0};

[[noreturn]] void fail(NoteCryptoError::Kind kind) {
    throw NoteCryptoError(kind);
}

// The GCM cipher for the key's length; none for a length AES does not have, so that no cipher is
// ever handed a buffer shorter than its key.
const EVP_CIPHER* gcmForKeyLength(qsizetype length) {
    switch (length) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

// Lets each early fail() free the context during unwinding.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Holds a byte buffer that is wiped when it goes (passwords, opened keys).
class WipedBytes {
public:
    explicit WipedBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~WipedBytes() {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    QByteArray& bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Combined layout nonce | ciphertext | tag; a 32-byte plaintext gives 12 + 32 + 16 = 60 bytes. The
// INT_MAX - 64 bound keeps every length passed to OpenSSL inside an int.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad, QByteArrayView nonce) {
    const EVP_CIPHER* cipher = gcmForKeyLength(key.size());
    if (!cipher || nonce.size() != nonceSize || plaintext.size() > INT_MAX - 64 || aad.size() > INT_MAX)
        fail(NoteCryptoError::Kind::malformed);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex2(context.get(), cipher, key.data(), bytesOf(nonce), nullptr) != 1)
        fail(NoteCryptoError::Kind::malformed);

    // Left uninitialised: the nonce, the ciphertext and the tag together fill every byte.
    QByteArray box(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    std::copy(nonce.begin(), nonce.end(), box.begin());
    int length = 0;
    // An update with no output buffer feeds GCM its additional data; it must come before any
    // plaintext.
    if (!aad.isEmpty() &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1)
        fail(NoteCryptoError::Kind::malformed);
    int written = 0;
    // An empty plaintext skips the update but still runs Final, so it yields a 28-byte box with a
    // valid tag.
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(context.get(), out + nonceSize, &length, bytesOf(plaintext),
                              int(plaintext.size())) != 1)
            fail(NoteCryptoError::Kind::malformed);
        written = length;
    }
    if (EVP_EncryptFinal_ex(context.get(), out + nonceSize + written, &length) != 1)
        fail(NoteCryptoError::Kind::malformed);
    // Final emits no bytes for GCM, but its length is added so the tag lands right after the
    // ciphertext.
    written += length;
    if (written != plaintext.size() || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize),
                                                           out + nonceSize + written) != 1)
        fail(NoteCryptoError::Kind::malformed);
    return box;
}

// Boxes shorter than 28 bytes are malformed; a key of an unusable length is reported as decryption
// here, unlike in encrypt.
QByteArray open(QByteArrayView box, const SymmetricKey& key, QByteArrayView aad) {
    if (box.size() < nonceSize + tagSize)
        fail(NoteCryptoError::Kind::malformed);
    const EVP_CIPHER* cipher = gcmForKeyLength(key.size());
    if (!cipher || box.size() > INT_MAX || aad.size() > INT_MAX)
        fail(NoteCryptoError::Kind::decryption);

    const QByteArrayView nonce = box.first(nonceSize);
    const QByteArrayView ciphertext = box.sliced(nonceSize, box.size() - nonceSize - tagSize);
    // Copied because the tag control call takes a mutable pointer.
    QByteArray tag = box.last(tagSize).toByteArray();

    CipherContext context(EVP_CIPHER_CTX_new());
    // The expected tag is set before decryption so that Final can compare it.
    if (!context || EVP_DecryptInit_ex2(context.get(), cipher, key.data(), bytesOf(nonce), nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()) != 1)
        fail(NoteCryptoError::Kind::decryption);
    int length = 0;
    if (!aad.isEmpty() &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1)
        fail(NoteCryptoError::Kind::decryption);
    // Decrypted bytes sit in WipedBytes so that, when authentication fails and fail() throws, the
    // unverified plaintext is cleansed during unwinding.
    WipedBytes plaintext(QByteArray(ciphertext.size(), Qt::Uninitialized));
    auto* out = reinterpret_cast<unsigned char*>(plaintext.bytes().data());
    int written = 0;
    if (!ciphertext.isEmpty()) {
        if (EVP_DecryptUpdate(context.get(), out, &length, bytesOf(ciphertext), int(ciphertext.size())) != 1)
            fail(NoteCryptoError::Kind::decryption);
        written = length;
    }
    // OpenSSL returns 0 or less here when the tag does not match.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &length) <= 0)
        fail(NoteCryptoError::Kind::decryption);
    written += length;
    if (written != ciphertext.size())
        fail(NoteCryptoError::Kind::decryption);
    // Moving the bytes out leaves the holder empty, so its destructor does not cleanse the
    // returned plaintext.
    return std::exchange(plaintext.bytes(), QByteArray());
}

// Only the upper bound applies when writing; counts below minimumIterations are still accepted.
void checkIterationsToWrite(qint64 iterations) {
    if (iterations > maximumIterations)
        fail(NoteCryptoError::Kind::insecureParameters);
}

} // namespace

SymmetricKey deriveKEK(const QString& passphrase, QByteArrayView salt, qint64 iterations) {
    // OpenSSL takes the count and the lengths as int.
    if (iterations < 1 || iterations > INT_MAX || salt.size() > INT_MAX)
        fail(NoteCryptoError::Kind::derivation);
    // The UTF-8 form of the passphrase is cleansed when this function leaves, whether it returns
    // or throws.
    WipedBytes password(passphrase.toUtf8());
    if (password.bytes().size() > INT_MAX)
        fail(NoteCryptoError::Kind::derivation);
    derivations.fetch_add(1);
    unsigned char key[keySize] = {};
    // PKCS5_PBKDF2_HMAC leaves out the SP 800-132 lower bounds, so an empty passphrase or salt
    // derives like any other.
    const int status =
        PKCS5_PBKDF2_HMAC(password.bytes().constData(), int(password.bytes().size()), bytesOf(salt),
                          int(salt.size()), int(iterations), EVP_sha256(), int(keySize), key);
    // The key is copied out and the stack buffer cleansed before the status check, so a failed
    // derivation also leaves no bytes behind.
    SymmetricKey result(QByteArrayView(reinterpret_cast<const char*>(key), keySize));
    OPENSSL_cleanse(key, sizeof key);
    if (status != 1)
        fail(NoteCryptoError::Kind::derivation);
    return result;
}

// A count of zero returns an empty array without calling the generator.
QByteArray secureRandom(qsizetype count) {
    if (count < 0 || count > INT_MAX)
        fail(NoteCryptoError::Kind::malformed);
    QByteArray bytes(count, '\0');
    if (count > 0 && !randomGenerator.load()(reinterpret_cast<unsigned char*>(bytes.data()), int(count)))
        fail(NoteCryptoError::Kind::malformed);
    return bytes;
}

// A NoteCryptoError from the source passes through unchanged; any other exception becomes
// malformed.
NewWrappedKey makeWrappedKey(const QString& passphrase, qint64 iterations,
                             const RandomBytesSource& randomBytes) {
    checkIterationsToWrite(iterations);
    QByteArray salt;
    try {
        salt = randomBytes(saltSize);
    } catch (const NoteCryptoError&) {
        throw;
    } catch (...) {
        fail(NoteCryptoError::Kind::malformed);
    }
    if (salt.size() != saltSize)
        fail(NoteCryptoError::Kind::malformed);
    const SymmetricKey kek = deriveKEK(passphrase, salt, iterations);
    // The random data-key bytes are cleansed once copied into the SymmetricKey.
    WipedBytes dekBytes(secureRandom(keySize));
    SymmetricKey dek(dekBytes.bytes());
    // Wrapped under empty additional data, giving a 60-byte box for the 32-byte key.
    const QByteArray wrapped = encrypt(dek.bytes(), kek, {});
    return NewWrappedKey{WrappedKey{salt, iterations, wrapped}, std::move(dek)};
}

SymmetricKey unwrapDEK(const QString& passphrase, const WrappedKey& wrapped) {
    // Checked before deriving, so a stored count of billions never starts a derivation.
    if (wrapped.iterations < minimumIterations || wrapped.iterations > maximumIterations)
        fail(NoteCryptoError::Kind::insecureParameters);
    const SymmetricKey kek = deriveKEK(passphrase, wrapped.salt, wrapped.iterations);
    WipedBytes opened(decrypt(wrapped.wrappedDEK, kek, {}));
    // A box that authenticates but holds no 16-, 24- or 32-byte key is rejected here.
    if (!gcmForKeyLength(opened.bytes().size()))
        fail(NoteCryptoError::Kind::malformed);
    return SymmetricKey(opened.bytes());
}

QByteArray encrypt(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad) {
    // Checked before the nonce is drawn, so a key of the wrong length consumes no random bytes.
    if (!gcmForKeyLength(key.size()))
        fail(NoteCryptoError::Kind::malformed);
    const QByteArray nonce = secureRandom(nonceSize);
    return seal(plaintext, key, aad, nonce);
}

QByteArray decrypt(QByteArrayView box, const SymmetricKey& key, QByteArrayView aad) {
    return open(box, key, aad);
}

namespace seams {

// Any nonce other than 12 bytes makes seal throw malformed.
QByteArray sealWithNonce(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView aad,
                         QByteArrayView nonce) {
    return seal(plaintext, key, aad, nonce);
}

// nullptr maps to systemRandom; the destructor restores the previous generator, so nested scopes
// unwind in reverse order.
ScopedRandomGenerator::ScopedRandomGenerator(RandomGenerator generator)
    : m_previous(randomGenerator.exchange(generator ? generator : &systemRandom)) {}

ScopedRandomGenerator::~ScopedRandomGenerator() {
    randomGenerator.store(m_previous);
}

quint64 derivationCount() {
    return derivations.load();
}

} // namespace seams

} // namespace NoteCrypto

} // namespace nolari
