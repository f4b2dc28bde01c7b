/*
 * Keeps the session bytes in one secret-store item under accountName(), passing load, save and
 * remove to SecretServiceStore.
 */
#include "Auth/SecretServiceSessionStorage.h"

namespace nolari {

SecretServiceSessionStorage::SecretServiceSessionStorage(QString service) : m_items(std::move(service)) {}

std::optional<QByteArray> SecretServiceSessionStorage::load() {
    return m_items.find(accountName());
}

bool SecretServiceSessionStorage::save(const QByteArray& value) {
    // Saving counts as done only when replace returns 0.
    return m_items.replace(accountName(), value) == 0;
}

bool SecretServiceSessionStorage::remove() {
    return m_items.remove(accountName());
}

} // namespace nolari
