#include "app/App/ContainerDeps.h"

#include "app/App/Defaults.h"
#include "app/Calendar/NoCalendarProvider.h"
#include "core/Auth/AuthProvider.h"
#include "core/Text/Timestamp.h"
#include "platform/secret/KeychainSecrets.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace nolari {

namespace {

QCoro::Task<std::optional<QString>> noAccessToken() {
    co_return std::nullopt;
}

} // namespace

ContainerDeps ContainerDeps::system() {
    ContainerDeps deps;
    deps.defaults = std::make_shared<SettingsDefaults>();
    deps.secrets = std::make_shared<KeychainSecrets>(QStringLiteral("srl.velzio.nolari"));
    deps.dataDirectory = []() -> std::optional<QString> {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (location.isEmpty())
            return std::nullopt;
        return location;
    };
    deps.makeCalendar = [] { return std::make_shared<NoCalendarProvider>(); };
    deps.makeAuthProvider = []() -> std::shared_ptr<AuthProvider> { return nullptr; };
    deps.makeSyncBackend = []() -> std::shared_ptr<SyncBackend> { return nullptr; };
    deps.accessToken = [] { return noAccessToken(); };
    deps.network = std::make_shared<QNetworkAccessManager>();
    deps.clock = [] { return nowUtc(); };
    return deps;
}

} // namespace nolari
