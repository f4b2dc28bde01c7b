#pragma once

#include "core/Notes/NoteTemplate.h"
#include "core/Persistence/RecoveryFolder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace nolari {

class SecretsStore;

// What the settings window and the first-run card use of the composition root: the persisted
// settings (each setter stores its value at once), the secrets store and the template
// operations. Main thread only; it outlives every screen model that uses it.
class SettingsPort : public QObject {
    Q_OBJECT
public:
    enum class ApiMode { OwnKeys, Proxy };

    using QObject::QObject;

    // Mode and keys.
    virtual ApiMode apiMode() const = 0;
    // Whether the proxy can be used at all (the build has the hosted account that authorises it).
    virtual bool proxyAvailable() const = 0;
    // Stores the mode, then recomputes whether usable keys exist.
    virtual void setApiMode(ApiMode mode) = 0;
    // The secrets store, shared: a write of it may outlive this port (a pool task waiting on the
    // keyring when the application quits).
    virtual std::shared_ptr<SecretsStore> secrets() = 0;
    // Recomputes whether usable keys exist (the first-run card goes once they do).
    virtual void refreshHasKeys() = 0;

    // Transcription and notes.
    virtual QStringList keyterms() const = 0;
    virtual void setKeyterms(const QStringList& keyterms) = 0;
    virtual bool proactiveCoach() const = 0;
    virtual void setProactiveCoach(bool on) = 0;
    virtual bool echoCancellation() const = 0;
    virtual void setEchoCancellation(bool on) = 0;
    virtual bool realtimeNotes() const = 0;
    virtual void setRealtimeNotes(bool on) = 0;

    // Templates: the built-ins in their order, then the user's own in creation order.
    virtual QList<NoteTemplate> templates() const = 0;
    virtual NoteTemplate defaultTemplate() const = 0;
    // The template of templates() with that id becomes the default; an unknown id changes nothing.
    virtual void setDefaultTemplateId(const QString& id) = 0;
    // The container trims the texts and ignores an empty name; failures go to its operation
    // error, never to the caller.
    virtual void createTemplate(const QString& name, const QString& addendum) = 0;
    virtual void updateTemplate(const QString& id, const QString& name, const QString& addendum) = 0;
    virtual void deleteTemplate(const QString& id) = 0;
    // For a process about to end when a template's form could not be stored: keeps it where the
    // next start stores it. Nothing when kept, else why not (by default nothing can be kept).
    virtual std::optional<QString> keepTemplateForm(const RecoveryFolder::TemplateForm& form) {
        Q_UNUSED(form);
        return QStringLiteral("nessuna cartella di recupero");
    }

signals:
    void apiModeChanged();
    void keytermsChanged();
    void proactiveCoachChanged();
    void echoCancellationChanged();
    void realtimeNotesChanged();
    void templatesChanged();
    void defaultTemplateChanged();
};

} // namespace nolari
