#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace nolari {

// One recorded call or meeting. Its folder, attendees, update time and deleted flag live only in
// the store.
struct Call {
    QUuid id;
    QString title;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt; // absent while the call is being recorded

    // A copy whose end is `at`.
    Call ended(const QDateTime& at) const {
        Call copy = *this;
        copy.endedAt = at;
        return copy;
    }

    bool operator==(const Call&) const = default;
};

size_t qHash(const Call& call, size_t seed = 0) noexcept;

} // namespace nolari

template <> struct std::hash<nolari::Call> {
    size_t operator()(const nolari::Call& v) const noexcept { return nolari::qHash(v); }
};
