#pragma once

#include "app/Views/Settings/SyncPort.h"

namespace nolari {

class SyncStore;

// The sync section's view of the application's sync controller.
class SyncStorePort final : public SyncPort {
    Q_OBJECT
public:
    // `store` outlives the port.
    explicit SyncStorePort(SyncStore& store, QObject* parent = nullptr);

    State state() const override;
    bool isBusy() const override;
    std::optional<QDateTime> lastSyncedAt() const override;
    std::optional<QString> errorText() const override;
    QCoro::Task<void> setup(QString passphrase) override;
    QCoro::Task<void> unlock(QString passphrase) override;
    QCoro::Task<void> syncNow() override;
    void deactivate() override;

private:
    SyncStore& m_store;
};

} // namespace nolari
