/*
 * Checks the sidebar's rule functions, which map plain values to plain values, through tables of
 * cases. No container or view is built, so each expectation rests on one function alone. Every
 * failure message carries the case name or its flags, so a failing row can be found in its table.
 */
#include "app/Views/Library/SidebarRules.h"

#include "core/Text/Uuid.h"

#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::sidebar;

namespace {

// A canonical identifier in upper case. The drop cases below build malformed variants from it.
const QString kId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(SidebarRules, ADropNamesACallOnlyByACanonicalFirstItem) {
    // The parse is dereferenced without a check because kId is well formed.
    const QUuid id = *parseUuid(QStringView(kId));
    struct Case {
        const char* name;
        QStringList texts;
        std::optional<QUuid> expected;
    };
    // A drop is accepted only when its first item is the bare hyphenated form, in either case.
    // Braces, a line break, a leading blank, missing hyphens and a URN prefix are all refused, and
    // so is a valid identifier in second place. A second call after a valid first one is ignored.
    const QList<Case> cases{
        {"upper case", {kId}, id},
        {"lower case", {kId.toLower()}, id},
        {"only the first item counts", {QStringLiteral("not-a-uuid"), kId}, std::nullopt},
        {"the first of two calls", {kId, uuidText(QUuid())}, id},
        {"no item", {}, std::nullopt},
        {"empty text", {QString()}, std::nullopt},
        {"braces", {QLatin1Char('{') + kId + QLatin1Char('}')}, std::nullopt},
        {"a trailing line break", {kId + QLatin1Char('\n')}, std::nullopt},
        {"surrounding blanks", {QLatin1Char(' ') + kId}, std::nullopt},
        {"no hyphens", {QString(kId).remove(QLatin1Char('-'))}, std::nullopt},
        {"a URN", {QStringLiteral("urn:uuid:") + kId}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDroppedCallId(c.texts), c.expected) << c.name;
    // The payload the sidebar writes is the upper-case text, and parsing it gives back the same
    // id, so a drag started in the sidebar is accepted by its own drop.
    EXPECT_EQ(callDragPayload(id), kId);
    EXPECT_EQ(parseDroppedCallId({callDragPayload(id)}), id);
}

TEST(SidebarRules, ScopeAfterAClick) {
    const QUuid a = *parseUuid(QStringView(kId));
    const QUuid b = QUuid::createUuid();
    struct Case {
        const char* name;
        ScopeRow row;
        LibraryScope current;
        LibraryScope expected;
    };
    // Clicking the person row already shown falls back to the unfiled scope, while clicking all or
    // the shown folder again keeps it. A person whose name differs only in case counts as another
    // person and is selected.
    const QList<Case> cases{
        {"all", ScopeRow::all(), LibraryScope::unfiled(), LibraryScope::all()},
        {"all again", ScopeRow::all(), LibraryScope::all(), LibraryScope::all()},
        {"unfiled", ScopeRow::unfiled(), LibraryScope::folder(a), LibraryScope::unfiled()},
        {"a folder", ScopeRow::folder(a), LibraryScope::folder(b), LibraryScope::folder(a)},
        {"the shown folder again", ScopeRow::folder(a), LibraryScope::folder(a), LibraryScope::folder(a)},
        {"a person", ScopeRow::person(QStringLiteral("Anna")), LibraryScope::all(),
         LibraryScope::person(QStringLiteral("Anna"))},
        {"another person", ScopeRow::person(QStringLiteral("Anna")),
         LibraryScope::person(QStringLiteral("anna")), LibraryScope::person(QStringLiteral("Anna"))},
        {"the shown person again", ScopeRow::person(QStringLiteral("Anna")),
         LibraryScope::person(QStringLiteral("Anna")), LibraryScope::unfiled()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scopeAfterClick(c.row, c.current), c.expected) << c.name;
}

TEST(SidebarRules, ExactlyOneRowIsSelectedPerScope) {
    const QUuid a = *parseUuid(QStringView(kId));
    const QUuid b = QUuid::createUuid();
    const QList<ScopeRow> rows{ScopeRow::all(),
                               ScopeRow::unfiled(),
                               ScopeRow::folder(a),
                               ScopeRow::folder(b),
                               ScopeRow::person(QStringLiteral("Anna")),
                               ScopeRow::person(QStringLiteral("Bruno"))};
    // Each scope is paired with the index of the one row it must select, and every other row must
    // be unselected. That is six scopes over six rows, each checked 36 times in all.
    const QList<std::pair<LibraryScope, int>> scopes{{LibraryScope::all(), 0},
                                                     {LibraryScope::unfiled(), 1},
                                                     {LibraryScope::folder(a), 2},
                                                     {LibraryScope::folder(b), 3},
                                                     {LibraryScope::person(QStringLiteral("Anna")), 4},
                                                     {LibraryScope::person(QStringLiteral("Bruno")), 5}};
    for (const auto& [scope, selected] : scopes) {
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(isRowSelected(rows[i], scope), i == selected) << "row " << i << " scope " << selected;
    }
}

TEST(SidebarRules, TheEmptyListLooksAtTheRawSearchText) {
    // Only an empty string gives the empty-library look. Blanks alone already count as a search,
    // so the text is not trimmed.
    EXPECT_EQ(emptyListSpec(QString()),
              (EmptyListSpec{QStringLiteral("tray"), QStringLiteral("Ancora nessuna call")}));
    for (const QString& search : {QStringLiteral("   "), QStringLiteral("demo")})
        EXPECT_EQ(emptyListSpec(search),
                  (EmptyListSpec{QStringLiteral("magnifyingglass"), QStringLiteral("Nessun risultato")}));
}

TEST(SidebarRules, MoveMenuHasASeparatorOnlyBeforeFolders) {
    using Kind = MoveMenuEntry::Kind;
    // With no folders the menu holds only the no-folder entry. Folders bring a separator after it
    // and keep their given order rather than being sorted (R&D before Clienti).
    EXPECT_EQ(moveMenuEntries({}),
              (QList<MoveMenuEntry>{{Kind::NoFolder, QStringLiteral("Nessuna cartella"), {}}}));
    const Folder rd{QUuid::createUuid(), QStringLiteral("R&D")};
    const Folder clienti{QUuid::createUuid(), QStringLiteral("Clienti")};
    EXPECT_EQ(moveMenuEntries({rd, clienti}),
              (QList<MoveMenuEntry>{{Kind::NoFolder, QStringLiteral("Nessuna cartella"), {}},
                                    {Kind::Separator, {}, {}},
                                    {Kind::Folder, QStringLiteral("R&D"), rd.id},
                                    {Kind::Folder, QStringLiteral("Clienti"), clienti.id}}));
}

TEST(SidebarRules, FolderAndPersonRowLooks) {
    struct Case {
        bool selected, hovering, targeted;
        RowStyle expected;
    };
    const QString soft = QStringLiteral("accentSoft"), hover = QStringLiteral("surfaceHover");
    const QString onSoft = QStringLiteral("accentOnSoft"), third = QStringLiteral("inkThird"),
                  second = QStringLiteral("inkSecond");
    const QString open = QStringLiteral("folder"), filled = QStringLiteral("folder.fill");
    // Selection alone decides the icon and the colours. The background comes from selection or
    // drop target first, then hover, else none. The fourth field follows selection, the sixth
    // follows the drop target, and the last stays 0 for folders.
    const QList<Case> cases{
        {false, false, false, {open, third, second, false, QString(), false, 0}},
        {false, true, false, {open, third, second, false, hover, false, 0}},
        {true, false, false, {filled, onSoft, onSoft, true, soft, false, 0}},
        {true, true, false, {filled, onSoft, onSoft, true, soft, false, 0}},
        {false, true, true, {open, third, second, false, soft, true, 0}},
        {true, false, true, {filled, onSoft, onSoft, true, soft, true, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderRowStyle(c.selected, c.hovering, c.targeted), c.expected)
            << c.selected << c.hovering << c.targeted;
        // Person rows take no drop target, so only the untargeted cases are reused, with the
        // folder icon swapped for the person icon.
        if (!c.targeted) {
            RowStyle person = c.expected;
            person.icon = c.selected ? QStringLiteral("person.fill") : QStringLiteral("person");
            EXPECT_EQ(personRowStyle(c.selected, c.hovering), person) << c.selected << c.hovering;
        }
    }
}

TEST(SidebarRules, MeetingRowLooks) {
    struct Case {
        bool joinURL, isNow, hovering;
        RowStyle expected;
    };
    const QString ink = QStringLiteral("ink");
    // The icon depends only on a join URL. A meeting happening now takes the accent colours
    // whether hovered or not. The last field is 1 whenever the row is hovered or happening now,
    // and 0 otherwise.
    const QList<Case> cases{
        {true,
         false,
         false,
         {QStringLiteral("video.fill"), QStringLiteral("inkThird"), ink, false, QString(), false, 0}},
        {false,
         false,
         false,
         {QStringLiteral("calendar"), QStringLiteral("inkThird"), ink, false, QString(), false, 0}},
        {false,
         false,
         true,
         {QStringLiteral("calendar"), QStringLiteral("inkThird"), ink, false, QStringLiteral("surfaceHover"),
          false, 1}},
        {true,
         true,
         false,
         {QStringLiteral("video.fill"), QStringLiteral("accentOnSoft"), ink, false,
          QStringLiteral("accentSoft"), false, 1}},
        {true,
         true,
         true,
         {QStringLiteral("video.fill"), QStringLiteral("accentOnSoft"), ink, false,
          QStringLiteral("accentSoft"), false, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meetingRowStyle(c.joinURL, c.isNow, c.hovering), c.expected)
            << c.joinURL << c.isNow << c.hovering;
}

TEST(SidebarRules, TextsOfTheLibrary) {
    // Thousands are grouped with dots: 1234567 becomes 1.234.567.
    EXPECT_EQ(countBadgeText(7), QStringLiteral("7"));
    EXPECT_EQ(countBadgeText(1000), QStringLiteral("1.000"));
    EXPECT_EQ(countBadgeText(1234567), QStringLiteral("1.234.567"));
    EXPECT_EQ(emptyDetailTexts(true).title, QStringLiteral("Seleziona una call"));
    EXPECT_EQ(emptyDetailTexts(true).explanation,
              QStringLiteral("Scegli una call dalla libreria per rivedere note e trascrizione."));
    EXPECT_EQ(emptyDetailTexts(false).title, QStringLiteral("Registra la tua prima call"));
    EXPECT_EQ(emptyDetailTexts(false).explanation,
              QStringLiteral(
                  "Premi “Nuova call”: Nolari ascolta te e l'interlocutore, tu butti giù due righe, e allo "
                  "Stop diventano note strutturate."));
    // An empty title still yields the guillemets with nothing between them. A folder name
    // containing "%1" is kept literally, not substituted.
    EXPECT_EQ(deleteCallMessage(QString()),
              QStringLiteral("«» e la sua trascrizione verranno eliminate definitivamente."));
    EXPECT_EQ(deleteFolderMessage(QStringLiteral("%1 & co")),
              QStringLiteral("La cartella «%1 & co» verrà eliminata. Le call NON verranno cancellate."));
}

// The keyboard's row in a sidebar list: one row at a time within the list, Home and End to its
// ends; from no current row (or one past a list that shrank) a move starts inside the list; any
// other key is no move. Taking the keyboard, the list starts on its selected row, else the first.
TEST(SidebarRules, TheKeyboardsRowInASidebarList) {
    struct Case {
        const char* name;
        int current;
        int count;
        int key;
        std::optional<int> expected;
    };
    // A current row of -1 or one at or past the end counts as no row and is first brought into
    // range. With 7 in a 5-row list, Up gives 3 and Down gives 4. An empty list and keys other
    // than the four arrows or ends give no move.
    const QList<Case> cases{
        {"down", 2, 5, Qt::Key_Down, 3},
        {"down on the last row", 4, 5, Qt::Key_Down, 4},
        {"up", 2, 5, Qt::Key_Up, 1},
        {"up on the first row", 0, 5, Qt::Key_Up, 0},
        {"home", 3, 5, Qt::Key_Home, 0},
        {"end", 1, 5, Qt::Key_End, 4},
        {"down from no row", -1, 5, Qt::Key_Down, 0},
        {"up from no row", -1, 5, Qt::Key_Up, 0},
        {"end from no row", -1, 5, Qt::Key_End, 4},
        {"up from past the end", 7, 5, Qt::Key_Up, 3},
        {"down from past the end", 7, 5, Qt::Key_Down, 4},
        {"an empty list", -1, 0, Qt::Key_Down, std::nullopt},
        {"return", 2, 5, Qt::Key_Return, std::nullopt},
        {"left", 2, 5, Qt::Key_Left, std::nullopt},
        {"tab", 2, 5, Qt::Key_Tab, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowAfterKey(c.current, c.count, c.key), c.expected) << c.name;

    // A selected row in range is kept (3 of 5). -1 and an out-of-range 5 fall back to row 0, and
    // an empty list gives -1.
    EXPECT_EQ(rowOnEntry(3, 5), 3);
    EXPECT_EQ(rowOnEntry(-1, 5), 0);
    EXPECT_EQ(rowOnEntry(5, 5), 0);
    EXPECT_EQ(rowOnEntry(-1, 0), -1);
}

} // namespace
