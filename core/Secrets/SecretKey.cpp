/*
 * Maps each secret key to its fixed text and back; the reverse lookup compares against the forward
 * mapping, so the two stay in step.
 */
#include "core/Secrets/SecretKey.h"

namespace nolari {

QString rawValue(SecretKey key) {
    switch (key) {
    case SecretKey::deepgram:
        return QStringLiteral("deepgram");
    case SecretKey::anthropic:
        return QStringLiteral("anthropic");
    case SecretKey::syncDEK:
        return QStringLiteral("syncDEK");
    }
    // Reached only by a value outside the three enumerators.
    Q_UNREACHABLE();
    return {};
}

std::optional<SecretKey> secretKeyFromRawValue(QStringView text) {
    for (const SecretKey key : {SecretKey::deepgram, SecretKey::anthropic, SecretKey::syncDEK}) {
        if (text == rawValue(key))
            return key;
    }
    return std::nullopt;
}

} // namespace nolari
