#pragma once

#include "core/Secrets/SecretKey.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace nolari {

class SecretsStore;

// What a save of API keys did.
struct KeyWriteResult {
    // The display text of the store's error, when a write failed.
    std::optional<QString> failure;
    // At least one key was written: whether usable keys exist must be computed again.
    bool wroteAny = false;
};

// Writes the keys in order, exactly as given, and stops at the first failure; the keys written
// before it stay written.
KeyWriteResult writeKeys(SecretsStore& secrets, const QList<std::pair<SecretKey, QString>>& keys);

} // namespace nolari
