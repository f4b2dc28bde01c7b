#pragma once

#include "app/Auth/SupabaseConfig.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nolari {

class AuthProvider;
class CalendarProvider;
class Defaults;
class SecretsStore;
class SyncBackend;

// Where the application reaches the services it talks to: the build's own addresses by default.
// Tests point them at loopback stand-ins; nothing else about the application changes.
struct ServiceEndpoints {
    // The live-listen socket endpoint and the Messages endpoint used with the user's own keys.
    QUrl liveListen;
    QUrl messages;
    // The maker's relay (a non-empty "nolari.proxyBaseURL" in the settings replaces it).
    QUrl relay;
    // The hosted account service; nothing for a build without one.
    std::optional<SupabaseConfig> hosted;

    // The services' own addresses, the build's relay and the hosted service of the configuration
    // built into the application (none without it).
    static ServiceEndpoints builtIn();
};

// What the composition root is built from. The application uses system(); tests pass fakes (in-
// memory settings and secrets, a temporary data folder, loopback servers, a fixed clock).
struct ContainerDeps {
    // The user's settings.
    std::shared_ptr<Defaults> defaults;
    // Where the API keys are kept.
    std::shared_ptr<SecretsStore> secrets;
    // The user's data folder (the library goes into its "Nolari" folder); nothing when the
    // desktop gives none.
    std::function<std::optional<QString>()> dataDirectory;
    // The calendar source, built once at start-up; it must ask and read nothing when built.
    std::function<std::shared_ptr<CalendarProvider>()> makeCalendar;
    // The hosted sign-in provider, or nullptr when the build has no hosted account service (the
    // stand-alone provider is used then).
    std::function<std::shared_ptr<AuthProvider>()> makeAuthProvider;
    // The remote sync store, or nullptr without a hosted service.
    std::function<std::shared_ptr<SyncBackend>()> makeSyncBackend;
    // The hosted service's current access token, asked afresh for every proxy request; nothing
    // when nobody is signed in; raises when the stored session cannot be renewed now (the account
    // service cannot be reached), which fails the request that needed it. Not set when the build
    // has no hosted service: the proxy, which only the hosted account's token authorises, cannot
    // be used, and the user's own keys are the effective mode.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The one network session of the application (main thread).
    std::shared_ptr<QNetworkAccessManager> network;
    // The current time: the start and end of calls, update times in the library, the coach.
    std::function<QDateTime()> clock;
    // Where the work that follows start-up goes (the restore of the stored sign-in): the
    // application holds it until its main window has drawn the first frame. Empty: the next turn
    // of the event loop.
    std::function<void(std::function<void()>)> afterStart;
    // Where the services are.
    ServiceEndpoints endpoints = ServiceEndpoints::builtIn();

    // The desktop's own: the INI settings file, the Secret Service under "srl.velzio.nolari",
    // $XDG_DATA_HOME, the calendars of Evolution Data Server, the hosted account service and the
    // remote sync store at `endpoints.hosted` (none without it; the process's shared hosted client
    // is made from it), a new network session, the system clock.
    static ContainerDeps system(ServiceEndpoints endpoints = ServiceEndpoints::builtIn());
};

} // namespace nolari
