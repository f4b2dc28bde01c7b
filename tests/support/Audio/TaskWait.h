#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>

namespace nolari::test {

namespace detail {
inline QCoro::Task<void> catchingTask(QCoro::Task<void> inner, std::shared_ptr<std::exception_ptr> failure) {
    try {
        co_await std::move(inner);
    } catch (...) {
        *failure = std::current_exception();
    }
}
} // namespace detail

// QCoro::waitFor for a task that may raise: QCoro's own waitFor never returns when the awaited
// task ends with an exception. This one rethrows it.
inline void waitForTask(QCoro::Task<void> task) {
    auto failure = std::make_shared<std::exception_ptr>();
    QCoro::waitFor(detail::catchingTask(std::move(task), failure));
    if (*failure)
        std::rethrow_exception(*failure);
}

} // namespace nolari::test
