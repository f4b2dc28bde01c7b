#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace nolari {

// Why a connection to the sound server could not be made.
enum class PulseConnectError {
    refused,      // no server at the address, or the socket is closed
    accessDenied, // the server turned us away (cookie, permissions)
    timeout,      // the server did not answer in time
    failed,       // anything else
};

struct PulseServerInfo {
    QString serverName;
    QString defaultSinkName;
    QString defaultSourceName;
};

struct PulseSourceInfo {
    uint32_t index = 0;
    QString name;
    QString driver;
    // The sink this source monitors; empty for a capture device.
    std::optional<uint32_t> monitorOfSink;
    int sampleRate = 0;
    int channels = 0;
    // The source is already an echo-cancelling filter (PulseAudio's echo-cancel module or a
    // PipeWire echo-cancel node).
    bool isEchoCanceller = false;

    bool isMonitor() const { return monitorOfSink.has_value(); }
};

struct PulseSinkInfo {
    uint32_t index = 0;
    QString name;
    QString monitorSourceName;
    std::chrono::microseconds latency{0};
};

// A change reported by the sound server's subscription, or of the connection itself: `connection`
// `removed` when an established connection is lost, `connection` `added` when a connection is
// (again) established.
struct PulseChangeEvent {
    enum class Facility { server, sink, source, connection };
    enum class Type { added, changed, removed };
    Facility facility = Facility::server;
    Type type = Type::changed;
    uint32_t index = 0;
};

// One connection to the sound server with its own event-loop thread (a libpulse threaded main
// loop). Blocking calls wait on the caller's thread with a deadline and never on the loop thread;
// the asynchronous requests and every callback run on the loop thread with the loop lock held.
// Must be destroyed outside the loop thread.
class PulseContext {
public:
    explicit PulseContext(QString applicationName = QStringLiteral("Nolari"));
    ~PulseContext();

    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connects, or returns at once when connected. A failed or lost connection is made again.
    // Waits at most `timeout`; never autospawns a server.
    std::optional<PulseConnectError> connect(std::chrono::milliseconds timeout);
    bool isConnected() const;

    // While retained (a count, with the loop lock held), a connection that fails is made again:
    // a new context waits for the server to come back, retried with a growing pause (at most
    // kReconnectMaxDelay) while the server cannot be reached; the change handlers hear the loss
    // and, once connected again, the new connection. Releasing stops the retries.
    void retainConnection();
    void releaseConnection();
    static constexpr std::chrono::milliseconds kReconnectFirstDelay{100};
    static constexpr std::chrono::milliseconds kReconnectMaxDelay{2000};

    // Blocking look-ups (outside the loop thread). Nothing when the server does not know the
    // entity, the connection is down or the answer does not come in time.
    std::optional<PulseServerInfo> serverInfo(std::chrono::milliseconds timeout);
    std::optional<PulseSourceInfo> sourceInfo(const QString& name, std::chrono::milliseconds timeout);
    std::optional<PulseSinkInfo> sinkInfo(const QString& name, std::chrono::milliseconds timeout);

    // Asynchronous look-ups, with the loop lock held (on the loop thread or inside Lock). The
    // answer comes on the loop thread, exactly once, unless the returned operation is cancelled
    // first. The caller owns one reference of the operation (nullptr when it could not be sent;
    // the answer has then already been given as nothing).
    using ServerInfoHandler = std::function<void(std::optional<PulseServerInfo>)>;
    using SourceInfoHandler = std::function<void(std::optional<PulseSourceInfo>)>;
    using SinkInfoHandler = std::function<void(std::optional<PulseSinkInfo>)>;
    pa_operation* requestServerInfo(ServerInfoHandler handler);
    pa_operation* requestSourceInfo(const QString& name, SourceInfoHandler handler);
    pa_operation* requestSourceInfo(uint32_t index, SourceInfoHandler handler);
    pa_operation* requestSinkInfo(const QString& name, SinkInfoHandler handler);

    // Server, sink and source changes, and the loss of the connection, on the loop thread. With
    // the loop lock held.
    using ChangeHandler = std::function<void(const PulseChangeEvent&)>;
    int addChangeHandler(ChangeHandler handler);
    void removeChangeHandler(int id);

    // The libpulse context (with the loop lock held); nullptr when not connected.
    pa_context* rawContext() const;
    bool inLoopThread() const;

    // Holds the loop lock (recursive) for its lifetime.
    class Lock {
    public:
        explicit Lock(const PulseContext& context);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

private:
    struct ConnectWaiter;
    static void onContextState(pa_context* context, void* userdata);
    static void onSubscription(pa_context* context, int type, uint32_t index, void* userdata);
    void notifyChange(const PulseChangeEvent& event);
    void resolveWaiters(std::optional<PulseConnectError> result);
    void dropContext();
    // A new context connecting with `flags`; an error when connecting could not even begin.
    std::optional<PulseConnectError> openContext(int flags);
    void scheduleReconnect();
    void cancelReconnect();
    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when,
                                 void* userdata);

    QString m_applicationName;
    pa_threaded_mainloop* m_loop = nullptr;
    // Guarded by the loop lock.
    pa_context* m_context = nullptr;
    bool m_wasReady = false;
    std::vector<std::shared_ptr<ConnectWaiter>> m_waiters;
    std::map<int, ChangeHandler> m_changeHandlers;
    int m_nextHandlerId = 1;
    int m_retainCount = 0;
    pa_time_event* m_reconnectTimer = nullptr;
    std::chrono::milliseconds m_reconnectDelay = kReconnectFirstDelay;
};

// Cancels and releases pending operations together; used by objects that must guarantee that no
// answer reaches them after they stopped. With the loop lock held.
class PulseOperationSet {
public:
    PulseOperationSet() = default;
    ~PulseOperationSet();
    PulseOperationSet(const PulseOperationSet&) = delete;
    PulseOperationSet& operator=(const PulseOperationSet&) = delete;

    // Takes over the caller's reference (nullptr is ignored).
    void add(pa_operation* operation);
    void cancelAll();

private:
    void prune();
    std::vector<pa_operation*> m_operations;
};

// libpulse's text of an error number.
QString pulseErrorText(int error);

} // namespace nolari
