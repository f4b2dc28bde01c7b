/*
 * Makes a PKCE pair from 32 bytes of OpenSSL's random generator; challengeFor hashes a verifier,
 * so it gives the same challenge again for a stored verifier.
 */
#include "core/Auth/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <openssl/rand.h>
#include <stdexcept>

namespace nolari {

namespace {

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

Pkce Pkce::make() {
    QByteArray bytes(32, '\0');
    // RAND_bytes returns 1 only on success; any other result throws, so no pair is made from
    // unfilled bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    Pkce pkce;
    pkce.verifier = base64Url(bytes);
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

QString Pkce::challengeFor(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace nolari
