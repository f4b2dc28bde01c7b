#pragma once

#include "core/Text/Error.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <type_traits>
#include <variant>

namespace nolari::test {

// What a finished task gave: its value or the exception it raised.
template <typename T> struct TaskOutcome {
    // For a task without result, an engaged std::monostate once it succeeded.
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }

    // The raised error as `E`, when it is one.
    template <typename E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

    // The text a user would see for the raised error; empty when the task succeeded.
    QString errorText() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return nolari::errorText(e);
        } catch (...) {
            return QStringLiteral("<not a std::exception>");
        }
    }
};

namespace detail {

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, TaskOutcome<T>* outcome, bool* done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = std::monostate();
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    *done = true;
}

} // namespace detail

// Runs the event loop until `task` finishes and returns its value or its exception. A task that
// does not finish within `timeout` aborts the test program (its frame would otherwise dangle).
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    TaskOutcome<T> outcome;
    bool done = false;
    auto runner = detail::capture(std::move(task), &outcome, &done);
    if (!QTest::qWaitFor([&] { return done; }, static_cast<int>(timeout.count()))) {
        std::fputs("runTask: the task did not finish in time\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return outcome;
}

// The same in an event loop that never pauses between its turns. runTask() sleeps a little after
// each turn, and an upload moves only a few kilobytes per turn: a request body of megabytes
// would take seconds.
template <typename T>
TaskOutcome<T> runTaskUnpaused(QCoro::Task<T> task,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    TaskOutcome<T> outcome;
    bool done = false;
    auto runner = detail::capture(std::move(task), &outcome, &done);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done)
        loop.exec();
    if (!done) {
        std::fputs("runTaskUnpaused: the task did not finish in time\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return outcome;
}

} // namespace nolari::test
