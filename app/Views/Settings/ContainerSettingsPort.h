#pragma once

#include "app/Views/Settings/SettingsPort.h"

namespace nolari {

class AppContainer;

// The settings port over the application's composition root: every read and write goes to the
// container, whose setters store the values at once.
class ContainerSettingsPort final : public SettingsPort {
    Q_OBJECT
public:
    // `container` outlives the port.
    explicit ContainerSettingsPort(AppContainer& container, QObject* parent = nullptr);

    ApiMode apiMode() const override;
    bool proxyAvailable() const override;
    void setApiMode(ApiMode mode) override;
    std::shared_ptr<SecretsStore> secrets() override;
    void refreshHasKeys() override;

    QStringList keyterms() const override;
    void setKeyterms(const QStringList& keyterms) override;
    bool proactiveCoach() const override;
    void setProactiveCoach(bool on) override;
    bool echoCancellation() const override;
    void setEchoCancellation(bool on) override;
    bool realtimeNotes() const override;
    void setRealtimeNotes(bool on) override;

    QList<NoteTemplate> templates() const override;
    NoteTemplate defaultTemplate() const override;
    void setDefaultTemplateId(const QString& id) override;
    void createTemplate(const QString& name, const QString& addendum) override;
    void updateTemplate(const QString& id, const QString& name, const QString& addendum) override;
    void deleteTemplate(const QString& id) override;
    // In the container's recovery folder.
    std::optional<QString> keepTemplateForm(const RecoveryFolder::TemplateForm& form) override;

private:
    AppContainer& m_container;
};

} // namespace nolari
