#pragma once

#include <QCoro/QCoroTask>

namespace nolari {

// The permission requests of the grant buttons. Their answers are not shown: the next read of
// the probe shows the outcome.
class PermissionRequester {
public:
    virtual ~PermissionRequester() = default;
    virtual QCoro::Task<bool> requestMic() = 0;
    virtual QCoro::Task<bool> requestScreen() = 0;
};

// The requests of PermissionGate, which re-read the shared probe.
class GatePermissionRequester final : public PermissionRequester {
public:
    QCoro::Task<bool> requestMic() override;
    QCoro::Task<bool> requestScreen() override;
};

} // namespace nolari
