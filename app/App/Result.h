#pragma once

#include <QString>
#include <variant>

namespace nolari {

// Why an operation that reports through its result failed: the text shown to the user.
struct Failure {
    QString message;

    bool operator==(const Failure&) const = default;
};

// The value of an operation that succeeded, or its failure. Returned across the event loop
// instead of raising.
template <class T> using Result = std::variant<T, Failure>;

} // namespace nolari
