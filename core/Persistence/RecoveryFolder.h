#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace nolari {

class CallRepository;
struct SyncPayload;

// The recovery folder: a call whose save failed at the stop is kept there as one JSON file
// ("<call id>.json", the sync payload's form) until a start brings it into the library. A
// correction of a stored call's notes that could not be saved as the process ended is kept there
// too ("<call id>.notes.json"): the same form, the corrected text as the note's enhanced notes,
// and under "notesEditedFrom" the notes text it was made over. So is a note template's form that
// could not be stored then (TemplateForm).
namespace RecoveryFolder {

// A file larger than this is not a call this application wrote (hours of transcript take a few
// megabytes): it is not read, and counts as damaged.
constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

// What one start made of the folder.
struct Result {
    // Calls the library lacked, or lacked part of, and now holds from a file.
    int recovered = 0;
    // Files that do not hold a call (cut short, not JSON, wrongly typed, too large) or hold one
    // the library can never store (a value it cannot hold, rows its constraints refuse): moved
    // into the folder "damaged" beside them so that they are named once, and listed where they
    // lie now. A library that cannot take a file for reasons of its own (locked, a full disk, a
    // read-only or damaged library file, an input-output error) leaves it where it is for a later
    // start.
    QStringList damaged;
};

// A note template's form that could not be stored as the process ended ("<uuid>.template.json"):
// a new template (no `id`), or a change of the custom template `id` made over the name and
// instructions it then had (`editedFromName`, `editedFromAddendum`). Texts as typed.
struct TemplateForm {
    std::optional<QString> id;
    QString name;
    QString addendum;
    QString editedFromName;
    QString editedFromAddendum;

    bool operator==(const TemplateForm&) const = default;
};

// Writes `form` into `folder`; nothing when it is written, else why not, in Italian.
std::optional<QString> writeTemplateForm(const QString& folder, const TemplateForm& form);

// Writes a correction of `call`'s notes (its enhanced notes hold the corrected text), made over the
// notes text `editedFrom`, into `folder`; nothing when it is written, else why not, in Italian.
std::optional<QString> writeNotesEdit(const QString& folder, const SyncPayload& call,
                                      const QString& editedFrom);

// Imports every "*.json" file of `folder` into `repo` with CallRepository::restoreRecovered, which
// never undoes what was done to a call since its file was written. A correction of notes is
// stored only while the call's notes still read as they did when it was made (it never replaces
// notes changed since, and is not counted as a recovered call). A file whose call is stored
// (whether or not it added anything) moves into "imported"; when that move fails the file stays,
// and reading it again at the next start writes nothing the library already holds. A file that
// the library cannot store now for reasons of its own stays for a later start. Every file that is
// not imported is logged. A template's form is stored trimmed, as the template operations store
// it: a new template unless the library holds one of that name and instructions, a change only
// while the template still reads as it did when the form took it (never counted as a call
// recovered).
Result import(CallRepository& repo, const QString& folder, qint64 maxBytes = maxFileBytes);

} // namespace RecoveryFolder

} // namespace nolari
