/*
 * Writes API keys into the secrets store, trimmed, one after another, either inline or on a pool
 * thread, and reports the first failure as display text.
 */
#include "app/Views/Settings/KeyWriting.h"

#include "core/Background.h"
#include "core/Secrets/SecretsStore.h"
#include "core/Text/Error.h"

namespace nolari {

QString storedKeyText(const QString& typed) {
    return typed.trimmed();
}

KeyWriteResult writeKeys(SecretsStore& secrets, const QList<std::pair<SecretKey, QString>>& keys) {
    KeyWriteResult result;
    for (const auto& [key, value] : keys) {
        // A throw from set() ends the loop at once, and the keys already written stay. For
        // example, with two keys where the second fails, wroteAny is true and failure holds the
        // error.
        try {
            secrets.set(storedKeyText(value), key);
        } catch (const std::exception& error) {
            result.failure = errorText(error);
            return result;
        }
        result.wroteAny = true;
    }
    return result;
}

QCoro::Task<KeyWriteResult> writeKeysInBackground(std::shared_ptr<SecretsStore> secrets,
                                                  QList<std::pair<SecretKey, QString>> keys) {
    // The lambda copies the shared pointer and the list, so the pool thread owns everything it
    // uses.
    auto writing = runInBackground([secrets, keys] { return writeKeys(*secrets, keys); });
    KeyWriteResult result = co_await std::move(writing);
    co_return result;
}

} // namespace nolari
