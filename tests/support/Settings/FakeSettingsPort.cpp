/*
 * In-memory settings and secrets for the screen tests. Each setter stores its value, appends an
 * entry to log and emits its change signal, even when the value is unchanged. Template operations
 * log first, then apply only when not ignored and the trimmed name is not blank. ScriptedSecrets
 * runs the beforeWrite hook, notes a write on the main thread, and throws for failing keys before
 * storing anything.
 */
#include "support/Settings/FakeSettingsPort.h"

#include "core/Secrets/KeychainError.h"
#include "core/Text/Text.h"

#include <QCoreApplication>
#include <QThread>

namespace nolari::test {

void ScriptedSecrets::set(const QString& value, SecretKey key) {
    // Calling a local copy lets the hook reassign beforeWrite while it runs; it runs even for
    // writes that then fail.
    if (const std::function<void()> hook = beforeWrite)
        hook();
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        wroteOnMainThread = true;
    // The throw comes before the insert, so the old value stays and writes gets no entry.
    if (failing.contains(key))
        throw KeychainError::unexpectedStatus(-1);
    m_values.insert(key, value);
    writes.append(rawValue(key) + QLatin1Char('=') + value);
}

std::optional<QString> ScriptedSecrets::get(SecretKey key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

FakeSettingsPort::FakeSettingsPort() = default;

void FakeSettingsPort::setApiMode(ApiMode apiMode) {
    mode = apiMode;
    log.append(apiMode == ApiMode::Proxy ? QStringLiteral("apiMode=proxy")
                                         : QStringLiteral("apiMode=ownKeys"));
    emit apiModeChanged();
    refreshHasKeys(); // the container's setter recomputes the key state
}

void FakeSettingsPort::refreshHasKeys() {
    ++refreshHasKeysCalls;
    log.append(QStringLiteral("refreshHasKeys"));
}

void FakeSettingsPort::setKeyterms(const QStringList& keyterms) {
    storedKeyterms = keyterms;
    log.append(QStringLiteral("keyterms=") + keyterms.join(QLatin1Char('|')));
    emit keytermsChanged();
}

void FakeSettingsPort::setProactiveCoach(bool on) {
    coach = on;
    // The bool goes in as 1 or 0, giving "proactiveCoach=1" or "proactiveCoach=0".
    log.append(QStringLiteral("proactiveCoach=%1").arg(on));
    emit proactiveCoachChanged();
}

void FakeSettingsPort::setEchoCancellation(bool on) {
    echo = on;
    log.append(QStringLiteral("echoCancellation=%1").arg(on));
    emit echoCancellationChanged();
}

void FakeSettingsPort::setRealtimeNotes(bool on) {
    liveNotes = on;
    log.append(QStringLiteral("realtimeNotes=%1").arg(on));
    emit realtimeNotesChanged();
}

QList<NoteTemplate> FakeSettingsPort::templates() const {
    // Built-in templates come first, so a custom template reusing a built-in id is never the one
    // defaultTemplate() finds.
    return NoteTemplate::allCases() + customTemplates;
}

NoteTemplate FakeSettingsPort::defaultTemplate() const {
    for (const NoteTemplate& t : templates()) {
        if (t.id == defaultId)
            return t;
    }
    // Reached when defaultId names no template, for instance an id a test assigned directly.
    return NoteTemplate::general();
}

void FakeSettingsPort::setDefaultTemplateId(const QString& id) {
    // Logged before the check, so an unknown id is logged but leaves defaultId unchanged and emits
    // nothing.
    log.append(QStringLiteral("defaultTemplate=") + id);
    for (const NoteTemplate& t : templates()) {
        if (t.id == id) {
            defaultId = id;
            emit defaultTemplateChanged();
            return;
        }
    }
}

void FakeSettingsPort::createTemplate(const QString& name, const QString& addendum) {
    log.append(QStringLiteral("create ") + name + QLatin1Char('|') + addendum);
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    if (ignoreTemplateOperations || trimmed.isEmpty())
        return;
    // Ids come from a counter that is never reused: T1, T2, and after deleting T2 the next is T3.
    // A blank name or ignored operation consumes no number.
    customTemplates.append({QStringLiteral("T%1").arg(m_nextTemplate++), trimmed,
                            text::trimWhitespaceAndNewlines(addendum), false});
    emit templatesChanged();
    // The default is signalled too, since its name or addendum may be the one just created.
    emit defaultTemplateChanged();
}

void FakeSettingsPort::updateTemplate(const QString& id, const QString& name, const QString& addendum) {
    log.append(QStringLiteral("update ") + id + QLatin1Char(' ') + name + QLatin1Char('|') + addendum);
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    if (ignoreTemplateOperations || trimmed.isEmpty())
        return;
    // An unknown id or a built-in id changes nothing, yet both signals are still emitted.
    for (NoteTemplate& t : customTemplates) {
        if (t.id == id) {
            t.name = trimmed;
            t.addendum = text::trimWhitespaceAndNewlines(addendum);
        }
    }
    emit templatesChanged();
    emit defaultTemplateChanged();
}

void FakeSettingsPort::deleteTemplate(const QString& id) {
    log.append(QStringLiteral("delete ") + id);
    if (ignoreTemplateOperations)
        return;
    // Only custom templates can be removed. Deleting whatever id is the default still resets it to
    // general.
    customTemplates.removeIf([&](const NoteTemplate& t) { return t.id == id; });
    if (defaultId == id)
        defaultId = QStringLiteral("general");
    emit templatesChanged();
    emit defaultTemplateChanged();
}

std::optional<QString> FakeSettingsPort::keepTemplateForm(const RecoveryFolder::TemplateForm& form) {
    // On failure the form is not kept and the message goes back to the caller.
    if (keepFailure)
        return keepFailure;
    keptForms.append(form);
    return std::nullopt;
}

} // namespace nolari::test
