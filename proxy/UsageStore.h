#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
    std::string period;             // note requests: the month counted in ("YYYY-MM")
    long long mark = 0;             // transcription: the database time (s since 1970) to count on from

    bool operator==(const UsageVerdict&) const = default;
};

// The JSON body of a refusal because the month's quota of `kind` ("note" or "transcription") is
// used up.
std::string quotaExceededBody(std::string_view kind, long long used, long long limit);

// Usage and quota in PostgreSQL, through the counting functions of backend/schema.sql; each step
// counts and checks in one statement, so concurrent requests on any number of proxy instances
// never pass a limit. Calls block; they are safe from any number of threads, each taking one of
// at most `maxConnections` pooled connections.
class UsageStore {
public:
    UsageStore(std::string connectionString, int noteLimit, int transcriptionLimitSeconds,
               int maxConnections);
    ~UsageStore();
    UsageStore(const UsageStore&) = delete;
    UsageStore& operator=(const UsageStore&) = delete;

    // Counts one note request when the plan allows it.
    UsageVerdict claimNote(const std::string& userId);
    // Whether a request that does not count may pass: the note quota is not used up.
    UsageVerdict checkNote(const std::string& userId);
    // Gives back a counted note request whose answer never came.
    void refundNote(const std::string& userId, const std::string& period);
    // Before a transcription socket opens: whether time is left, and the mark to count from.
    UsageVerdict startTranscription(const std::string& userId);
    // Counts the socket's time since `mark` (time other sockets of the user counted already is
    // not counted again) and tells whether time is left.
    UsageVerdict countTranscription(const std::string& userId, long long mark);

    int noteLimit() const { return m_noteLimit; }
    int transcriptionLimitSeconds() const { return m_transcriptionLimit; }

private:
    struct Connection;
    template <class Run> auto withConnection(Run run);
    std::unique_ptr<Connection> take();
    void giveBack(std::unique_ptr<Connection> connection);

    std::string m_connectionString;
    int m_noteLimit;
    int m_transcriptionLimit;
    int m_maxConnections;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_open = 0;
};

} // namespace nolari::proxy
