/*
 * Owns a libpulse threaded main loop and at most one context on it, and turns libpulse callbacks
 * into the calls the capture code uses. connect(), run on another thread, opens a context and
 * waits on a ConnectWaiter, which onContextState() resolves when the context becomes ready or
 * fails. retainConnection() and releaseConnection() count users; while the count is above zero, a
 * lost or failed context is reopened by a timer whose delay doubles up to a cap. Subscription
 * events and connection gains and losses reach registered handlers through notifyChange().
 * Look-ups are sent as operations whose answers travel in heap-allocated Request objects, and
 * serverInfo(), sourceInfo() and sinkInfo() wrap them into blocking calls for other threads.
 */
#include "platform/pulse/PulseContext.h"

#include "core/Text/Log.h"
#include "platform/pulse/Handoff.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <pulse/pulseaudio.h>
#include <sys/time.h>

namespace nolari {

namespace {

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// A source counts as an echo canceller when its driver mentions module-echo-cancel, or when its
// name or node.name contains echo-cancel or echo_cancel in any case.
bool isEchoCancellerSource(const pa_source_info& info) {
    const QString driver = fromUtf8(info.driver);
    if (driver.contains(QLatin1String("module-echo-cancel")))
        return true;
    const char* node = info.proplist ? pa_proplist_gets(info.proplist, "node.name") : nullptr;
    const QString names = fromUtf8(info.name) + QLatin1Char(' ') + fromUtf8(node);
    return names.contains(QLatin1String("echo-cancel"), Qt::CaseInsensitive) ||
           names.contains(QLatin1String("echo_cancel"), Qt::CaseInsensitive);
}

PulseSourceInfo toSourceInfo(const pa_source_info& info) {
    PulseSourceInfo result;
    result.index = info.index;
    result.name = fromUtf8(info.name);
    result.driver = fromUtf8(info.driver);
    // PA_INVALID_INDEX marks a source that monitors no sink, and monitorOfSink then stays empty.
    if (info.monitor_of_sink != PA_INVALID_INDEX)
        result.monitorOfSink = info.monitor_of_sink;
    result.sampleRate = static_cast<int>(info.sample_spec.rate);
    result.channels = info.sample_spec.channels;
    result.isEchoCanceller = isEchoCancellerSource(info);
    return result;
}

PulseSinkInfo toSinkInfo(const pa_sink_info& info) {
    PulseSinkInfo result;
    result.index = info.index;
    result.name = fromUtf8(info.name);
    result.monitorSourceName = fromUtf8(info.monitor_source_name);
    result.latency = std::chrono::microseconds(info.latency);
    return result;
}

// The pending answer of one operation. It lives exactly as long as the operation: the
// operation's state callback deletes it when the operation is done or cancelled, and gives the
// answer "nothing" if none was given before.
template <typename T> struct Request {
    // Called at most once, with the value found or with nothing.
    std::function<void(std::optional<T>)> handler;
    // Filled by the info callback before the operation completes.
    std::optional<T> found;
    bool answered = false;

    void answer(std::optional<T> value) {
        if (answered)
            return;
        answered = true;
        if (handler)
            handler(std::move(value));
    }

    // A running operation is ignored. The callback is detached before the request is freed. A
    // finished operation answers with what was found, or nothing, while a cancelled one frees the
    // request without calling the handler.
    static void onOperationState(pa_operation* operation, void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        const pa_operation_state_t state = pa_operation_get_state(operation);
        if (state == PA_OPERATION_RUNNING)
            return;
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        if (state == PA_OPERATION_DONE)
            request->answer(std::move(request->found));
        delete request;
    }

    // Attaches the request to a sent operation, or answers "nothing" when sending failed.
    static pa_operation* attach(pa_operation* operation, Request* request) {
        // Sending failed, so the handler is answered with nothing immediately, inside the caller's
        // request call.
        if (!operation) {
            request->answer(std::nullopt);
            delete request;
            return nullptr;
        }
        pa_operation_set_state_callback(operation, &Request::onOperationState, request);
        return operation;
    }
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<Request<PulseServerInfo>*>(userdata);
    // A null info leaves `found` empty, so the answer is nothing.
    if (!info)
        return;
    request->found = PulseServerInfo{fromUtf8(info->server_name), fromUtf8(info->default_sink_name),
                                     fromUtf8(info->default_source_name)};
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request<PulseSourceInfo>*>(userdata);
    // Only the first entry is kept. The end marker and error calls are ignored.
    if (eol == 0 && info && !request->found)
        request->found = toSourceInfo(*info);
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request<PulseSinkInfo>*>(userdata);
    if (eol == 0 && info && !request->found)
        request->found = toSinkInfo(*info);
}

// Groups libpulse error codes into the few connection errors callers tell apart; any other code
// becomes `failed`.
PulseConnectError connectErrorFrom(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
        return PulseConnectError::refused;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return PulseConnectError::accessDenied;
    case PA_ERR_TIMEOUT:
        return PulseConnectError::timeout;
    default:
        return PulseConnectError::failed;
    }
}

// Runs an asynchronous look-up and waits for its answer outside the loop thread.
template <typename T, typename Send>
std::optional<T> waitForAnswer(PulseContext& context, std::chrono::milliseconds timeout, Send send) {
    // The answer is produced on the loop thread, so waiting there cannot work.
    if (context.inLoopThread())
        return std::nullopt;
    // Shared, so an answer set after the wait timed out still reaches a living object.
    auto handoff = std::make_shared<Handoff<std::optional<T>>>();
    pa_operation* operation = nullptr;
    {
        PulseContext::Lock lock(context);
        if (!context.rawContext())
            return std::nullopt;
        operation = send([handoff](std::optional<T> value) { handoff->set(std::move(value)); });
    }
    // The answer is an optional inside an optional: absent on timeout, and absent inside when the
    // look-up found nothing. Both cases come back as nullopt.
    const auto answer = handoff->wait(timeout);
    if (operation) {
        PulseContext::Lock lock(context);
        // Cancelling makes the state callback free the request without calling the handler. The
        // reference returned by the send is released either way.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    return answer ? *answer : std::nullopt;
}

} // namespace

// One connect() call's wait for the outcome of the connection attempt: nullopt on success, or the
// error.
struct PulseContext::ConnectWaiter {
    Handoff<std::optional<PulseConnectError>> result;
};

// The loop thread runs for the object's whole lifetime. Failing to create or start it is fatal.
PulseContext::PulseContext(QString applicationName) : m_applicationName(std::move(applicationName)) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        qFatal("[Nolari] PulseContext: cannot create the sound server event loop");
    pa_threaded_mainloop_set_name(m_loop, "nolari-pulse");
    if (pa_threaded_mainloop_start(m_loop) < 0)
        qFatal("[Nolari] PulseContext: cannot start the sound server event loop");
}

PulseContext::~PulseContext() {
    {
        Lock lock(*this);
        // A zero count stops any reconnect from being scheduled while the context is torn down.
        m_retainCount = 0;
        cancelReconnect();
        resolveWaiters(PulseConnectError::failed);
        m_changeHandlers.clear();
        dropContext();
    }
    // The loop is stopped only after the lock is released.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseContext::dropContext() {
    if (!m_context)
        return;
    // Callbacks are removed first, so this context's end reaches neither onContextState() nor the
    // change handlers.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

// Replaces any existing context with a new one and starts connecting. Success means only that
// connecting began; readiness arrives in onContextState().
std::optional<PulseConnectError> PulseContext::openContext(int flags) {
    dropContext();
    pa_proplist* properties = pa_proplist_new();
    const QByteArray name = m_applicationName.toUtf8();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "srl.velzio.nolari");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "nolari");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), name.constData(), properties);
    pa_proplist_free(properties);
    if (!m_context)
        return PulseConnectError::failed;
    pa_context_set_state_callback(m_context, &PulseContext::onContextState, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
            onSubscription(context, static_cast<int>(type), index, userdata);
        },
        this);
    // Reset so a failure before READY is not reported as a lost connection.
    m_wasReady = false;
    if (pa_context_connect(m_context, nullptr, static_cast<pa_context_flags_t>(flags), nullptr) < 0) {
        const int error = pa_context_errno(m_context);
        dropContext();
        return connectErrorFrom(error);
    }
    return std::nullopt;
}

std::optional<PulseConnectError> PulseContext::connect(std::chrono::milliseconds timeout) {
    if (inLoopThread())
        return PulseConnectError::failed;
    auto waiter = std::make_shared<ConnectWaiter>();
    {
        Lock lock(*this);
        // A context still connecting is reused. A failed or missing one is replaced by one that
        // does not spawn a server.
        const pa_context_state_t state = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_UNCONNECTED;
        if (state == PA_CONTEXT_READY)
            return std::nullopt;
        if (!m_context || !PA_CONTEXT_IS_GOOD(state)) {
            if (const auto error = openContext(PA_CONTEXT_NOAUTOSPAWN))
                return error;
        }
        // onContextState() answers this waiter when the context becomes ready or fails.
        m_waiters.push_back(waiter);
    }
    const auto result = waiter->result.wait(timeout);
    if (result)
        return *result;
    // No answer in time: give up this attempt so that the next call starts afresh.
    Lock lock(*this);
    // The context may have become ready just after the wait ended.
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return std::nullopt;
    // The other waiters share the same attempt, so they also get `timeout`.
    std::erase(m_waiters, waiter);
    resolveWaiters(PulseConnectError::timeout);
    dropContext();
    scheduleReconnect();
    return PulseConnectError::timeout;
}

void PulseContext::retainConnection() {
    ++m_retainCount;
}

void PulseContext::releaseConnection() {
    // An extra release when the count is already zero is ignored.
    if (m_retainCount == 0 || --m_retainCount > 0)
        return;
    cancelReconnect();
    m_reconnectDelay = kReconnectFirstDelay;
    // A context still waiting for the server is of no use to anyone now.
    if (m_context && m_waiters.empty() && pa_context_get_state(m_context) != PA_CONTEXT_READY)
        dropContext();
}

void PulseContext::scheduleReconnect() {
    // Nothing is scheduled without a user, or when a timer is already pending.
    if (m_retainCount == 0 || m_reconnectTimer)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when;
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(m_reconnectDelay);
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(delay.count()));
    m_reconnectTimer = api->time_new(api, &when, &PulseContext::onReconnectTimer, this);
    // Each scheduling doubles the next delay up to kReconnectMaxDelay: d, 2d, 4d and so on. READY
    // and the last release reset it to kReconnectFirstDelay.
    m_reconnectDelay = std::min(m_reconnectDelay * 2, kReconnectMaxDelay);
}

void PulseContext::cancelReconnect() {
    if (!m_reconnectTimer)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    api->time_free(m_reconnectTimer);
    m_reconnectTimer = nullptr;
}

void PulseContext::onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                    void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    // A one-shot timer: the event is freed here and the pointer cleared, so scheduleReconnect()
    // can create another.
    api->time_free(event);
    self->m_reconnectTimer = nullptr;
    if (self->m_retainCount == 0)
        return;
    if (self->m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context)))
        return; // connected, or connecting, meanwhile
    // Without failing when the server is not there: the context then waits for it to appear
    // (where libpulse can watch for it); where it cannot, the attempt fails and is made again.
    if (self->openContext(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL))
        self->scheduleReconnect();
}

bool PulseContext::isConnected() const {
    Lock lock(*this);
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseContext::resolveWaiters(std::optional<PulseConnectError> result) {
    // Each waiter is answered once and the list is left empty.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto& waiter : waiters)
        waiter->result.set(result);
}

void PulseContext::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // On READY, subscribes to server, sink and source events, resets the back-off, and tells
        // waiters and change handlers that the connection is up.
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        self->m_wasReady = true;
        self->m_reconnectDelay = kReconnectFirstDelay;
        self->cancelReconnect();
        self->resolveWaiters(std::nullopt);
        self->notifyChange({PulseChangeEvent::Facility::connection, PulseChangeEvent::Type::added, 0});
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const int error = pa_context_errno(context);
        // `removed` is announced only when the context had been ready. A failed first attempt only
        // answers waiters.
        const bool wasUp = self->m_wasReady;
        self->m_wasReady = false;
        self->resolveWaiters(connectErrorFrom(error));
        if (wasUp) {
            logLine(QString::asprintf("[Nolari] PulseContext: connection to the sound server lost: %s",
                                      qPrintable(pulseErrorText(error))));
            self->notifyChange({PulseChangeEvent::Facility::connection, PulseChangeEvent::Type::removed, 0});
        }
        // This has no effect unless a user retains the connection.
        self->scheduleReconnect();
        break;
    }
    default:
        break;
    }
}

void PulseContext::onSubscription(pa_context*, int type, uint32_t index, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    PulseChangeEvent event;
    event.index = index;
    // Events of other facilities are dropped.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SERVER:
        event.facility = PulseChangeEvent::Facility::server;
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        event.facility = PulseChangeEvent::Facility::sink;
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        event.facility = PulseChangeEvent::Facility::source;
        break;
    default:
        return;
    }
    // NEW maps to added and REMOVE to removed; every other type counts as changed.
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        event.type = PulseChangeEvent::Type::added;
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        event.type = PulseChangeEvent::Type::removed;
        break;
    default:
        event.type = PulseChangeEvent::Type::changed;
        break;
    }
    self->notifyChange(event);
}

void PulseContext::notifyChange(const PulseChangeEvent& event) {
    // A handler may add or remove handlers; work on a copy of the ids.
    std::vector<int> ids;
    for (const auto& [id, handler] : m_changeHandlers)
        ids.push_back(id);
    for (int id : ids) {
        const auto it = m_changeHandlers.find(id);
        if (it != m_changeHandlers.end()) {
            // A copy is called, so a handler that removes itself does not destroy the function
            // while it runs.
            const ChangeHandler handler = it->second;
            handler(event);
        }
    }
}

int PulseContext::addChangeHandler(ChangeHandler handler) {
    // Ids increase per object, so a removed id is not handed out again soon.
    const int id = m_nextHandlerId++;
    m_changeHandlers.emplace(id, std::move(handler));
    return id;
}

void PulseContext::removeChangeHandler(int id) {
    m_changeHandlers.erase(id);
}

pa_operation* PulseContext::requestServerInfo(ServerInfoHandler handler) {
    // The request is owned by the operation's callbacks from here on. Without a context the
    // handler answers nothing during this call.
    auto* request = new Request<PulseServerInfo>{std::move(handler), {}, false};
    pa_operation* operation =
        m_context ? pa_context_get_server_info(m_context, &onServerInfo, request) : nullptr;
    return Request<PulseServerInfo>::attach(operation, request);
}

pa_operation* PulseContext::requestSourceInfo(const QString& name, SourceInfoHandler handler) {
    auto* request = new Request<PulseSourceInfo>{std::move(handler), {}, false};
    const QByteArray utf8 = name.toUtf8();
    // An empty name is answered with nothing without asking the server.
    pa_operation* operation =
        m_context && !name.isEmpty()
            ? pa_context_get_source_info_by_name(m_context, utf8.constData(), &onSourceInfo, request)
            : nullptr;
    return Request<PulseSourceInfo>::attach(operation, request);
}

pa_operation* PulseContext::requestSourceInfo(uint32_t index, SourceInfoHandler handler) {
    auto* request = new Request<PulseSourceInfo>{std::move(handler), {}, false};
    pa_operation* operation =
        m_context ? pa_context_get_source_info_by_index(m_context, index, &onSourceInfo, request) : nullptr;
    return Request<PulseSourceInfo>::attach(operation, request);
}

pa_operation* PulseContext::requestSinkInfo(const QString& name, SinkInfoHandler handler) {
    auto* request = new Request<PulseSinkInfo>{std::move(handler), {}, false};
    const QByteArray utf8 = name.toUtf8();
    pa_operation* operation =
        m_context && !name.isEmpty()
            ? pa_context_get_sink_info_by_name(m_context, utf8.constData(), &onSinkInfo, request)
            : nullptr;
    return Request<PulseSinkInfo>::attach(operation, request);
}

std::optional<PulseServerInfo> PulseContext::serverInfo(std::chrono::milliseconds timeout) {
    return waitForAnswer<PulseServerInfo>(*this, timeout,
                                          [this](ServerInfoHandler done) { return requestServerInfo(done); });
}

std::optional<PulseSourceInfo> PulseContext::sourceInfo(const QString& name,
                                                        std::chrono::milliseconds timeout) {
    return waitForAnswer<PulseSourceInfo>(
        *this, timeout, [this, name](SourceInfoHandler done) { return requestSourceInfo(name, done); });
}

std::optional<PulseSinkInfo> PulseContext::sinkInfo(const QString& name, std::chrono::milliseconds timeout) {
    return waitForAnswer<PulseSinkInfo>(
        *this, timeout, [this, name](SinkInfoHandler done) { return requestSinkInfo(name, done); });
}

pa_context* PulseContext::rawContext() const {
    // Null unless READY, so callers test readiness and get the pointer in one step.
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY ? m_context : nullptr;
}

bool PulseContext::inLoopThread() const {
    return pa_threaded_mainloop_in_thread(m_loop) != 0;
}

// Holds the threaded main loop's lock for the scope.
PulseContext::Lock::Lock(const PulseContext& context) : m_loop(context.m_loop) {
    pa_threaded_mainloop_lock(m_loop);
}

PulseContext::Lock::~Lock() {
    pa_threaded_mainloop_unlock(m_loop);
}

// Each held operation carries one reference, released here.
PulseOperationSet::~PulseOperationSet() {
    for (pa_operation* operation : m_operations)
        pa_operation_unref(operation);
}

void PulseOperationSet::add(pa_operation* operation) {
    if (!operation)
        return;
    // Finished operations are released before adding, so the set does not grow with completed
    // look-ups.
    prune();
    m_operations.push_back(operation);
}

void PulseOperationSet::cancelAll() {
    for (pa_operation* operation : m_operations) {
        // Only running operations are cancelled; every one is released.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    m_operations.clear();
}

void PulseOperationSet::prune() {
    std::erase_if(m_operations, [](pa_operation* operation) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            return false;
        pa_operation_unref(operation);
        return true;
    });
}

QString pulseErrorText(int error) {
    return QString::fromUtf8(pa_strerror(error));
}

} // namespace nolari
