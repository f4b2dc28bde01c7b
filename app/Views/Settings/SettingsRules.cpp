/*
 * Pure helpers for the settings screens: key-term parsing and joining, the built-in template line,
 * the sync passphrase checks and fixed link targets.
 */
#include "app/Views/Settings/SettingsRules.h"

#include "core/Notes/NoteTemplate.h"
#include "core/Text/Text.h"

namespace nolari {

QStringList parseKeyterms(const QString& text) {
    QStringList keyterms;
    // Example: " a, ,b ," splits into " a", " ", "b " (the trailing empty piece is skipped);
    // trimming gives "a", "", "b", and the blank one is dropped.
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString term = text::trimBlanks(piece);
        if (!term.isEmpty())
            keyterms.append(term);
    }
    return keyterms;
}

QString joinKeyterms(const QStringList& keyterms) {
    return keyterms.join(QStringLiteral(", "));
}

QString builtInLine() {
    QStringList names;
    for (const NoteTemplate& builtIn : NoteTemplate::allCases())
        names.append(builtIn.name);
    return names.join(QStringLiteral(" · "));
}

bool canonicallyEqual(const QString& a, const QString& b) {
    // Both sides go to NFD, so a precomposed accented letter equals the letter plus a combining
    // accent.
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool canActivateSync(const QString& passphrase, const QString& confirm, bool busy) {
    // Length counts graphemes, so a multi-code-point emoji counts once.
    return !busy && text::graphemeCount(passphrase) >= kMinimumPassphraseLength &&
           canonicallyEqual(passphrase, confirm);
}

bool canUnlockSync(const QString& passphrase, bool busy) {
    return !busy && !passphrase.isEmpty();
}

QUrl deepgramConsoleUrl() {
    return QUrl(QStringLiteral("https://console.deepgram.com/"));
}

QUrl anthropicKeysUrl() {
    return QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
}

QUrl sourceRepositoryUrl() {
    return QUrl(QStringLiteral("https://codeberg.org/velzio/nolari"));
}

QString addressWithoutScheme(const QUrl& url) {
    QString address = url.toString(QUrl::RemoveScheme);
    // RemoveScheme keeps the leading // of the authority; stripping it leaves host and path.
    if (address.startsWith(QLatin1String("//")))
        address.remove(0, 2);
    return address;
}

} // namespace nolari
