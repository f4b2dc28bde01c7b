#pragma once

#include "core/Secrets/SecretKey.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace nolari {

class SecretsStore;

// What a save of API keys did.
struct KeyWriteResult {
    // The display text of the store's error, when a write failed.
    std::optional<QString> failure;
    // At least one key was written.
    bool wroteAny = false;
};

// An API key as it is stored: a key never holds blanks, so those pasted around it go.
QString storedKeyText(const QString& typed);

// Writes the keys in order, each as storedKeyText() gives it, and stops at the first failure; the
// keys written before it stay written.
KeyWriteResult writeKeys(SecretsStore& secrets, const QList<std::pair<SecretKey, QString>>& keys);

// writeKeys() on a pool thread: a write to the system's keyring may wait for an unlock prompt,
// which must not hold up the window. The task shares the ownership of `secrets`, so that the
// store outlives a write still waiting when its other owners go (the application quitting).
QCoro::Task<KeyWriteResult> writeKeysInBackground(std::shared_ptr<SecretsStore> secrets,
                                                  QList<std::pair<SecretKey, QString>> keys);

} // namespace nolari
