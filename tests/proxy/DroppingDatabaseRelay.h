#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nolari::test {

// A TCP relay in front of the test PostgreSQL (its unix socket) that can lose one answer: once
// armed with a marker, the next client message holding the marker goes on to the server, and the
// client's connection is dropped as soon as the server answers, so the statement has run and
// been committed while the client only sees a broken connection. The server's side is kept open
// a moment longer so that the statement's transaction ends normally. It can also fall silent.
class DroppingDatabaseRelay {
public:
    // `serverSocket`: the path of the server's unix socket ("<PGHOST>/.s.PGSQL.<PGPORT>").
    explicit DroppingDatabaseRelay(std::string serverSocket);
    ~DroppingDatabaseRelay();
    DroppingDatabaseRelay(const DroppingDatabaseRelay&) = delete;
    DroppingDatabaseRelay& operator=(const DroppingDatabaseRelay&) = delete;

    // The unix socket path of the test cluster, from PGHOST and PGPORT.
    static std::string testServerSocket();

    int port() const { return m_port; }

    // Loses the answer to the next client message that contains `marker` (once).
    void loseAnswerTo(std::string marker);
    // How many answers were lost so far.
    int lostAnswers() const { return m_lost; }

    // A database that still accepts connections but answers nothing: while silent, nothing is
    // passed on either way (what arrives waits), on open and new connections alike.
    void setSilent(bool silent) { m_silent = silent; }

    // The connection that next sends a message containing `marker` falls silent from that message
    // on (it is not passed on, and nothing more goes either way), like a server that stops
    // answering right after a login; once. releaseStalled() drops such connections.
    void stallOn(std::string marker);
    void releaseStalled() { m_releaseStalled = true; }

private:
    void acceptLoop();
    void relay(int client);

    std::string m_serverSocket;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_marker;      // guarded by m_mutex; empty when not armed
    std::string m_stallMarker; // guarded by m_mutex; empty when not armed
    std::atomic<bool> m_releaseStalled{false};
    std::atomic<int> m_lost{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_silent{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays; // only touched by the acceptor thread and the destructor
};

} // namespace nolari::test
