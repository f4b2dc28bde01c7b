#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace nolari {

// Key terms as typed: split at every comma, each piece trimmed of blanks (spaces and tabs, not
// line breaks), empty pieces dropped, order and duplicates kept.
QStringList parseKeyterms(const QString& text);
// The stored key terms as the field shows them: joined by ", ".
QString joinKeyterms(const QStringList& keyterms);

// How long "Salvato" shows after a save, in seconds; each save has its own timer, so "Salvato"
// goes 1.6 s after the first of two quick saves.
inline constexpr double kConfirmationSeconds = 1.6;

// The names of the five built-in templates joined by " · ".
QString builtInLine();

// Whether two texts are the same characters, canonically equivalent forms counting as equal.
bool canonicallyEqual(const QString& a, const QString& b);

// The shortest sync passphrase, in user-perceived characters.
inline constexpr qsizetype kMinimumPassphraseLength = 8;
// "Attiva sync": at least eight user-perceived characters, the same text as the confirmation,
// and no sync operation under way. Nothing is trimmed.
bool canActivateSync(const QString& passphrase, const QString& confirm, bool busy);
// "Sblocca": a passphrase and no sync operation under way.
bool canUnlockSync(const QString& passphrase, bool busy);

// Where the two "Ottieni la chiave ↗" links lead.
QUrl deepgramConsoleUrl();
QUrl anthropicKeysUrl();
// The product's public source repository, and its address as the information tab shows it.
QUrl sourceRepositoryUrl();
QString addressWithoutScheme(const QUrl& url);

} // namespace nolari
