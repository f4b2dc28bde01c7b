#pragma once

#include "core/Secrets/SecretsStore.h"
#include "platform/secret/SecretServiceStore.h"

namespace nolari {

// The secrets store of the application: one Secret Service item per key, with the store's service
// name and the key's text as account, holding the value's UTF-8 bytes. Nothing is cached: every
// read asks the Secret Service again. Blocking; called on the main thread.
class KeychainSecrets final : public SecretsStore {
public:
    explicit KeychainSecrets(QString service);

    const QString& service() const { return m_items.service(); }

    // Deletes what is stored under the key, then adds the new value. Raises KeychainError when the
    // add fails, and the key then reads as missing.
    void set(const QString& value, SecretKey key) override;

    // The stored text; nothing when there is none, on any failure and when the stored bytes are not
    // valid UTF-8. An empty item gives the empty text.
    std::optional<QString> get(SecretKey key) const override;

private:
    SecretServiceStore m_items;
};

} // namespace nolari
