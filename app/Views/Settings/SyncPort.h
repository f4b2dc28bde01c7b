#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace nolari {

// What the sync section uses of the sync controller. Main thread only; it outlives the section.
class SyncPort : public QObject {
    Q_OBJECT
public:
    // No remote store; the account has no data key yet; it has one this device does not hold;
    // this device holds it.
    enum class State { Unavailable, NeedsSetup, Locked, Ready };

    using QObject::QObject;

    virtual State state() const = 0;
    virtual bool isBusy() const = 0;
    virtual std::optional<QDateTime> lastSyncedAt() const = 0;
    virtual std::optional<QString> errorText() const = 0;

    // None of these fails towards the caller: errors end in errorText().
    virtual QCoro::Task<void> setup(QString passphrase) = 0;
    virtual QCoro::Task<void> unlock(QString passphrase) = 0;
    virtual QCoro::Task<void> syncNow() = 0;
    virtual void deactivate() = 0;

signals:
    void stateChanged();
    void isBusyChanged();
    void lastSyncedAtChanged();
    void errorTextChanged();
};

} // namespace nolari
