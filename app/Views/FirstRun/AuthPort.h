#pragma once

#include "core/Auth/AuthState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace nolari {

// What the first-run card uses of the account store. Main thread only; it outlives the card.
class AuthPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AuthState state() const = 0;
    virtual bool isBusy() const = 0;
    // The message of the last failed sign-in.
    virtual std::optional<QString> errorText() const = 0;
    // Interactive sign-ins; they never fail towards the caller (failures end in errorText()).
    virtual QCoro::Task<void> signInApple() = 0;
    virtual QCoro::Task<void> signInGoogle() = 0;

signals:
    // Also emitted when a value is assigned again unchanged.
    void stateChanged();
    void isBusyChanged();
    void errorTextChanged();
};

} // namespace nolari
