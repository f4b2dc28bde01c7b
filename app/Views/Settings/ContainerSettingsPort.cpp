/*
 * Adapts the composition root to the settings port. Each getter and setter forwards to the
 * matching container member, and the API mode is translated between the port's and the container's
 * enums. Seven container signals are relayed as the port's. The only logic of its own is
 * keepTemplateForm(), which uses the container's recovery folder when one is set.
 */
#include "app/Views/Settings/ContainerSettingsPort.h"

#include "app/App/AppContainer.h"
#include "core/Secrets/SecretsStore.h"

namespace nolari {

ContainerSettingsPort::ContainerSettingsPort(AppContainer& container, QObject* parent)
    : SettingsPort(parent), m_container(container) {
    // The port's setters only forward, so a change reaches the port's watchers only through these
    // relays, when the container emits.
    connect(&container, &AppContainer::apiModeChanged, this, &SettingsPort::apiModeChanged);
    connect(&container, &AppContainer::keytermsChanged, this, &SettingsPort::keytermsChanged);
    connect(&container, &AppContainer::proactiveCoachChanged, this, &SettingsPort::proactiveCoachChanged);
    connect(&container, &AppContainer::echoCancellationChanged, this, &SettingsPort::echoCancellationChanged);
    connect(&container, &AppContainer::realtimeNotesChanged, this, &SettingsPort::realtimeNotesChanged);
    connect(&container, &AppContainer::templatesChanged, this, &SettingsPort::templatesChanged);
    connect(&container, &AppContainer::defaultTemplateChanged, this, &SettingsPort::defaultTemplateChanged);
}

bool ContainerSettingsPort::proxyAvailable() const {
    return m_container.proxyAvailable();
}

SettingsPort::ApiMode ContainerSettingsPort::apiMode() const {
    // The two enums are separate types; container Proxy maps to Proxy, and any other container
    // mode reads as OwnKeys.
    return m_container.apiMode() == AppContainer::ApiMode::Proxy ? ApiMode::Proxy : ApiMode::OwnKeys;
}

void ContainerSettingsPort::setApiMode(ApiMode mode) {
    // This is the same mapping back: Proxy to Proxy, and everything else to OwnKeys.
    m_container.setApiMode(mode == ApiMode::Proxy ? AppContainer::ApiMode::Proxy
                                                  : AppContainer::ApiMode::OwnKeys);
}

std::shared_ptr<SecretsStore> ContainerSettingsPort::secrets() {
    // Hands out the container's shared store. The caller shares its ownership, which lets a
    // background key write keep the store alive.
    return m_container.secrets();
}

void ContainerSettingsPort::refreshHasKeys() {
    // Asks the container to work out again whether usable keys exist, after a key write.
    m_container.refreshHasKeys();
}

QStringList ContainerSettingsPort::keyterms() const {
    return m_container.keyterms();
}

void ContainerSettingsPort::setKeyterms(const QStringList& keyterms) {
    m_container.setKeyterms(keyterms);
}

bool ContainerSettingsPort::proactiveCoach() const {
    return m_container.proactiveCoach();
}

void ContainerSettingsPort::setProactiveCoach(bool on) {
    m_container.setProactiveCoach(on);
}

bool ContainerSettingsPort::echoCancellation() const {
    return m_container.echoCancellation();
}

void ContainerSettingsPort::setEchoCancellation(bool on) {
    m_container.setEchoCancellation(on);
}

bool ContainerSettingsPort::realtimeNotes() const {
    return m_container.realtimeNotes();
}

void ContainerSettingsPort::setRealtimeNotes(bool on) {
    m_container.setRealtimeNotes(on);
}

QList<NoteTemplate> ContainerSettingsPort::templates() const {
    return m_container.templates();
}

NoteTemplate ContainerSettingsPort::defaultTemplate() const {
    return m_container.defaultTemplate();
}

void ContainerSettingsPort::setDefaultTemplateId(const QString& id) {
    // The port's id setter maps to the container's by-id setter; what happens with an unknown id
    // is up to the container.
    m_container.setDefaultTemplateById(id);
}

void ContainerSettingsPort::createTemplate(const QString& name, const QString& addendum) {
    m_container.createTemplate(name, addendum);
}

void ContainerSettingsPort::updateTemplate(const QString& id, const QString& name, const QString& addendum) {
    m_container.updateTemplate(id, name, addendum);
}

void ContainerSettingsPort::deleteTemplate(const QString& id) {
    m_container.deleteTemplate(id);
}

std::optional<QString> ContainerSettingsPort::keepTemplateForm(const RecoveryFolder::TemplateForm& form) {
    // An empty folder path means there is no recovery folder, so the base class's
    // keepTemplateForm() is used. Otherwise the form goes to RecoveryFolder::writeTemplateForm()
    // in that folder, and its result is returned as is.
    const QString folder = m_container.recoveryFolder();
    if (folder.isEmpty())
        return SettingsPort::keepTemplateForm(form);
    return RecoveryFolder::writeTemplateForm(folder, form);
}

} // namespace nolari
