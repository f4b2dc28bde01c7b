#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace nolari {

// The three secrets kept outside the database and the settings. The text of a key is the account
// of its item in the system's secret store.
enum class SecretKey {
    deepgram,  // the user's Deepgram API key
    anthropic, // the user's Anthropic API key
    syncDEK,   // the sync data key as Base64 text, or "" once sync is switched off
};

// "deepgram", "anthropic" or "syncDEK".
QString rawValue(SecretKey key);

// Exactly one of the three texts (case-sensitive); nothing otherwise.
std::optional<SecretKey> secretKeyFromRawValue(QStringView text);

inline size_t qHash(SecretKey key, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(key), seed);
}

} // namespace nolari
