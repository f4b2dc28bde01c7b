#pragma once

#include "Auth/AuthSessionStorage.h"
#include "Auth/HostedClient.h"
#include "support/FakeHostedBackend.h"

#include <QJsonDocument>
#include <memory>

namespace nolari::test {

// A storage whose content the test can look at after the client wrote it.
class SharedSessionStorage final : public AuthSessionStorage {
public:
    explicit SharedSessionStorage(std::shared_ptr<std::optional<QByteArray>> value)
        : m_value(std::move(value)) {}
    std::optional<QByteArray> load() override {
        ++loads;
        return *m_value;
    }
    bool save(const QByteArray& value) override {
        *m_value = value;
        return true;
    }
    bool remove() override {
        m_value->reset();
        return true;
    }
    int loads = 0;

private:
    std::shared_ptr<std::optional<QByteArray>> m_value;
};

// What a Secret Service item holds between two launches of the application.
struct StoredSession {
    std::shared_ptr<std::optional<QByteArray>> value = std::make_shared<std::optional<QByteArray>>();

    void put(const QJsonObject& session) { *value = QJsonDocument(session).toJson(QJsonDocument::Compact); }
    bool empty() const { return !value->has_value(); }
    QJsonObject json() const { return QJsonDocument::fromJson(value->value_or(QByteArray())).object(); }

    // A new client over this storage: the next launch of the application.
    std::unique_ptr<HostedClient> launch(const FakeHostedBackend& backend) const {
        return std::make_unique<HostedClient>(backend.config(),
                                              std::make_unique<SharedSessionStorage>(value));
    }
};

} // namespace nolari::test
