#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace nolari {

// Instructions that shape the notes generated for a call: one of the five built-ins or a
// template of the user (whose id is the upper-case UUID text).
struct NoteTemplate {
    QString id;
    QString name;
    QString addendum; // added to the notes prompt; empty adds nothing
    bool isBuiltIn = false;

    QString rawValue() const { return id; }

    static const NoteTemplate& general();
    static const NoteTemplate& oneOnOne();
    static const NoteTemplate& sales();
    static const NoteTemplate& standup();
    static const NoteTemplate& interview();

    // The five built-ins: general, oneOnOne, sales, standup, interview.
    static const QList<NoteTemplate>& allCases();

    // The built-in whose id is exactly `id`; nothing otherwise (also for user templates).
    static std::optional<NoteTemplate> fromRawValue(QStringView id);

    bool operator==(const NoteTemplate&) const = default;
};

size_t qHash(const NoteTemplate& t, size_t seed = 0) noexcept;

} // namespace nolari

template <> struct std::hash<nolari::NoteTemplate> {
    size_t operator()(const nolari::NoteTemplate& v) const noexcept { return nolari::qHash(v); }
};
