/*
 * Maps the symbol names that screens use to code points of the bundled icon font through one fixed
 * table. The table is copied into a hash on first use; codePoint(), glyph() and knows() read the
 * hash, and symbols() reads the table in its declared order. An unknown name resolves to the
 * neutral code point instead of failing. discGlyph() is a separate mapping that covers only the
 * two filled-disc symbols.
 */
#include "Design/Icons.h"

#include <QHash>

namespace nolari {

namespace {

// Symbol name -> Material Icons code point (names from the font's own code point list).
struct Entry {
    // Plain ASCII names, turned into QString with fromLatin1.
    const char* symbol;
    // Kept as char32_t so it can go straight into QString::fromUcs4.
    char32_t codePoint;
};

// Several names may share a code point (the three waveform names). A name listed twice would keep
// only its last value in the hash but appear twice in symbols(). Each name added here makes
// knows() true and shows up in symbols().
constexpr Entry kTable[] = {
    {"apple.logo", 0xea80},                          // apple
    {"arrow.right.circle.fill", 0xeaaa},             // arrow_circle_right
    {"arrow.triangle.2.circlepath.icloud", 0xeb5a},  // cloud_sync
    {"arrow.up.circle.fill", 0xf182},                // arrow_circle_up
    {"bubble.left.and.text.bubble.right", 0xe0bf},   // forum
    {"calendar", 0xe935},                            // calendar_today
    {"calendar.badge.plus", 0xe742},                 // edit_calendar
    {"checkmark", 0xe5ca},                           // check
    {"checkmark.circle.fill", 0xe86c},               // check_circle
    {"checkmark.icloud", 0xe2bf},                    // cloud_done
    {"checkmark.square.fill", 0xe834},               // check_box
    {"chevron.down", 0xe5cf},                        // expand_more
    {"chevron.left", 0xe5cb},                        // chevron_left
    {"chevron.right", 0xe5cc},                       // chevron_right
    {"chevron.up.chevron.down", 0xe5d7},             // unfold_more
    {"doc.on.doc", 0xe14d},                          // content_copy
    {"doc.text", 0xe873},                            // description
    {"envelope", 0xe0e1},                            // mail_outline
    {"exclamationmark.circle.fill", 0xe000},         // error
    {"exclamationmark.triangle.fill", 0xe002},       // warning
    {"externaldrive.badge.exclamationmark", 0xe610}, // disc_full
    {"folder", 0xe2c8},                              // folder_open
    {"folder.fill", 0xe2c7},                         // folder
    {"gearshape", 0xe8b8},                           // settings
    {"info.circle", 0xe88f},                         // info_outline
    {"key", 0xe73c},                                 // key
    {"line.3.horizontal", 0xe5d2},                   // menu
    {"lock.fill", 0xe897},                           // lock
    {"lock.shield", 0xe32a},                         // security
    {"magnifyingglass", 0xe8b6},                     // search
    {"mic.circle.fill", 0xe31d},                     // keyboard_voice
    {"mic.fill", 0xe029},                            // mic
    {"pencil", 0xe3c9},                              // edit
    {"person", 0xe7ff},                              // person_outline
    {"person.fill", 0xe7fd},                         // person
    {"plus", 0xe145},                                // add
    {"rectangle.dashed.badge.record", 0xe050},       // volume_up: the other party is system audio
    {"rectangle.portrait.and.arrow.right", 0xe9ba},  // logout
    {"sparkles", 0xe65f},                            // auto_awesome
    {"square", 0xe835},                              // check_box_outline_blank
    {"square.and.arrow.down", 0xf090},               // download
    {"square.and.arrow.up", 0xe6b8},                 // ios_share
    {"square.and.pencil", 0xe745},                   // edit_note
    {"stop.fill", 0xe047},                           // stop
    {"tray", 0xe156},                                // inbox
    {"video.fill", 0xe04b},                          // videocam
    {"wand.and.stars", 0xe663},                      // auto_fix_high
    {"waveform", 0xe1b8},                            // graphic_eq
    {"waveform.circle", 0xe1b8},                     // graphic_eq (the tray draws its own SVGs)
    {"waveform.circle.fill", 0xe1b8},                // graphic_eq
};

// No table entry uses this value, and knows() reports false for the names drawn with it.
constexpr char32_t kNeutral = 0xe836; // radio_button_unchecked

const QHash<QString, char32_t>& table() {
    // Built once on the first call; a function-local static is initialised once even when several
    // threads call at the same time. Lookups are exact and case-sensitive, so "Checkmark" misses
    // and draws the neutral glyph.
    static const QHash<QString, char32_t> hash = [] {
        QHash<QString, char32_t> h;
        for (const Entry& entry : kTable)
            h.insert(QString::fromLatin1(entry.symbol), entry.codePoint);
        return h;
    }();
    return hash;
}

} // namespace

QString Icons::fontFamily() {
    return QStringLiteral("Material Icons");
}

char32_t Icons::codePoint(const QString& symbol) {
    // A miss returns the default: codePoint("unknown") is kNeutral.
    return table().value(symbol, kNeutral);
}

QString Icons::glyph(const QString& symbol) {
    const char32_t code = codePoint(symbol);
    // Every code point in the table is below 0x10000, so the result is a single UTF-16 unit.
    return QString::fromUcs4(&code, 1);
}

bool Icons::knows(const QString& symbol) {
    // Tests membership, not the result of codePoint(), since a known name could still map to any
    // value.
    return table().contains(symbol);
}

QString Icons::discGlyph(const QString& symbol) {
    // 0 means no inner glyph; for "plus" or any other symbol the result is an empty string.
    char32_t inner = 0;
    if (symbol == QLatin1String("arrow.up.circle.fill"))
        inner = 0xe5d8; // arrow_upward
    else if (symbol == QLatin1String("arrow.right.circle.fill"))
        inner = 0xe5c8; // arrow_forward
    return inner ? QString::fromUcs4(&inner, 1) : QString();
}

QStringList Icons::symbols() {
    QStringList names;
    // Declaration order; it matches the alphabetical order of the table's names.
    for (const Entry& entry : kTable)
        names.append(QString::fromLatin1(entry.symbol));
    return names;
}

char32_t Icons::neutralCodePoint() {
    // The same value codePoint() returns for any name outside the table.
    return kNeutral;
}

} // namespace nolari
