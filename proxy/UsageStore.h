#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nolari::proxy {

// The database could not answer; the proxy refuses the request rather than let it go uncounted.
class UsageUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer of one counting step for one user in the current UTC month.
struct UsageVerdict {
    bool allowed = false;
    long long used = 0;
    std::optional<long long> limit; // none: unlimited plan
    std::string period;             // note requests: the month counted in ("YYYY-MM"); other requests:
                                    // the UTC day ("YYYY-MM-DD")
    long long mark = 0;             // transcription: the database time (s since 1970) to count on from
    // A refused request of a feature not counted as a note: "note" when the month's notes are
    // used up (used and limit count notes), "daily" when the day's requests are (they count
    // requests). Empty otherwise.
    std::string refusedBy;

    bool operator==(const UsageVerdict&) const = default;
};

// The answer to a live-listen socket's request for a place in its user's limit.
struct SocketOpening {
    bool taken = false;
    // Refused because the user's places are all taken: the whole seconds until the first of them
    // lapses unless renewed (at least 1).
    int retryAfterSeconds = 0;

    bool operator==(const SocketOpening&) const = default;
};

// The JSON body of a refusal because the month's quota of `kind` ("note" or "transcription") is
// used up.
std::string quotaExceededBody(std::string_view kind, long long used, long long limit);

// Usage and quota in PostgreSQL, through the counting functions of backend/schema.sql; each step
// counts and checks in one statement, so concurrent requests on any number of proxy instances
// never pass a limit. A statement whose connection broke is sent once more on a fresh one; every
// step is safe to send again (claims and refunds carry the request's id, transcription steps
// count time not counted yet). Calls block; they are safe from any number of threads, each taking
// one of at most `maxConnections` pooled connections. No call blocks much longer than `timeout`
// (twice it at worst, when a broken connection is replaced): the database ends a statement that
// runs longer, and a connection whose server does not answer in time is cut.
class UsageStore {
public:
    UsageStore(std::string connectionString, int noteLimit, int transcriptionLimitSeconds, int maxConnections,
               int dailyRequestLimit, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A fresh id for one counted request (a random UUID).
    static std::string newRequestId();
    ~UsageStore();
    UsageStore(const UsageStore&) = delete;
    UsageStore& operator=(const UsageStore&) = delete;

    // Counts one note request when the plan allows it; `requestId` from newRequestId().
    UsageVerdict claimNote(const std::string& userId, const std::string& requestId);
    // Counts one request of another feature (title, coach, chat, e-mail) within the daily bound,
    // while the note quota is not used up.
    UsageVerdict claimRequest(const std::string& userId, const std::string& requestId);
    // Gives back a counted request (of either kind) whose answer did not reach the application.
    void refund(const std::string& userId, const std::string& requestId);
    // Before a transcription socket opens: whether time is left, and the mark to count from.
    UsageVerdict startTranscription(const std::string& userId);
    // Counts the socket's time since `mark` (time other sockets of the user counted already is
    // not counted again) and tells whether time is left.
    UsageVerdict countTranscription(const std::string& userId, long long mark);

    // A place for the live-listen socket `leaseId` among the user's open sockets on every instance.
    // The place lapses after `leaseSeconds` unless renewed. Once the socket has been closed (its
    // closing may reach the database first) neither opening nor renewing takes a place.
    SocketOpening openSocket(const std::string& userId, const std::string& leaseId, int maxSockets,
                             int leaseSeconds);
    void renewSocket(const std::string& userId, const std::string& leaseId, int leaseSeconds);
    void closeSocket(const std::string& userId, const std::string& leaseId);

    // Removes at most `batch` expired marks of given-back ids and released sockets, and as many
    // claims past their two days; returns how many went (the larger count). Called by a periodic
    // sweep, away from every user's statement; while a batch comes back full there is more.
    int sweepExpired(int batch);

    // Test seam: called on the calling thread before each call's statement (`ran` false) and once
    // it has ended, answered or failed (`ran` true), with the statement's name ("claim_note",
    // "refund", "socket_open", ...) and the request or lease id it concerns (empty for none). It
    // may block. Set before the store is used.
    using StatementHook = std::function<void(std::string_view statement, const std::string& id, bool ran)>;
    void setStatementHook(StatementHook hook) { m_statementHook = std::move(hook); }

    int noteLimit() const { return m_noteLimit; }
    int transcriptionLimitSeconds() const { return m_transcriptionLimit; }
    int dailyRequestLimit() const { return m_dailyRequestLimit; }

private:
    struct Connection;
    template <class Run> auto withConnection(std::string_view statement, const std::string& id, Run run);
    std::unique_ptr<Connection> take();
    void giveBack(std::unique_ptr<Connection> connection);
    // The deadline of a statement running on `socket` (a descriptor of the connection's own that
    // stays open until the connection is dropped, after its statement is unwatched): past it the
    // socket is shut down, which ends the wait for the server's answer.
    std::uint64_t watch(int socket);
    bool unwatch(std::uint64_t id); // whether the socket was cut
    void watchdog();

    std::string m_connectionString;
    int m_noteLimit;
    int m_transcriptionLimit;
    int m_maxConnections;
    int m_dailyRequestLimit;
    std::chrono::milliseconds m_timeout;
    StatementHook m_statementHook;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_open = 0;

    struct Watched {
        int socket;
        std::chrono::steady_clock::time_point deadline;
        bool cut = false;
    };
    std::mutex m_watchMutex;
    std::condition_variable m_watchChanged;
    std::map<std::uint64_t, Watched> m_watched;
    std::uint64_t m_nextWatch = 0;
    bool m_stopping = false;
    std::thread m_watchdog; // last: starts when the rest is ready
};

} // namespace nolari::proxy
