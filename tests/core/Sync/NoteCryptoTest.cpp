/*
 * Tests NoteCrypto: deriving a key-encryption key from a passphrase, sealing and opening boxes
 * bound to additional data, and wrapping a random data key under the derived key so that only the
 * passphrase unwraps it. Known-answer cases seal through the seams with a fixed nonce,
 * seams::derivationCount shows that a refused parameter is rejected before any derivation runs,
 * and ScopedRandomGenerator makes the random source fail within its scope. Every failure is a
 * NoteCryptoError, and the tests compare its kind through failureOf.
 */
#include "core/Sync/NoteCrypto.h"

#include "core/Sync/NoteCryptoSeams.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

using namespace nolari;
namespace seams = nolari::NoteCrypto::seams;
using Kind = NoteCryptoError::Kind;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Bytes first, first + 1, ... (count of them).
QByteArray run(int first, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

// Runs the operation and returns the kind of the NoteCryptoError it throws, or nothing when it
// returns normally; any other exception passes through and fails the test.
std::optional<Kind> failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const NoteCryptoError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The same visible passphrase in precomposed and combining-accent form; the tests expect different
// keys from them, so passphrases are not normalised before derivation.
const QString precomposed = QStringLiteral("passphrase-\u00e8");
const QString decomposed = QStringLiteral("passphrase-e\u0300");
// Record additional data in the form SyncEngine builds it: the upper-case call id, a bar and the
// deleted flag.
const QByteArray recordAad = "6F9619FF-8B86-D011-B42D-00C04FC964FF|1";

} // namespace

TEST(NoteCryptoTest, DerivationMatchesKnownAnswers) {
    struct Case {
        const char* name;
        QString passphrase;
        QByteArray salt;
        qint64 iterations;
        QByteArray key;
    };
    const Case cases[] = {
        {"PBKDF2-HMAC-SHA256 reference vector", QStringLiteral("passwd"), "salt", 1,
         hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc")},
        {"precomposed accent", precomposed, run(0, 16), 210000,
         hex("2abb263a2383612908ac0bfcc6abf5cdf36e4c00ca91ea4af3ce63e74675f247")},
        {"combining accent", decomposed, run(0, 16), 210000,
         hex("81e7b43714547e18feb908a0b532fb2cec0421c4004f403df7f93689f008d978")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteCrypto::deriveKEK(c.passphrase, c.salt, c.iterations).bytes(), c.key);
    }
}

TEST(NoteCryptoTest, DerivationTakesEmptyInputsAndRefusesCountsOpenSSLCannotTake) {
    // An empty passphrase with an empty salt still derives a full 32-byte key, and deriving again
    // gives the same key.
    const SymmetricKey empty = NoteCrypto::deriveKEK(QString(), {}, 1000);
    EXPECT_EQ(empty.size(), 32);
    EXPECT_EQ(NoteCrypto::deriveKEK(QString(), {}, 1000), empty);
    EXPECT_NE(NoteCrypto::deriveKEK(QStringLiteral(" "), {}, 1000), empty); // nothing is trimmed

    // Zero, a negative count and a count past INT_MAX are each refused as derivation errors, and
    // the unchanged derivationCount shows the refusal comes before any derivation.
    for (const qint64 iterations : {qint64(0), qint64(-1), qint64(INT_MAX) + 1}) {
        SCOPED_TRACE(iterations);
        const auto before = seams::derivationCount();
        EXPECT_EQ(failureOf([&] { NoteCrypto::deriveKEK(QStringLiteral("x"), "salt", iterations); }),
                  Kind::derivation);
        EXPECT_EQ(seams::derivationCount(), before);
    }
}

TEST(NoteCryptoTest, SealingMatchesKnownAnswersAndOpensAgain) {
    const SymmetricKey dek(run(0x20, 32));

    // The data key wrapped under the key of the precomposed passphrase, with a fixed nonce.
    const SymmetricKey kek = NoteCrypto::deriveKEK(precomposed, run(0, 16), 210000);
    // A fixed 12-byte nonce makes the wrapped key reproducible for comparison with a stored
    // answer; unwrapDEK then takes the salt and count from the WrappedKey and derives the key
    // again.
    const QByteArray wrapped = seams::sealWithNonce(dek.bytes(), kek, {}, run(0xa0, 12));
    EXPECT_EQ(wrapped.toBase64(),
              "oKGio6SlpqeoqaqrAug8dV6aIdfqBA03yJoI+n1nRGgwAE6Op4V85mwYf3XwtfK2+DgtuTq2cLx8MAHw");
    EXPECT_EQ(NoteCrypto::unwrapDEK(precomposed, WrappedKey{run(0, 16), 210000, wrapped}), dek);
    // The combining-accent form derives another key, so opening the same wrapped data key fails
    // authentication and is reported as a decryption error.
    EXPECT_EQ(failureOf([&] {
                  NoteCrypto::unwrapDEK(decomposed, WrappedKey{run(0, 16), 210000, wrapped});
              }),
              Kind::decryption);

    // An empty record with its additional data: nonce and tag only.
    const QByteArray box = seams::sealWithNonce({}, dek, recordAad, run(0, 12));
    // An empty plaintext seals to 28 bytes: the 12 nonce bytes and a 16-byte tag.
    EXPECT_EQ(box.toHex(), "000102030405060708090a0bfef40edfa7d76b8451e6bcea494e256b");
    EXPECT_EQ(NoteCrypto::decrypt(box, dek, recordAad), QByteArray());
}

TEST(NoteCryptoTest, NewWrappedKeysHaveTheirShapeAndNeverRepeat) {
    const auto first = NoteCrypto::makeWrappedKey(QStringLiteral("una passphrase"), 1000);
    const auto second = NoteCrypto::makeWrappedKey(QStringLiteral("una passphrase"), 1000);
    for (const auto* made : {&first, &second}) {
        EXPECT_EQ(made->wrapped.salt.size(), 16);
        EXPECT_EQ(made->wrapped.iterations, 1000);
        // 60 bytes are the 12-byte nonce, the 32 sealed data-key bytes and the 16-byte tag; 32
        // bytes encode to 44 Base64 characters, the last of them a pad.
        EXPECT_EQ(made->wrapped.wrappedDEK.size(), 60);
        EXPECT_EQ(made->dek.size(), 32);
        EXPECT_EQ(made->dek.toBase64().size(), 44);
    }
    EXPECT_NE(first.wrapped.salt, second.wrapped.salt);
    // The first 12 bytes of a wrapped key are its nonce, so fresh randomness shows there even for
    // equal passphrases and counts.
    EXPECT_NE(first.wrapped.wrappedDEK.first(12), second.wrapped.wrappedDEK.first(12));
    EXPECT_NE(first.dek, second.dek);
}

TEST(NoteCryptoTest, UnwrapGivesTheMadeKeyOnlyForItsPassphrase) {
    const auto made =
        NoteCrypto::makeWrappedKey(QStringLiteral("correct horse"), NoteCrypto::minimumIterations);
    EXPECT_EQ(NoteCrypto::unwrapDEK(QStringLiteral("correct horse"), made.wrapped), made.dek);
    EXPECT_EQ(failureOf([&] { NoteCrypto::unwrapDEK(QStringLiteral("correct horse "), made.wrapped); }),
              Kind::decryption);

    const auto empty = NoteCrypto::makeWrappedKey(QString(), NoteCrypto::minimumIterations);
    EXPECT_EQ(NoteCrypto::unwrapDEK(QString(), empty.wrapped), empty.dek);
}

TEST(NoteCryptoTest, UnwrapRefusesIterationCountsBeforeDeriving) {
    const auto made = NoteCrypto::makeWrappedKey(QStringLiteral("pw"), 1000);
    struct Case {
        qint64 iterations;
        std::optional<Kind> failure; // after deriving: the count differs from the one it was made with
        bool derives;
    };
    // These cases put the range unwrapDEK accepts strictly between 99999 and 10000001; 100000
    // passes the check and derives, but differs from the 1000 the key was made with, so the
    // derived key fails to decrypt.
    const Case cases[] = {
        {99999, Kind::insecureParameters, false},
        {100000, Kind::decryption, true},
        {10000000 + 1, Kind::insecureParameters, false},
        {qint64(INT_MAX), Kind::insecureParameters, false},
        {qint64(1) << 40, Kind::insecureParameters, false},
        {-5, Kind::insecureParameters, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        WrappedKey stored = made.wrapped;
        stored.iterations = c.iterations;
        const auto before = seams::derivationCount();
        EXPECT_EQ(failureOf([&] { NoteCrypto::unwrapDEK(QStringLiteral("pw"), stored); }), c.failure);
        EXPECT_EQ(seams::derivationCount() - before, c.derives ? 1u : 0u);
    }
}

TEST(NoteCryptoTest, MakingAKeyNoInstallationCouldOpenIsRefused) {
    const auto before = seams::derivationCount();
    // A count above maximumIterations is refused as insecure and 0 as a derivation error, both
    // before any derivation runs.
    EXPECT_EQ(failureOf([] {
                  NoteCrypto::makeWrappedKey(QStringLiteral("pw"), NoteCrypto::maximumIterations + 1);
              }),
              Kind::insecureParameters);
    EXPECT_EQ(failureOf([] { NoteCrypto::makeWrappedKey(QStringLiteral("pw"), 0); }), Kind::derivation);
    EXPECT_EQ(seams::derivationCount(), before);
}

TEST(NoteCryptoTest, BoxesAreFreshAndAnyAlterationFailsToOpen) {
    const SymmetricKey key(run(0x40, 32));
    const QByteArray aad = "6F9619FF-8B86-D011-B42D-00C04FC964FF|0";
    const QByteArray plaintext = R"({"call":{"title":"Riunione"}})";

    // Each box adds 28 bytes, a 12-byte nonce ahead of the ciphertext and a 16-byte tag after it,
    // so its size is the plaintext size plus 28.
    EXPECT_EQ(NoteCrypto::encrypt({}, key, aad).size(), 28);
    const QByteArray box = NoteCrypto::encrypt(plaintext, key, aad);
    EXPECT_EQ(box.size(), plaintext.size() + 28);
    // A fresh random nonce for each call makes two boxes of the same plaintext differ.
    EXPECT_NE(NoteCrypto::encrypt(plaintext, key, aad), box);
    EXPECT_EQ(NoteCrypto::decrypt(box, key, aad), plaintext);

    auto flipped = [&](qsizetype at) {
        QByteArray copy = box;
        copy[at] = char(copy[at] ^ 0x01);
        return copy;
    };
    struct Case {
        const char* name;
        QByteArray box;
        SymmetricKey key;
        QByteArray aad;
        Kind failure;
    };
    // Any flipped bit, changed flag, missing additional data, other key or truncation fails
    // authentication as a decryption error; only input shorter than the 28-byte minimum is
    // malformed, refused before any attempt.
    const Case cases[] = {
        {"nonce bit", flipped(0), key, aad, Kind::decryption},
        {"ciphertext bit", flipped(12 + 5), key, aad, Kind::decryption},
        {"tag bit", flipped(box.size() - 1), key, aad, Kind::decryption},
        {"deleted flag in the additional data", box, key, "6F9619FF-8B86-D011-B42D-00C04FC964FF|1",
         Kind::decryption},
        {"no additional data", box, key, {}, Kind::decryption},
        {"other key", box, SymmetricKey(run(0x41, 32)), aad, Kind::decryption},
        {"ciphertext cut", box.first(box.size() - 1), key, aad, Kind::decryption},
        {"27 bytes", box.first(27), key, aad, Kind::malformed},
        {"empty", {}, key, aad, Kind::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { NoteCrypto::decrypt(c.box, c.key, c.aad); }), c.failure);
    }
}

TEST(NoteCryptoTest, KeyLengthChoosesTheCipherAndOtherLengthsAreRefused) {
    const SymmetricKey kek =
        NoteCrypto::deriveKEK(QStringLiteral("pw"), "salt", NoteCrypto::minimumIterations);
    // Builds a stored key whose wrapped bytes open to the given data key under the kek, so
    // unwrapDEK can be fed data keys of any length.
    auto storedKeyOpeningTo = [&](const QByteArray& dek) {
        return WrappedKey{"salt", NoteCrypto::minimumIterations, NoteCrypto::encrypt(dek, kek, {})};
    };

    // 16- and 24-byte data keys unwrap and then seal and open text, so the length of the key picks
    // the cipher size.
    for (const int length : {16, 24}) {
        SCOPED_TRACE(length);
        const SymmetricKey dek =
            NoteCrypto::unwrapDEK(QStringLiteral("pw"), storedKeyOpeningTo(run(1, length)));
        EXPECT_EQ(dek.size(), length);
        EXPECT_EQ(NoteCrypto::decrypt(NoteCrypto::encrypt("testo", dek, "a"), dek, "a"), "testo");
    }

    // A 20-byte data key fits no cipher: unwrapDEK and encrypt refuse it as malformed, while
    // decrypt with it reports a decryption failure; an empty key is malformed too.
    EXPECT_EQ(failureOf([&] { NoteCrypto::unwrapDEK(QStringLiteral("pw"), storedKeyOpeningTo(run(1, 20))); }),
              Kind::malformed);
    const SymmetricKey odd(run(1, 20));
    const QByteArray box = NoteCrypto::encrypt("testo", SymmetricKey(run(1, 32)), "a");
    EXPECT_EQ(failureOf([&] { NoteCrypto::encrypt("testo", odd, "a"); }), Kind::malformed);
    EXPECT_EQ(failureOf([&] { NoteCrypto::decrypt(box, odd, "a"); }), Kind::decryption);
    EXPECT_EQ(failureOf([&] { NoteCrypto::encrypt("testo", SymmetricKey(), "a"); }), Kind::malformed);
}

TEST(NoteCryptoTest, AFailingRandomGeneratorMakesNothing) {
    {
        // The failing generator replaces the random source only within this block, so secureRandom
        // after the block gives 16 bytes again.
        seams::ScopedRandomGenerator broken([](unsigned char*, int) { return false; });
        // Each operation that needs random bytes (a nonce, a salt or a data key) reports malformed
        // when the generator fails.
        EXPECT_EQ(failureOf([] { NoteCrypto::secureRandom(16); }), Kind::malformed);
        EXPECT_EQ(failureOf([] { NoteCrypto::encrypt("testo", SymmetricKey(run(1, 32)), {}); }),
                  Kind::malformed);
        EXPECT_EQ(failureOf([] { NoteCrypto::makeWrappedKey(QStringLiteral("pw"), 1000); }), Kind::malformed);
    }
    EXPECT_EQ(NoteCrypto::secureRandom(16).size(), 16);

    // A salt source that fails, or gives the wrong number of bytes.
    EXPECT_EQ(failureOf([] {
                  // makeWrappedKey takes an optional salt source: an exception it throws reaches
                  // the caller, and a salt of 8 bytes instead of 16 is refused as malformed.
                  NoteCrypto::makeWrappedKey(QStringLiteral("pw"), 1000, [](qsizetype) -> QByteArray {
                      throw NoteCryptoError(Kind::malformed);
                  });
              }),
              Kind::malformed);
    EXPECT_EQ(failureOf([] {
                  NoteCrypto::makeWrappedKey(QStringLiteral("pw"), 1000,
                                             [](qsizetype) { return QByteArray(8, 'x'); });
              }),
              Kind::malformed);
}
