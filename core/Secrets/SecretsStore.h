#pragma once

#include "core/Secrets/SecretKey.h"

#include <QString>
#include <optional>

namespace nolari {

// Where the API keys and the sync data key are written and read.
class SecretsStore {
public:
    virtual ~SecretsStore() = default;

    // Stores the value under the key, replacing what was there. Raises the store's own error
    // when the value could not be stored.
    virtual void set(const QString& value, SecretKey key) = 0;

    // The value stored under the key; nothing when there is none or it cannot be read.
    virtual std::optional<QString> get(SecretKey key) const = 0;
};

} // namespace nolari
