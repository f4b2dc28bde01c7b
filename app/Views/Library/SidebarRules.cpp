/*
 * Decides what the library's sidebar and call list show: which scope a click picks and which row
 * is selected, the texts of empty states and deletion alerts, the "Sposta in…" entries, a call's
 * drag text, row styles as icon and colour names, count badges, and the row reached by a key. The
 * free functions in sidebar hold the rules on typed values. The SidebarRules methods wrap them for
 * QML, taking ids as text and turning empty results into an empty string or -1. No state is kept
 * between calls.
 */
#include "Views/Library/SidebarRules.h"

#include "core/Text/Uuid.h"

#include <QLocale>
#include <algorithm>

namespace nolari {

namespace sidebar {

// A person row toggles: clicking the person already chosen goes back to the unfiled calls, not to
// the scope before it. The other rows always pick their own scope, even when it is already chosen.
// The final return is reached only for a kind outside the enumerators.
LibraryScope scopeAfterClick(const ScopeRow& row, const LibraryScope& current) {
    switch (row.kind) {
    case ScopeRow::Kind::All:
        return LibraryScope::all();
    case ScopeRow::Kind::Unfiled:
        return LibraryScope::unfiled();
    case ScopeRow::Kind::Folder:
        return LibraryScope::folder(row.folderId);
    case ScopeRow::Kind::Person:
        if (current == LibraryScope::person(row.personName))
            return LibraryScope::unfiled();
        return LibraryScope::person(row.personName);
    }
    return current;
}

// A row is selected exactly when the scope equals the one its click picks from elsewhere.
bool isRowSelected(const ScopeRow& row, const LibraryScope& scope) {
    switch (row.kind) {
    case ScopeRow::Kind::All:
        return scope == LibraryScope::all();
    case ScopeRow::Kind::Unfiled:
        return scope == LibraryScope::unfiled();
    case ScopeRow::Kind::Folder:
        return scope == LibraryScope::folder(row.folderId);
    case ScopeRow::Kind::Person:
        return scope == LibraryScope::person(row.personName);
    }
    return false;
}

// Only an empty text counts as no search, so a text of blanks gets "Nessun risultato".
EmptyListSpec emptyListSpec(const QString& search) {
    if (search.isEmpty())
        return {QStringLiteral("tray"), QStringLiteral("Ancora nessuna call")};
    return {QStringLiteral("magnifyingglass"), QStringLiteral("Nessun risultato")};
}

// "Nessuna cartella" always comes first. The separator appears only when a folder follows, so no
// folders give one entry and two folders give four, in the given order.
QList<MoveMenuEntry> moveMenuEntries(const QList<Folder>& folders) {
    QList<MoveMenuEntry> entries{{MoveMenuEntry::Kind::NoFolder, QStringLiteral("Nessuna cartella"), {}}};
    if (folders.isEmpty())
        return entries;
    entries.append({MoveMenuEntry::Kind::Separator, {}, {}});
    for (const Folder& folder : folders)
        entries.append({MoveMenuEntry::Kind::Folder, folder.name, folder.id});
    return entries;
}

QString callDragPayload(const QUuid& id) {
    return uuidText(id);
}

// Only the first dropped text is read. An empty list, or text that does not parse as an id, gives
// no call.
std::optional<QUuid> parseDroppedCallId(const QStringList& texts) {
    if (texts.isEmpty())
        return std::nullopt;
    return parseUuid(QStringView(texts.first()));
}

// A selected row and a drop target share the same background, but only the target gets the
// outline. The hover background applies only when neither holds, and otherwise the style's default
// background stays.
RowStyle folderRowStyle(bool selected, bool hovering, bool targeted) {
    RowStyle style;
    style.icon = selected ? QStringLiteral("folder.fill") : QStringLiteral("folder");
    style.iconColor = selected ? QStringLiteral("accentOnSoft") : QStringLiteral("inkThird");
    style.textColor = selected ? QStringLiteral("accentOnSoft") : QStringLiteral("inkSecond");
    style.semibold = selected;
    if (selected || targeted)
        style.background = QStringLiteral("accentSoft");
    else if (hovering)
        style.background = QStringLiteral("surfaceHover");
    style.outline = targeted;
    return style;
}

// Identical to a folder row that is never a drop target, apart from the icon.
RowStyle personRowStyle(bool selected, bool hovering) {
    RowStyle style = folderRowStyle(selected, hovering, false);
    style.icon = selected ? QStringLiteral("person.fill") : QStringLiteral("person");
    return style;
}

// The row's trailing content is visible (opacity 1) only while hovering or while the meeting is
// now.
RowStyle meetingRowStyle(bool hasJoinURL, bool isNow, bool hovering) {
    RowStyle style;
    style.icon = hasJoinURL ? QStringLiteral("video.fill") : QStringLiteral("calendar");
    style.iconColor = isNow ? QStringLiteral("accentOnSoft") : QStringLiteral("inkThird");
    style.textColor = QStringLiteral("ink");
    if (isNow)
        style.background = QStringLiteral("accentSoft");
    else if (hovering)
        style.background = QStringLiteral("surfaceHover");
    style.trailingOpacity = (hovering || isNow) ? 1 : 0;
    return style;
}

// The Italian locale groups thousands with a dot: 1234 becomes "1.234".
QString countBadgeText(qint64 count) {
    return QLocale(QLocale::Italian, QLocale::Italy).toString(count);
}

EmptyDetailTexts emptyDetailTexts(bool hasCalls) {
    if (hasCalls)
        return {QStringLiteral("Seleziona una call"),
                QStringLiteral("Scegli una call dalla libreria per rivedere note e trascrizione.")};
    return {QStringLiteral("Registra la tua prima call"),
            QStringLiteral("Premi “Nuova call”: Nolari ascolta te e l'interlocutore, tu butti giù due righe, "
                           "e allo Stop diventano note strutturate.")};
}

QString deleteCallMessage(const QString& title) {
    return QStringLiteral("«%1» e la sua trascrizione verranno eliminate definitivamente.").arg(title);
}

QString deleteFolderMessage(const QString& name) {
    return QStringLiteral("La cartella «%1» verrà eliminata. Le call NON verranno cancellate.").arg(name);
}

// A negative current means no row, and then Up and Down both give row 0. A current past the end is
// first clamped to the last row: with current 7 and count 5, Up gives 3 and Down stays at 4. An
// empty list, or any other key, gives no row.
std::optional<int> rowAfterKey(int current, int count, int key) {
    if (count <= 0)
        return std::nullopt;
    const int last = count - 1;
    const bool none = current < 0;
    const int from = std::min(current, last);
    switch (key) {
    case Qt::Key_Up:
        return none ? 0 : std::max(0, from - 1);
    case Qt::Key_Down:
        return none ? 0 : std::min(last, from + 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    default:
        return std::nullopt;
    }
}

// The selected row is kept when it lies inside the list, otherwise the first row is used. For
// example, selected 5 with count 3 gives 0, and count 0 gives -1.
int rowOnEntry(int selected, int count) {
    if (count <= 0)
        return -1;
    return selected >= 0 && selected < count ? selected : 0;
}

} // namespace sidebar

namespace {

// The keys match the RowStyle fields; a background left unset is passed as its default value.
QVariantMap styleMap(const sidebar::RowStyle& style) {
    return {{QStringLiteral("icon"), style.icon},
            {QStringLiteral("iconColor"), style.iconColor},
            {QStringLiteral("textColor"), style.textColor},
            {QStringLiteral("semibold"), style.semibold},
            {QStringLiteral("background"), style.background},
            {QStringLiteral("outline"), style.outline},
            {QStringLiteral("trailingOpacity"), style.trailingOpacity}};
}

} // namespace

bool SidebarRules::isAllSelected(const LibraryScope& scope) const {
    return sidebar::isRowSelected(sidebar::ScopeRow::all(), scope);
}

bool SidebarRules::isUnfiledSelected(const LibraryScope& scope) const {
    return sidebar::isRowSelected(sidebar::ScopeRow::unfiled(), scope);
}

// Folder text that does not parse as an id selects nothing.
bool SidebarRules::isFolderSelected(const LibraryScope& scope, const QString& folderId) const {
    const auto id = parseUuid(QStringView(folderId));
    return id && sidebar::isRowSelected(sidebar::ScopeRow::folder(*id), scope);
}

bool SidebarRules::isPersonSelected(const LibraryScope& scope, const QString& name) const {
    return sidebar::isRowSelected(sidebar::ScopeRow::person(name), scope);
}

QVariantMap SidebarRules::emptyList(const QString& search) const {
    const sidebar::EmptyListSpec spec = sidebar::emptyListSpec(search);
    return {{QStringLiteral("symbol"), spec.symbol}, {QStringLiteral("text"), spec.text}};
}

// Text that does not parse as an id gives an empty payload instead of a drag.
QString SidebarRules::callDragPayload(const QString& id) const {
    const auto parsed = parseUuid(QStringView(id));
    return parsed ? sidebar::callDragPayload(*parsed) : QString();
}

QString SidebarRules::parseDroppedCallId(const QStringList& texts) const {
    const auto id = sidebar::parseDroppedCallId(texts);
    return id ? uuidText(*id) : QString();
}

QVariantMap SidebarRules::folderRowStyle(bool selected, bool hovering, bool targeted) const {
    return styleMap(sidebar::folderRowStyle(selected, hovering, targeted));
}

QVariantMap SidebarRules::personRowStyle(bool selected, bool hovering) const {
    return styleMap(sidebar::personRowStyle(selected, hovering));
}

QVariantMap SidebarRules::meetingRowStyle(bool hasJoinURL, bool isNow, bool hovering) const {
    return styleMap(sidebar::meetingRowStyle(hasJoinURL, isNow, hovering));
}

QString SidebarRules::countBadgeText(qint64 count) const {
    return sidebar::countBadgeText(count);
}

QVariantMap SidebarRules::emptyDetail(bool hasCalls) const {
    const sidebar::EmptyDetailTexts texts = sidebar::emptyDetailTexts(hasCalls);
    return {{QStringLiteral("title"), texts.title}, {QStringLiteral("explanation"), texts.explanation}};
}

// -1 stands for no move, covering an empty list and keys other than Up, Down, Home and End.
int SidebarRules::rowAfterKey(int current, int count, int key) const {
    return sidebar::rowAfterKey(current, count, key).value_or(-1);
}

int SidebarRules::rowOnEntry(int selected, int count) const {
    return sidebar::rowOnEntry(selected, count);
}

} // namespace nolari
