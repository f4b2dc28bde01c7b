#pragma once

#include "core/Text/Error.h"

#include <QtGlobal>

namespace nolari {

// The system's secret store refused to store a secret. It has no description of its own, so a
// message built from it ends in the generic error text.
class KeychainError final : public Error {
public:
    // The store's status code of the failed call; never 0, which stands for success.
    static KeychainError unexpectedStatus(qint32 status) { return KeychainError(status); }

    qint32 status() const { return m_status; }

private:
    explicit KeychainError(qint32 status) : m_status(status) {}

    qint32 m_status;
};

} // namespace nolari
