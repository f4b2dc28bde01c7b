/*
 * Keeps secrets in a mutex-guarded map: set overwrites any value under the key, and get copies the
 * value out under the lock.
 */
#include "core/Secrets/InMemorySecrets.h"

namespace nolari {

void InMemorySecrets::set(const QString& value, SecretKey key) {
    const std::lock_guard guard(m_lock);
    m_storage[key] = value;
}

std::optional<QString> InMemorySecrets::get(SecretKey key) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_storage.find(key);
    if (found == m_storage.end())
        return std::nullopt;
    return found->second;
}

} // namespace nolari
