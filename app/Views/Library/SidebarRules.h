#pragma once

#include "app/App/LibraryScope.h"
#include "core/Models/Folder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

// The library's pure rules: which scope a sidebar row selects, which row is selected, the empty
// list, the "Sposta in…" entries, the drag payload of a call and the reading of a drop, the looks
// of the sidebar rows and the texts of the empty detail and the delete questions. QML reaches
// them through the singleton SidebarRules.
namespace sidebar {

// A row of the folders or people section.
struct ScopeRow {
    enum class Kind { All, Unfiled, Folder, Person };
    Kind kind = Kind::Unfiled;
    QUuid folderId;     // Folder rows
    QString personName; // Person rows

    static ScopeRow all() { return {Kind::All, {}, {}}; }
    static ScopeRow unfiled() { return {Kind::Unfiled, {}, {}}; }
    static ScopeRow folder(const QUuid& id) { return {Kind::Folder, id, {}}; }
    static ScopeRow person(const QString& name) { return {Kind::Person, {}, name}; }
};

// The scope a click on `row` assigns: a folder is assigned again when it is already the scope
// (the list reloads); a click on the person already shown goes back to the unfiled calls.
LibraryScope scopeAfterClick(const ScopeRow& row, const LibraryScope& current);
bool isRowSelected(const ScopeRow& row, const LibraryScope& scope);

// The empty call list: the "tray" and "Ancora nessuna call" while the search field holds no
// character at all, else "magnifyingglass" and "Nessun risultato" (blanks count as characters).
struct EmptyListSpec {
    QString symbol;
    QString text;
    bool operator==(const EmptyListSpec&) const = default;
};
EmptyListSpec emptyListSpec(const QString& search);

// The entries of a call's "Sposta in…" menu: "Nessuna cartella", then, only when there are
// folders, a separator and one entry per folder in list order with its name as stored.
struct MoveMenuEntry {
    enum class Kind { NoFolder, Separator, Folder };
    Kind kind = Kind::NoFolder;
    QString text;
    QUuid folderId;
    bool operator==(const MoveMenuEntry&) const = default;
};
QList<MoveMenuEntry> moveMenuEntries(const QList<Folder>& folders);

// What a dragged call carries as plain text: its canonical upper-case identifier.
QString callDragPayload(const QUuid& id);
// The call a drop names: only the first text item counts, and only when it is a UUID in the
// canonical 8-4-4-4-12 form (either case, nothing around it); nothing otherwise.
std::optional<QUuid> parseDroppedCallId(const QStringList& texts);

// How a sidebar row looks in one state. Colours are Theme colour names; an empty background is
// clear.
struct RowStyle {
    QString icon;
    QString iconColor;
    QString textColor;
    bool semibold = false;
    QString background;
    bool outline = false;
    // The meeting row's trailing record symbol: 1 shown, 0 invisible (it keeps its place).
    double trailingOpacity = 0;
    bool operator==(const RowStyle&) const = default;
};
// A folder row: selected or targeted by a drag → accentSoft; hovered → surfaceHover. The accent
// outline shows only while a drag is over it.
RowStyle folderRowStyle(bool selected, bool hovering, bool targeted);
RowStyle personRowStyle(bool selected, bool hovering);
// A meeting row: the video symbol when the meeting has a join link, else the calendar; marked
// (accentSoft, accentOnSoft icon, record symbol shown) while it is the current meeting.
RowStyle meetingRowStyle(bool hasJoinURL, bool isNow, bool hovering);

// A person's call count as Italian decimal text ("1.000").
QString countBadgeText(qint64 count);

// The empty detail's title and explanation, by whether the current list holds calls.
struct EmptyDetailTexts {
    QString title;
    QString explanation;
    bool operator==(const EmptyDetailTexts&) const = default;
};
EmptyDetailTexts emptyDetailTexts(bool hasCalls);

// The delete questions' messages.
QString deleteCallMessage(const QString& title);
QString deleteFolderMessage(const QString& name);

// The keyboard in a list of `count` sidebar rows (folders, people, meetings), which it reaches as
// one control: the row after `key` (a Qt::Key), moved from `current` one row at a time by Up and
// Down, to the ends by Home and End, always within the list (from no current row, or from one
// past a list that has shrunk, the move starts inside it); nothing for any other key or an empty
// list.
std::optional<int> rowAfterKey(int current, int count, int key);
// The current row of such a list when it takes the keyboard: its selected row (`selected`, -1
// for none), else the first; -1 for an empty list.
int rowOnEntry(int selected, int count);

} // namespace sidebar

// The rules above for QML. Identifiers are upper-case UUID texts.
class SidebarRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Whether the row of all calls, of the unfiled calls, of a folder or of a person is selected.
    Q_INVOKABLE bool isAllSelected(const nolari::LibraryScope& scope) const;
    Q_INVOKABLE bool isUnfiledSelected(const nolari::LibraryScope& scope) const;
    Q_INVOKABLE bool isFolderSelected(const nolari::LibraryScope& scope, const QString& folderId) const;
    Q_INVOKABLE bool isPersonSelected(const nolari::LibraryScope& scope, const QString& name) const;
    // {symbol, text}
    Q_INVOKABLE QVariantMap emptyList(const QString& search) const;
    Q_INVOKABLE QString callDragPayload(const QString& id) const;
    // The dropped call's identifier text, or "" when the drop names none.
    Q_INVOKABLE QString parseDroppedCallId(const QStringList& texts) const;
    // {icon, iconColor, textColor, semibold, background, outline, trailingOpacity}
    Q_INVOKABLE QVariantMap folderRowStyle(bool selected, bool hovering, bool targeted) const;
    Q_INVOKABLE QVariantMap personRowStyle(bool selected, bool hovering) const;
    Q_INVOKABLE QVariantMap meetingRowStyle(bool hasJoinURL, bool isNow, bool hovering) const;
    Q_INVOKABLE QString countBadgeText(qint64 count) const;
    // {title, explanation}
    Q_INVOKABLE QVariantMap emptyDetail(bool hasCalls) const;
    // The keyboard's row in a sidebar list after `key`; -1 when the key is no move there.
    Q_INVOKABLE int rowAfterKey(int current, int count, int key) const;
    Q_INVOKABLE int rowOnEntry(int selected, int count) const;
};

} // namespace nolari
