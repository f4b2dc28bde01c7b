#pragma once

#include "app/Usage/UsageStore.h"
#include "app/Views/FirstRun/OnboardingModel.h"
#include "app/Views/Settings/KeysTabModel.h"
#include "app/Views/Settings/PermissionsTabModel.h"
#include "app/Views/Settings/SyncSectionModel.h"
#include "app/Views/Settings/TemplateEditorModel.h"
#include "app/Views/Settings/TranscriptionTabModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace nolari {

class AppContainer;
class CalendarPort;
class SettingsPort;
class SyncPort;
class UnsavedEdits;

// The view models of one opening of the settings window: one per tab, and the usage stores of
// the keys tab. They live as long as the window's content (the window rebuilds it each time it
// is opened), so typed keys and passphrases do not outlive a closed window.
class SettingsModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ScreenModels.settings() or by tests")
    Q_PROPERTY(nolari::PermissionsTabModel* permissions READ permissions CONSTANT)
    Q_PROPERTY(nolari::TranscriptionTabModel* transcription READ transcription CONSTANT)
    Q_PROPERTY(nolari::TemplateEditorModel* templates READ templates CONSTANT)
    Q_PROPERTY(nolari::SyncSectionModel* sync READ sync CONSTANT)
    Q_PROPERTY(nolari::KeysTabModel* keys READ keys CONSTANT)
    Q_PROPERTY(QUrl sourceUrl READ sourceUrl CONSTANT)
    Q_PROPERTY(QString sourceAddress READ sourceAddress CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    // The ports outlive the models (or are their children).
    struct Services {
        SettingsPort* settings = nullptr;
        CalendarPort* calendar = nullptr;
        SyncPort* sync = nullptr;
        std::shared_ptr<PermissionProbe> probe;
        std::shared_ptr<PermissionRequester> requester;
        std::shared_ptr<SettingsLauncher> launcher;
        // Where the usage section reads this month's figures, and its clock.
        UsageStore::ClientSource usageClient;
        UsageStore::Clock usageClock;
        // The short time of the last sync run.
        QLocale locale = QLocale::system();
        // Where typed key terms not yet saved are registered (none: nowhere).
        UnsavedEdits* unsavedEdits = nullptr;
    };

    explicit SettingsModels(Services services, QObject* parent = nullptr);

    // Over the application's container: its settings, calendar and sync controller, the shared
    // sound-server probe, the desktop's settings panels and the hosted service's tables.
    static SettingsModels* overContainer(AppContainer& container, QObject* parent);

    PermissionsTabModel* permissions() const { return m_permissions; }
    TranscriptionTabModel* transcription() const { return m_transcription; }
    TemplateEditorModel* templates() const { return m_templates; }
    SyncSectionModel* sync() const { return m_sync; }
    KeysTabModel* keys() const { return m_keys; }
    QUrl sourceUrl() const;
    QString sourceAddress() const;
    // "Versione " and the version of the build.
    QString versionText() const;

    // A new usage store, owned by `owner` (the usage section: a section shown anew starts idle).
    Q_INVOKABLE nolari::UsageStore* makeUsageStore(QObject* owner) const;

private:
    Services m_services;
    PermissionsTabModel* m_permissions;
    TranscriptionTabModel* m_transcription;
    TemplateEditorModel* m_templates;
    SyncSectionModel* m_sync;
    KeysTabModel* m_keys;
};

// Makes the screens' view models over the application container for QML:
// ScreenModels.settings(owner) for the settings window, ScreenModels.onboarding(owner) for the
// first-run card. Each is owned by `owner`, with the ports it needs; null without a container.
class ScreenModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE nolari::SettingsModels* settings(QObject* owner) const;
    Q_INVOKABLE nolari::OnboardingModel* onboarding(QObject* owner) const;
};

} // namespace nolari
