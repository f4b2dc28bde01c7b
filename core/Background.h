#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <openssl/crypto.h>
#include <optional>
#include <type_traits>
#include <utility>

namespace nolari {

namespace detail {

// What a call on the pool gave: its value, or the exception it raised.
template <typename Result> struct BackgroundOutcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs a blocking call on the global thread pool and resumes the awaiting coroutine on its own
// thread with the call's result; an exception the call raises is raised again there.
template <typename Call> auto runInBackground(Call call) -> QCoro::Task<std::invoke_result_t<Call&>> {
    using Result = std::invoke_result_t<Call&>;
    using Outcome = detail::BackgroundOutcome<Result>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, call = std::move(call)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
                outcome.value = true;
            } else {
                outcome.value.emplace(call());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // The pool's threads outlive their tasks: OpenSSL's state of this thread (its random
        // generators) is released now rather than left to the thread's end.
        OPENSSL_thread_stop();
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    // Awaited through a watcher, whose finished signal is always posted: the caller goes on before
    // the coroutine resumes, even when the call on the pool ended before the await (awaiting a
    // finished QFuture would resume at once, inside the caller).
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(future);
    auto finished = qCoro(&watcher, &QFutureWatcher<Outcome>::finished);
    co_await std::move(finished);
    Outcome outcome = future.result();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>) {
        Result result = std::move(*outcome.value);
        co_return result;
    }
}

} // namespace nolari
