/*
 * Builds the settings window's view models and the onboarding model over the application
 * container. overContainer creates the container-backed ports, fills Services with them and with
 * the shared probe, requester, launcher, usage client and clock, builds SettingsModels, then
 * reparents the ports to it so they are destroyed with it. ScreenModels does the same for QML and
 * marks each result as C++-owned, so the QML engine never collects it. Both of its methods return
 * null when no container exists.
 */
#include "app/Views/Settings/SettingsModels.h"

#include "app/App/AppContainer.h"
#include "app/App/UnsavedEdits.h"
#include "app/Auth/HostedClient.h"
#include "app/Permissions/PermissionGate.h"
#include "app/Permissions/PermissionRequester.h"
#include "app/Views/FirstRun/AuthStorePort.h"
#include "app/Views/Settings/ContainerCalendarPort.h"
#include "app/Views/Settings/ContainerSettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"
#include "app/Views/Settings/SyncStorePort.h"
#include "core/NolariKit.h"

#include <QQmlEngine>

namespace nolari {

namespace {

// Objects handed to QML belong to their owner, never to the garbage collector.
template <class T> T* keptByOwner(T* object) {
    // An object returned by a Q_INVOKABLE otherwise defaults to JavaScript ownership; this keeps
    // its deletion with the owner passed in.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

// The permissions model gets only the four services it uses; the transcription and template models
// both register with the same UnsavedEdits.
SettingsModels::SettingsModels(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_permissions(new PermissionsTabModel(
          {m_services.calendar, m_services.probe, m_services.requester, m_services.launcher}, this)),
      m_transcription(new TranscriptionTabModel(m_services.settings, this, m_services.unsavedEdits)),
      m_templates(new TemplateEditorModel(m_services.settings, this, m_services.unsavedEdits)),
      m_sync(new SyncSectionModel(m_services.sync, m_services.locale, this)),
      m_keys(new KeysTabModel(m_services.settings, this)) {}

// The ports become children of the models once these exist: a QObject deletes its children in
// the order they came, so the models go before the ports they use.
SettingsModels* SettingsModels::overContainer(AppContainer& container, QObject* parent) {
    Services services;
    // Created without a parent so they can be handed over before the models exist; they are
    // reparented below.
    auto* settings = new ContainerSettingsPort(container);
    auto* calendar = new ContainerCalendarPort(container);
    auto* sync = new SyncStorePort(*container.sync());
    services.settings = settings;
    services.calendar = calendar;
    services.sync = sync;
    services.probe = PermissionGate::sharedProbe();
    services.requester = std::make_shared<GatePermissionRequester>();
    services.launcher = std::make_shared<DesktopSettingsLauncher>();
    // The hosted client is looked up each time the store asks, not once here; when there is none,
    // the store gets null.
    services.usageClient = []() -> RestClient* {
        HostedClient* client = SupabaseClientFactory::shared();
        return client ? client->rest() : nullptr;
    };
    services.usageClock = [] { return QDateTime::currentDateTimeUtc(); };
    services.unsavedEdits = &UnsavedEdits::shared();
    auto* models = new SettingsModels(std::move(services), parent);
    for (QObject* port : std::initializer_list<QObject*>{settings, calendar, sync})
        port->setParent(models);
    return models;
}

QUrl SettingsModels::sourceUrl() const {
    return sourceRepositoryUrl();
}

QString SettingsModels::sourceAddress() const {
    return addressWithoutScheme(sourceRepositoryUrl());
}

QString SettingsModels::versionText() const {
    // The build's version is read as Latin-1 text.
    return QStringLiteral("Versione ") + QLatin1String(NolariKit::version);
}

UsageStore* SettingsModels::makeUsageStore(QObject* owner) const {
    return keptByOwner(new UsageStore(m_services.usageClient, m_services.usageClock, owner));
}

SettingsModels* ScreenModels::settings(QObject* owner) const {
    AppContainer* container = AppContainer::shared();
    if (!container)
        return nullptr;
    return keptByOwner(SettingsModels::overContainer(*container, owner));
}

OnboardingModel* ScreenModels::onboarding(QObject* owner) const {
    AppContainer* container = AppContainer::shared();
    if (!container)
        return nullptr;
    OnboardingModel::Services services;
    // The three ports start unowned and are reparented to the model once it exists, so deleting
    // the model also deletes them.
    services.auth = new AuthStorePort(*container->auth());
    services.settings = new ContainerSettingsPort(*container);
    services.calendar = new ContainerCalendarPort(*container);
    services.probe = PermissionGate::sharedProbe();
    services.requester = std::make_shared<GatePermissionRequester>();
    services.launcher = std::make_shared<DesktopSettingsLauncher>();
    // services is passed without std::move, so the local still holds the port pointers used in the
    // loop below.
    auto* model = new OnboardingModel(services, owner);
    for (QObject* port : std::initializer_list<QObject*>{services.auth, services.settings, services.calendar})
        port->setParent(model);
    return keptByOwner(model);
}

} // namespace nolari
