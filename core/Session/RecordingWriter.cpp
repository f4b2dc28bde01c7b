#include "core/Session/RecordingWriter.h"

#include "core/Persistence/CallRepository.h"
#include "core/Persistence/StoreError.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace nolari {

namespace {

const QString kAbandoned = QStringLiteral("la libreria non ha risposto in tempo");

class CallerThreadWriter final : public RecordingWriter {
public:
    explicit CallerThreadWriter(std::shared_ptr<CallStore> store) : m_store(std::move(store)) {}

    void post(Kind, Write write, Done done) override {
        Result result;
        try {
            write(*m_store);
            result.written = true;
        } catch (...) {
            result.failure = currentErrorText();
        }
        if (done)
            done(result);
    }

    // Nothing is ever queued or waiting here.
    void abandon() override {}

private:
    const std::shared_ptr<CallStore> m_store;
};

// What the thread and the handle share; the thread holds it until it ends.
struct Queue {
    struct Job {
        RecordingWriter::Kind kind;
        RecordingWriter::Write write;
        RecordingWriter::Done done;
    };

    explicit Queue(RecordingWriter::OpenStore opener) : open(std::move(opener)) {}

    RecordingWriter::OpenStore open;
    std::shared_ptr<CallRepository> store; // opened by the thread; set under the mutex
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs; // the first one is the one running
    bool released = false;
    bool abandoned = false;
    // The write under way is a progress write with a complete write queued behind it: it does not
    // wait for a lock, and the connection waits for locks again before the next write.
    bool frontWaitsForNoLock = false;
    RecordingWriter::OnWriteStart onStart;
    // How many of the first jobs were queued when the writer gave up: those are dropped, the
    // ones posted since are written.
    std::size_t abandonedJobs = 0;

    static void deliver(RecordingWriter::Done done, RecordingWriter::Result result) {
        if (!done)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [done = std::move(done), result = std::move(result)] { done(result); },
                Qt::QueuedConnection);
    }

    static RecordingWriter::Result abandonedResult() { return {false, kAbandoned}; }

    // Whether a complete write waits behind the first job.
    bool completeQueuedBehind() const {
        return std::any_of(std::next(jobs.begin()), jobs.end(),
                           [](const Job& job) { return job.kind == RecordingWriter::Kind::complete; });
    }

    void run() {
        std::shared_ptr<CallRepository> opened;
        try {
            opened = open();
        } catch (...) {
            logLine(QStringLiteral("[Nolari] RecordingWriter: libreria non aperta: ") + currentErrorText());
        }
        {
            std::lock_guard lock(mutex);
            store = opened;
            open = nullptr;
            if (store && (abandoned || frontWaitsForNoLock))
                store->dbQueue().stopWaitingForLocks();
        }
        for (;;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !jobs.empty() || released || abandoned; });
            if (abandoned) {
                // Given up: what was queued then is dropped; what came later is written as usual.
                const auto end = jobs.begin() + std::ptrdiff_t(std::min(abandonedJobs, jobs.size()));
                std::deque<Job> dropped(std::make_move_iterator(jobs.begin()), std::make_move_iterator(end));
                jobs.erase(jobs.begin(), end);
                abandoned = false;
                abandonedJobs = 0;
                frontWaitsForNoLock = false;
                if (store)
                    store->dbQueue().waitForLocksAgain();
                lock.unlock();
                for (Job& job : dropped)
                    deliver(std::move(job.done), abandonedResult());
                continue;
            }
            if (jobs.empty())
                return; // released and nothing left to write
            // The job stays queued (first) while it runs. Its completion is only moved, never
            // copied: it may hold the last reference to the writer's handle.
            const RecordingWriter::Kind kind = jobs.front().kind;
            const RecordingWriter::Write write = jobs.front().write;
            if (kind == RecordingWriter::Kind::progress && completeQueuedBehind())
                giveWayToComplete();
            if (onStart) {
                std::vector<RecordingWriter::Kind> queued;
                queued.reserve(jobs.size());
                for (const Job& job : jobs)
                    queued.push_back(job.kind);
                onStart(queued);
            }
            lock.unlock();

            RecordingWriter::Result result;
            bool waitedOnLock = false;
            try {
                if (!opened)
                    throw std::runtime_error("library not open");
                write(*opened);
                result.written = true;
            } catch (const StoreError& error) {
                result.failure = currentErrorText();
                waitedOnLock = error.kind() == StoreError::Kind::locked;
            } catch (...) {
                result.failure = currentErrorText();
            }

            lock.lock();
            if (abandoned)
                continue; // dropped with the rest, as a failure
            if (std::exchange(frontWaitsForNoLock, false) && store)
                store->dbQueue().waitForLocksAgain();
            if (waitedOnLock && kind == RecordingWriter::Kind::progress) {
                // Kept, in order: tried again until the lock goes, unless the stop's complete
                // write will store the same rows. Then the progress writes ahead of it give way
                // too: each would only meet the same lock.
                if (!completeQueuedBehind())
                    continue;
                std::deque<Job> leftToComplete;
                for (auto it = jobs.begin();
                     it != jobs.end() && it->kind != RecordingWriter::Kind::complete;) {
                    if (it->kind != RecordingWriter::Kind::progress) {
                        ++it;
                        continue;
                    }
                    leftToComplete.push_back(std::move(*it));
                    it = jobs.erase(it);
                }
                lock.unlock();
                for (Job& job : leftToComplete)
                    deliver(std::move(job.done), RecordingWriter::Result{});
                continue;
            }
            RecordingWriter::Done done = std::move(jobs.front().done);
            jobs.pop_front();
            lock.unlock();
            deliver(std::move(done), std::move(result));
        }
    }

    // The progress write about to run or running has a complete write queued behind it (under
    // the mutex): it does not wait for a lock, since the complete write stores its rows anyway.
    // A lock that holds it ends it at once, and the complete write is tried next, instead of
    // after every progress write ahead of it has waited out the busy time in turn.
    void giveWayToComplete() {
        if (frontWaitsForNoLock)
            return;
        frontWaitsForNoLock = true;
        if (store)
            store->dbQueue().stopWaitingForLocks();
    }
};

class OwnThreadWriter final : public RecordingWriter {
public:
    OwnThreadWriter(OpenStore open, OnWriteStart onStart)
        : m_queue(std::make_shared<Queue>(std::move(open))) {
        m_queue->onStart = std::move(onStart);
        std::thread([queue = m_queue] { queue->run(); }).detach();
    }

    ~OwnThreadWriter() override {
        std::lock_guard lock(m_queue->mutex);
        m_queue->released = true;
        m_queue->wake.notify_all();
    }

    void post(Kind kind, Write write, Done done) override {
        std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back({kind, std::move(write), std::move(done)});
        // A progress write under way that waits for a lock stops waiting: what it writes is
        // written by this one.
        if (kind == Kind::complete && m_queue->jobs.front().kind == Kind::progress)
            m_queue->giveWayToComplete();
        m_queue->wake.notify_all();
    }

    void abandon() override {
        std::lock_guard lock(m_queue->mutex);
        m_queue->abandoned = true;
        m_queue->abandonedJobs = m_queue->jobs.size();
        if (m_queue->store)
            m_queue->store->dbQueue().stopWaitingForLocks();
        m_queue->wake.notify_all();
    }

private:
    const std::shared_ptr<Queue> m_queue;
};

} // namespace

std::shared_ptr<RecordingWriter> RecordingWriter::onCallerThread(std::shared_ptr<CallStore> store) {
    return std::make_shared<CallerThreadWriter>(std::move(store));
}

std::shared_ptr<RecordingWriter> RecordingWriter::onOwnThread(OpenStore open, OnWriteStart onStart) {
    return std::make_shared<OwnThreadWriter>(std::move(open), std::move(onStart));
}

std::shared_ptr<RecordingWriter::Outcome> RecordingWriter::run(Kind kind, Write write, Done then) {
    auto outcome = std::make_shared<Outcome>();
    post(kind, std::move(write), [outcome, then = std::move(then)](const Result& result) {
        if (then)
            then(result);
        outcome->finish(result);
    });
    return outcome;
}

void RecordingWriter::Outcome::finish(const Result& result) {
    if (m_done)
        return;
    m_done = true;
    m_result = result;
    for (const auto& [number, waiter] : std::exchange(m_waiters, {}))
        waiter.resume();
}

void RecordingWriter::Outcome::wait(std::coroutine_handle<> handle, int timeoutMs) {
    const int number = ++m_waits;
    m_waiters.emplace_back(number, handle);
    if (timeoutMs < 0)
        return;
    // The waiter may let go of this outcome once it has resumed; the timer can fire after that.
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, [alive = std::weak_ptr<bool>(m_alive), this, number] {
        if (!alive.lock())
            return;
        const auto found = std::find_if(m_waiters.begin(), m_waiters.end(),
                                        [number](const auto& waiter) { return waiter.first == number; });
        if (found == m_waiters.end())
            return;
        const std::coroutine_handle<> waiter = found->second;
        m_waiters.erase(found);
        waiter.resume();
    });
}

} // namespace nolari
