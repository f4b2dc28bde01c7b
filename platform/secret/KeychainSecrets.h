#pragma once

#include "core/Secrets/SecretsStore.h"
#include "platform/secret/SecretServiceStore.h"

namespace nolari {

// The secrets store of the application: one Secret Service item per key, with the store's service
// name and the key's text as account, holding the value's UTF-8 bytes. Nothing is cached: every
// read asks the Secret Service again. Blocking (an unlock prompt waits for the user): writes of the
// API keys run on a pool thread; no state of its own, so any thread may call it.
class KeychainSecrets final : public SecretsStore {
public:
    // `collection` as SecretServiceStore takes it.
    explicit KeychainSecrets(QString service, QByteArray collection = {});

    const QString& service() const { return m_items.service(); }

    // Stores the new value in place of what is stored under the key. Raises KeychainError when the
    // store fails, and the earlier value then stays.
    void set(const QString& value, SecretKey key) override;

    // The stored text; nothing when there is none, on any failure and when the stored bytes are not
    // valid UTF-8. An empty item gives the empty text.
    std::optional<QString> get(SecretKey key) const override;

private:
    SecretServiceStore m_items;
};

} // namespace nolari
