#pragma once

#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nolari {

class CallStore;
class CallRepository;

// Runs the library writes of one recording in the order they are posted. The application's
// writer runs them on a thread of its own over a connection of its own, so that a lock held by
// another program or a slow disk delays the storage and never the window's thread; what waits is
// kept here, in memory, in order.
//
// Three kinds of writes:
//   - progress: what the recording stores as it goes (a final segment, the rough notes). One that
//     meets a lock waits and is tried again until it goes through, so it is never dropped for a
//     lock, unless a complete write queued behind it stores the same rows anyway;
//   - once: run once, its failure reported (the call row at the start, the enhanced notes, ...);
//   - complete: the stop's save of the whole call (call, note and every final segment), which
//     stands in for every progress write queued before it. Those do not wait for a lock: the one
//     under way stops waiting when it is posted, and one that meets a lock gives way to it
//     together with the other progress writes ahead of it (each would otherwise wait out the
//     whole busy time in turn, in front of the save). So under a lock the save is tried at once,
//     and its caller knows within one busy time whether the library holds the call.
//
// Posting and the completions happen on one thread (the main thread): a completion runs there,
// from its event loop, once the write has run (or was dropped). The writer on the caller's thread
// runs each write at once, before post() returns: for stores that never wait long (tests).
class RecordingWriter {
public:
    enum class Kind { progress, once, complete };
    using Write = std::function<void(CallStore&)>;
    // How a write ended: written, failed with the failure's text (currentErrorText()), or, for a
    // progress write, left to the complete write queued behind it (neither).
    struct Result {
        bool written = false;
        std::optional<QString> failure;
    };
    using Done = std::function<void(const Result&)>;

    // The outcome of one write, awaitable on the posting thread.
    class Outcome;

    virtual ~RecordingWriter() = default;

    // Writes on the caller's thread, at once.
    static std::shared_ptr<RecordingWriter> onCallerThread(std::shared_ptr<CallStore> store);
    // Gives the store a writer on its own thread uses; called once, on that thread.
    using OpenStore = std::function<std::shared_ptr<CallRepository>()>;
    // Told on the writer's thread as each write begins, with the kinds of the writes queued at
    // that moment, the beginning one first (for diagnostics and tests).
    using OnWriteStart = std::function<void(const std::vector<Kind>& queued)>;
    // Writes on a thread of its own, over the store `open` gives (a connection of its own, so that
    // nothing else waits behind its writes). When the writer is let go, what is queued is still
    // written; the thread ends once the queue is empty (or at abandon()).
    static std::shared_ptr<RecordingWriter> onOwnThread(OpenStore open, OnWriteStart onStart = {});

    virtual void post(Kind kind, Write write, Done done = {}) = 0;
    // The same, with an outcome to await; `then` runs first, as the write's completion.
    std::shared_ptr<Outcome> run(Kind kind, Write write, Done then = {});

    // The process is about to end (or the computer to sleep): the write under way stops waiting
    // for a lock and fails, and what is queued is dropped; their completions still run, as
    // failures. Writes posted later run as usual.
    virtual void abandon() = 0;
};

class RecordingWriter::Outcome {
public:
    bool isDone() const { return m_done; }
    // The failure's text; nothing when the write went through, or while it has not finished.
    const std::optional<QString>& failure() const { return m_result.failure; }
    bool written() const { return m_result.written; }

    // Resumes once the write has finished.
    auto finished() { return Awaiter{this, -1}; }
    // Resumes once the write has finished or `timeoutMs` have passed, whichever comes first
    // (isDone() tells which).
    auto finishedWithin(int timeoutMs) { return Awaiter{this, timeoutMs}; }

private:
    friend class RecordingWriter;
    struct Awaiter {
        Outcome* outcome;
        int timeoutMs;
        bool await_ready() const noexcept { return outcome->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->wait(handle, timeoutMs); }
        void await_resume() const noexcept {}
    };
    void wait(std::coroutine_handle<> handle, int timeoutMs);
    void finish(const Result& result);

    bool m_done = false;
    Result m_result;
    // The coroutines waiting, each with the number of its wait (a time-out wakes only its own).
    std::vector<std::pair<int, std::coroutine_handle<>>> m_waiters;
    int m_waits = 0;
    // Tells a time-out that fires after the outcome has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nolari
