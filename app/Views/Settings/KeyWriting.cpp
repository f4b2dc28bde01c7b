#include "app/Views/Settings/KeyWriting.h"

#include "core/Secrets/SecretsStore.h"
#include "core/Text/Error.h"

namespace nolari {

KeyWriteResult writeKeys(SecretsStore& secrets, const QList<std::pair<SecretKey, QString>>& keys) {
    KeyWriteResult result;
    for (const auto& [key, value] : keys) {
        try {
            secrets.set(value, key);
        } catch (const std::exception& error) {
            result.failure = errorText(error);
            return result;
        }
        result.wroteAny = true;
    }
    return result;
}

} // namespace nolari
