#pragma once

#include "Auth/AuthSessionStorage.h"
#include "platform/secret/SecretServiceStore.h"

namespace nolari {

// The session in one Secret Service item of its own: service "srl.velzio.nolari.auth", account
// "session". Blocking, on the main thread.
class SecretServiceSessionStorage final : public AuthSessionStorage {
public:
    static QString serviceName() { return QStringLiteral("srl.velzio.nolari.auth"); }
    static QString accountName() { return QStringLiteral("session"); }

    explicit SecretServiceSessionStorage(QString service = serviceName());

    std::optional<QByteArray> load() override;
    bool save(const QByteArray& value) override;
    bool remove() override;

private:
    SecretServiceStore m_items;
};

} // namespace nolari
