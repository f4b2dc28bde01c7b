#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace nolari {

// The user's settings ("nolari.apiMode", "nolari.keyterms", ...). Reads are typed and strict: a
// key that is absent or holds a value of another type reads as nothing, and the caller uses its
// default. Main thread only.
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    // Only a flag, or the texts "true" and "false" (the form a flag takes in a settings file);
    // "yes", "1" or any other value reads as nothing.
    virtual std::optional<bool> flag(const QString& key) const = 0;
    virtual std::optional<QStringList> textList(const QString& key) const = 0;

    virtual void setText(const QString& key, const QString& value) = 0;
    virtual void setFlag(const QString& key, bool value) = 0;
    virtual void setTextList(const QString& key, const QStringList& value) = 0;

protected:
    // The flag rule shared by the implementations.
    static std::optional<bool> flagFrom(const QVariant& value);
};

// The settings file of the desktop: INI, "Nolari/Nolari.ini" in the user's configuration folder
// (~/.config). Every read opens the file afresh, so a value edited by hand while the application
// runs is seen at its next use; every write is on disk when the call returns.
//
// INI keeps no types: a flag is stored as "true"/"false", a list of one text as that text alone
// and an empty list as a marker of its own; the reads turn these forms back.
class SettingsDefaults final : public Defaults {
public:
    // The desktop's file for organisation and application "Nolari".
    SettingsDefaults();
    // Another INI file (tests).
    explicit SettingsDefaults(QString filePath);

    const QString& filePath() const { return m_filePath; }

    std::optional<QString> text(const QString& key) const override;
    std::optional<bool> flag(const QString& key) const override;
    // A list of texts; a single text is the list of that one text (the empty text an empty list).
    std::optional<QStringList> textList(const QString& key) const override;

    void setText(const QString& key, const QString& value) override;
    void setFlag(const QString& key, bool value) override;
    void setTextList(const QString& key, const QStringList& value) override;

private:
    QString m_filePath;
};

// Settings held in memory, for tests: values are seeded with put() (not logged) and every write
// through the interface is logged by key, in order. Reads are strict on the stored type: a text
// only from a text, a list only from a list of texts.
class MemoryDefaults final : public Defaults {
public:
    void put(const QString& key, const QVariant& value) { m_values.insert(key, value); }
    QVariant stored(const QString& key) const { return m_values.value(key); }
    // The keys written through the interface, one entry per write.
    const QStringList& writes() const { return m_writes; }

    std::optional<QString> text(const QString& key) const override;
    std::optional<bool> flag(const QString& key) const override;
    std::optional<QStringList> textList(const QString& key) const override;

    void setText(const QString& key, const QString& value) override;
    void setFlag(const QString& key, bool value) override;
    void setTextList(const QString& key, const QStringList& value) override;

private:
    QHash<QString, QVariant> m_values;
    QStringList m_writes;
};

} // namespace nolari
