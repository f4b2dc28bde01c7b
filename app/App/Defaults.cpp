/*
 * Implements the typed settings interface twice: over an INI file through QSettings, and over an
 * in-memory hash for tests. Both share flagFrom, which accepts a real bool or the exact texts
 * "true" and "false". The file version creates a fresh QSettings on every call, so it keeps no
 * state besides the path. The memory version keeps the values plus a log of written keys.
 */
#include "app/App/Defaults.h"

#include <QSettings>

namespace nolari {

// Examples: a bool true gives true, and the text "true" gives true. "True" or "1" fail both
// comparisons and give nothing, because the match is exact and case-sensitive.
std::optional<bool> Defaults::flagFrom(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// SettingsDefaults

SettingsDefaults::SettingsDefaults()
    : SettingsDefaults(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nolari"),
                                 QStringLiteral("Nolari"))
                           .fileName()) {}

SettingsDefaults::SettingsDefaults(QString filePath) : m_filePath(std::move(filePath)) {}

std::optional<QString> SettingsDefaults::text(const QString& key) const {
    // A value whose stored type is not a string, such as a list read back from the file, reads as
    // nothing.
    const QVariant value = QSettings(m_filePath, QSettings::IniFormat).value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> SettingsDefaults::flag(const QString& key) const {
    return flagFrom(QSettings(m_filePath, QSettings::IniFormat).value(key));
}

std::optional<QStringList> SettingsDefaults::textList(const QString& key) const {
    const QSettings settings(m_filePath, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
        // "key=" reads as the empty list, and "key=a" reads as the list {"a"}.
        if (value.toString().isEmpty())
            return QStringList();
        return QStringList{value.toString()};
    case QMetaType::UnknownType:
        // An empty list is written as a marker that reads back as an invalid value.
        if (settings.contains(key))
            return QStringList();
        return std::nullopt;
    // Any other stored type, such as a bool, reads as nothing rather than being converted.
    default:
        return std::nullopt;
    }
}

void SettingsDefaults::setText(const QString& key, const QString& value) {
    // The temporary QSettings writes the change to disk in its destructor, before this call
    // returns.
    QSettings(m_filePath, QSettings::IniFormat).setValue(key, value);
}

void SettingsDefaults::setFlag(const QString& key, bool value) {
    QSettings(m_filePath, QSettings::IniFormat).setValue(key, value);
}

void SettingsDefaults::setTextList(const QString& key, const QStringList& value) {
    QSettings(m_filePath, QSettings::IniFormat).setValue(key, value);
}

// MemoryDefaults

std::optional<QString> MemoryDefaults::text(const QString& key) const {
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> MemoryDefaults::flag(const QString& key) const {
    return flagFrom(m_values.value(key));
}

std::optional<QStringList> MemoryDefaults::textList(const QString& key) const {
    const QVariant value = m_values.value(key);
    // Unlike the file version, a single text is not widened to a list here; only a stored
    // QStringList is accepted.
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

void MemoryDefaults::setText(const QString& key, const QString& value) {
    // Every write is logged, even one that stores the same value again, so writes() holds one
    // entry per call.
    m_values.insert(key, value);
    m_writes.append(key);
}

void MemoryDefaults::setFlag(const QString& key, bool value) {
    m_values.insert(key, value);
    m_writes.append(key);
}

void MemoryDefaults::setTextList(const QString& key, const QStringList& value) {
    m_values.insert(key, value);
    m_writes.append(key);
}

} // namespace nolari
