/*
 * Holds the built-in note templates in one fixed table that is built on first use and shared by
 * every call. The named accessors return entries of that table by position, and fromRawValue looks
 * an entry up by its id. qHash covers all four fields, matching equality.
 */
#include "core/Notes/NoteTemplate.h"

namespace nolari {

const QList<NoteTemplate>& NoteTemplate::allCases() {
    // The order of entries is fixed by the accessors below, which index by position; inserting or
    // reordering entries changes what each accessor returns. "general" has an empty addendum, so
    // EnhancementPrompt::system gives the base text alone for it.
    static const QList<NoteTemplate> all{
        {QStringLiteral("general"), QStringLiteral("Generale"), QString(), true},
        {QStringLiteral("oneOnOne"), QStringLiteral("1:1"),
         QStringLiteral("È un incontro 1:1. Struttura le note in: aggiornamenti, feedback, "
                        "blocchi/ostacoli, prossimi passi concordati."),
         true},
        {QStringLiteral("sales"), QStringLiteral("Vendita"),
         QStringLiteral("È una call commerciale. Struttura le note in: esigenze del cliente, obiezioni "
                        "sollevate, budget/tempistiche se emersi, prossimi passi commerciali."),
         true},
        {QStringLiteral("standup"), QStringLiteral("Standup"),
         QStringLiteral("È uno standup. Struttura le note in: fatto, in corso, blocchi, per persona "
                        "quando possibile."),
         true},
        {QStringLiteral("interview"), QStringLiteral("Intervista"),
         QStringLiteral("È un colloquio. Struttura le note in: profilo del candidato, punti di forza, "
                        "dubbi/rischi, valutazione e prossimi passi."),
         true},
    };
    return all;
}

// The returned references point into the static table and stay valid for the life of the program.
const NoteTemplate& NoteTemplate::general() {
    return allCases()[0];
}
const NoteTemplate& NoteTemplate::oneOnOne() {
    return allCases()[1];
}
const NoteTemplate& NoteTemplate::sales() {
    return allCases()[2];
}
const NoteTemplate& NoteTemplate::standup() {
    return allCases()[3];
}
const NoteTemplate& NoteTemplate::interview() {
    return allCases()[4];
}

// Exact, case-sensitive match on the id over the five built-in entries, returning a copy; any
// other id, such as that of a user-made template, gives nothing.
std::optional<NoteTemplate> NoteTemplate::fromRawValue(QStringView id) {
    for (const NoteTemplate& t : allCases()) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

size_t qHash(const NoteTemplate& t, size_t seed) noexcept {
    return qHashMulti(seed, t.id, t.name, t.addendum, t.isBuiltIn);
}

} // namespace nolari
