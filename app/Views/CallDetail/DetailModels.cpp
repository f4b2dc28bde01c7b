/*
 * Builds the detail screens' view models for QML over the shared application container, and holds
 * the one settings-window action they all share. Each factory parses the call id and returns null
 * when there is no container or the id does not parse. Otherwise it returns a new view model
 * parented to `owner`, given a platform whose settings action reads the stored opener.
 */
#include "Views/CallDetail/DetailModels.h"

#include "Views/CallDetail/CallDetailViewModel.h"
#include "Views/CallDetail/ContainerDetailServices.h"
#include "Views/CallDetail/NotesResultViewModel.h"
#include "app/App/AppContainer.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Log.h"
#include "core/Text/Uuid.h"

namespace nolari {

namespace {

std::function<void()>& settingsOpener() {
    static std::function<void()> opener;
    return opener;
}

detail::DetailPlatform platform() {
    detail::DetailPlatform p = detail::DetailPlatform::system();
    // Reads the opener when clicked, not when the platform is made, so a view model created before
    // setSettingsOpener still opens settings; with no opener set the click does nothing.
    p.openSettings = [] {
        if (settingsOpener())
            settingsOpener()();
    };
    return p;
}

std::optional<QUuid> callUuid(const QString& text) {
    std::optional<QUuid> id = parseUuid(text);
    if (!id)
        logLine(QStringLiteral("[Nolari] DetailModels: not a call identifier: ") + text);
    return id;
}

} // namespace

CallDetailViewModel* DetailModels::callDetail(const QString& callId, QObject* owner) const {
    AppContainer* container = AppContainer::shared();
    const std::optional<QUuid> id = callUuid(callId);
    if (!container || !id)
        return nullptr;
    return new CallDetailViewModel(*id, std::make_shared<ContainerDetailServices>(container), platform(),
                                   owner);
}

NotesResultViewModel* DetailModels::notesResult(const QString& callId, QObject* owner) const {
    AppContainer* container = AppContainer::shared();
    const std::optional<QUuid> id = callUuid(callId);
    if (!container || !id)
        return nullptr;
    return new NotesResultViewModel(container->repo(), *id, platform(), owner);
}

void DetailModels::setSettingsOpener(std::function<void()> opener) {
    settingsOpener() = std::move(opener);
}

} // namespace nolari
