#pragma once

#include "core/Secrets/SecretsStore.h"

#include <map>
#include <mutex>

namespace nolari {

// A secrets store that keeps its values in memory only; safe to call from any thread.
class InMemorySecrets final : public SecretsStore {
public:
    void set(const QString& value, SecretKey key) override;
    std::optional<QString> get(SecretKey key) const override;

private:
    std::map<SecretKey, QString> m_storage;
    mutable std::mutex m_lock; // guards m_storage
};

} // namespace nolari
