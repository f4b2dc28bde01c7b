#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <type_traits>

namespace nolari {

// Runs a blocking call on the global thread pool and resumes the awaiting coroutine on its own
// thread with the call's result.
template <typename Call> auto runOffThread(Call call) -> QCoro::Task<std::invoke_result_t<Call>> {
    using Result = std::invoke_result_t<Call>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, call = std::move(call)]() mutable {
        promise->addResult(call());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace nolari
