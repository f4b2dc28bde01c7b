#pragma once

#include "app/Views/Settings/SettingsPort.h"
#include "core/Secrets/SecretsStore.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::test {

// A secrets store that replaces a value only when the write succeeds, as the Secret Service
// does; writes of the keys in `failing` raise the store's error and change nothing.
class ScriptedSecrets final : public SecretsStore {
public:
    QSet<SecretKey> failing;
    // Every successful write, in order: "deepgram=<value>".
    QStringList writes;
    // A write ran on the application's main thread (the window's), where a keyring that waits
    // for its unlock prompt would freeze the window.
    bool wroteOnMainThread = false;
    // Runs at the start of every write, on the writing thread (a keyring waiting for its unlock
    // prompt).
    std::function<void()> beforeWrite;

    void set(const QString& value, SecretKey key) override;
    std::optional<QString> get(SecretKey key) const override;
    void put(SecretKey key, const QString& value) { m_values.insert(key, value); }
    // The item goes, as when the user deletes it in the desktop's keyring.
    void erase(SecretKey key) { m_values.remove(key); }

private:
    QHash<SecretKey, QString> m_values;
};

// The composition root's settings as the screens see them, in memory. Every change is written
// to `log` in order ("apiMode=ownKeys", "refreshHasKeys", "keyterms=a|b", ...) and notifies like
// the container: on every assignment.
class FakeSettingsPort final : public SettingsPort {
    Q_OBJECT
public:
    FakeSettingsPort();

    QStringList log;
    int refreshHasKeysCalls = 0;
    // Shared with the writes under way, as the container's store is.
    std::shared_ptr<ScriptedSecrets> sharedSecrets = std::make_shared<ScriptedSecrets>();
    ScriptedSecrets& secretsStore = *sharedSecrets;

    ApiMode mode = ApiMode::Proxy;
    // The build has the hosted account that the proxy needs.
    bool hasProxy = true;
    QStringList storedKeyterms;
    bool coach = false;
    bool echo = false;
    bool liveNotes = false;
    QList<NoteTemplate> customTemplates;
    QString defaultId = QStringLiteral("general");
    // Template operations are logged but not applied (a store that refused them).
    bool ignoreTemplateOperations = false;
    // Template forms kept for the next start, and why keeping fails when set.
    QList<RecoveryFolder::TemplateForm> keptForms;
    std::optional<QString> keepFailure;

    ApiMode apiMode() const override { return mode; }
    bool proxyAvailable() const override { return hasProxy; }
    void setApiMode(ApiMode apiMode) override;
    std::shared_ptr<SecretsStore> secrets() override { return sharedSecrets; }
    void refreshHasKeys() override;

    QStringList keyterms() const override { return storedKeyterms; }
    void setKeyterms(const QStringList& keyterms) override;
    bool proactiveCoach() const override { return coach; }
    void setProactiveCoach(bool on) override;
    bool echoCancellation() const override { return echo; }
    void setEchoCancellation(bool on) override;
    bool realtimeNotes() const override { return liveNotes; }
    void setRealtimeNotes(bool on) override;

    QList<NoteTemplate> templates() const override;
    NoteTemplate defaultTemplate() const override;
    void setDefaultTemplateId(const QString& id) override;
    void createTemplate(const QString& name, const QString& addendum) override;
    void updateTemplate(const QString& id, const QString& name, const QString& addendum) override;
    void deleteTemplate(const QString& id) override;
    std::optional<QString> keepTemplateForm(const RecoveryFolder::TemplateForm& form) override;

private:
    int m_nextTemplate = 1;
};

} // namespace nolari::test
