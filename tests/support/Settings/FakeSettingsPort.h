#pragma once

#include "app/Views/Settings/SettingsPort.h"
#include "core/Secrets/SecretsStore.h"
#include "support/AnswerGate.h"

#include <QHash>
#include <QSet>
#include <QStringList>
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

    void set(const QString& value, SecretKey key) override;
    std::optional<QString> get(SecretKey key) const override;
    void put(SecretKey key, const QString& value) { m_values.insert(key, value); }

private:
    QHash<SecretKey, QString> m_values;
};

// The composition root's settings as the screens see them, in memory. Every change is written
// to `log` in order ("apiMode=ownKeys", "refreshHasKeys", "calendarEnabled=false", ...) and
// notifies like the container: on every assignment.
class FakeSettingsPort final : public SettingsPort {
    Q_OBJECT
public:
    FakeSettingsPort();

    QStringList log;
    int refreshHasKeysCalls = 0;
    mutable int calendarsCalls = 0;
    ScriptedSecrets secretsStore;

    // When set, the key terms are kept in this INI file, written by setKeyterms() and read by
    // keyterms() as the application's settings file keeps them.
    std::optional<QString> settingsFile;

    ApiMode mode = ApiMode::Proxy;
    QStringList storedKeyterms;
    bool coach = false;
    bool echo = false;
    bool liveNotes = false;
    QList<NoteTemplate> customTemplates;
    QString defaultId = QStringLiteral("general");
    // Template operations are logged but not applied (a store that refused them).
    bool ignoreTemplateOperations = false;

    CalendarAccess access = CalendarAccess::NotDetermined;
    QList<MeetingCalendar> calendarList;
    bool enabled = false;
    QSet<QString> selection;
    // enableCalendar() waits for this gate, then grants access when `grantOnEnable`.
    std::shared_ptr<AnswerGate> enableGate = std::make_shared<AnswerGate>();
    bool grantOnEnable = true;

    ApiMode apiMode() const override { return mode; }
    void setApiMode(ApiMode apiMode) override;
    SecretsStore& secrets() override { return secretsStore; }
    void refreshHasKeys() override;

    QStringList keyterms() const override;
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

    CalendarAccess calendarAccess() const override { return access; }
    QList<MeetingCalendar> calendars() const override;
    bool calendarEnabled() const override { return enabled; }
    void setCalendarEnabled(bool on) override;
    void clearUpcomingMeetings() override;
    QCoro::Task<bool> enableCalendar() override;
    // Part of the calendar rules: an empty selection means every calendar.
    bool isCalendarSelected(const QString& id) const override;
    // Unticking in an empty selection keeps every other calendar.
    void toggleCalendar(const QString& id) override;

private:
    int m_nextTemplate = 1;
};

} // namespace nolari::test
