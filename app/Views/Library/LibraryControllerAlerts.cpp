// The alerts of the library window: renaming a call, a new folder, renaming a folder, the start
// error, deleting a call or a folder, a failed change of the library and the calls recovered at the
// start.
#include "Views/Library/LibraryController.h"

namespace nolari {

// Alerts.

void LibraryController::setRenameText(const QString& text) {
    // An unchanged value emits nothing. Any real change emits alertsChanged, which re-notifies
    // every alert property at once because they all share that one signal; the other two text
    // setters below follow the same rule.
    if (m_renameText == text)
        return;
    m_renameText = text;
    emit alertsChanged();
}

void LibraryController::setNewFolderName(const QString& name) {
    if (m_newFolderName == name)
        return;
    m_newFolderName = name;
    emit alertsChanged();
}

void LibraryController::setFolderRenameText(const QString& text) {
    if (m_folderRenameText == text)
        return;
    m_folderRenameText = text;
    emit alertsChanged();
}

// With no call awaiting deletion, the message is still formed, from an empty title, so the
// property always has a value even while its alert is hidden.
QString LibraryController::deleteCallMessage() const {
    return sidebar::deleteCallMessage(m_deletingCall ? m_deletingCall->title : QString());
}

QString LibraryController::deleteFolderMessage() const {
    return sidebar::deleteFolderMessage(m_deletingFolder ? m_deletingFolder->name : QString());
}

// The failure alert is read from the container's state rather than kept here, so it is hidden
// whenever there is no container.
bool LibraryController::opErrorShown() const {
    return m_container && m_container->opError().has_value();
}

QString LibraryController::opErrorText() const {
    return m_container ? m_container->opErrorText() : QString();
}

// An id that matches no call leaves the alert closed. The field is filled with the current title
// before the alert shows, so saving untouched text stores the same title again.
void LibraryController::requestRenameCall(const QString& callId) {
    const std::optional<Call> call = findCall(callId);
    if (!call)
        return;
    m_renameText = call->title;
    m_renaming = call;
    emit alertsChanged();
}

// The id is copied out of m_renaming so the change does not read the optional that is reset just
// after. The rename goes through changeCall, so a shown search keeps its results with this row
// updated. The alert closes even when there is no container.
void LibraryController::saveRenameCall() {
    if (m_renaming && m_container) {
        const QUuid id = m_renaming->id;
        changeCall(id, [&] { m_container->rename(id, m_renameText); });
    }
    m_renaming.reset();
    emit alertsChanged();
}

void LibraryController::cancelRenameCall() {
    m_renaming.reset();
    emit alertsChanged();
}

// Each opening starts from an empty name, whatever was typed the last time.
void LibraryController::requestNewFolder() {
    m_newFolderName.clear();
    m_creatingFolder = true;
    emit alertsChanged();
}

// The name goes to the container as typed, with no check here. The alert closes and its field
// empties whether or not a container exists.
void LibraryController::createFolder() {
    if (m_container)
        m_container->createFolder(m_newFolderName);
    m_newFolderName.clear();
    m_creatingFolder = false;
    emit alertsChanged();
}

void LibraryController::cancelNewFolder() {
    m_newFolderName.clear();
    m_creatingFolder = false;
    emit alertsChanged();
}

// As with calls: an unknown id opens nothing, and the field starts from the folder's current name.
void LibraryController::requestRenameFolder(const QString& folderId) {
    const std::optional<Folder> folder = findFolder(folderId);
    if (!folder)
        return;
    m_folderRenameText = folder->name;
    m_renamingFolder = folder;
    emit alertsChanged();
}

// Unlike a call's rename, this goes straight to the container, without changeCall keeping a shown
// search's results around it.
void LibraryController::saveRenameFolder() {
    if (m_renamingFolder && m_container)
        m_container->renameFolder(m_renamingFolder->id, m_folderRenameText);
    m_renamingFolder.reset();
    emit alertsChanged();
}

void LibraryController::cancelRenameFolder() {
    m_renamingFolder.reset();
    emit alertsChanged();
}

void LibraryController::dismissStartError() {
    m_startError.reset();
    emit alertsChanged();
}

// A copy of the call is kept so that deleteCallMessage can still show its title while the alert is
// open.
void LibraryController::requestDeleteCall(const QString& callId) {
    const std::optional<Call> call = findCall(callId);
    if (!call)
        return;
    m_deletingCall = call;
    emit alertsChanged();
}

// The selection is cleared after the deletion only when it held exactly this id. This way, no
// deleted call stays shown.
void LibraryController::confirmDeleteCall() {
    if (m_deletingCall && m_container) {
        const QUuid id = m_deletingCall->id;
        changeCall(id, [&] { m_container->deleteCall(id); });
        if (m_selection == id)
            setSelection(std::nullopt);
    }
    m_deletingCall.reset();
    emit alertsChanged();
}

void LibraryController::cancelDeleteCall() {
    m_deletingCall.reset();
    emit alertsChanged();
}

void LibraryController::requestDeleteFolder(const QString& folderId) {
    const std::optional<Folder> folder = findFolder(folderId);
    if (!folder)
        return;
    m_deletingFolder = folder;
    emit alertsChanged();
}

// The folder is deleted by id through the container; nothing here changes the selection or the
// scope.
void LibraryController::confirmDeleteFolder() {
    if (m_deletingFolder && m_container)
        m_container->deleteFolder(m_deletingFolder->id);
    m_deletingFolder.reset();
    emit alertsChanged();
}

void LibraryController::cancelDeleteFolder() {
    m_deletingFolder.reset();
    emit alertsChanged();
}

// Nothing is emitted here. The alert's state lives in the container, and clearing it there is what
// hides the alert.
void LibraryController::dismissOpError() {
    if (m_container)
        m_container->clearOpError();
}

// The notice needs either recovered calls or damaged recovery files, and it waits while a
// failure's alert is shown.
bool LibraryController::recoveredShown() const {
    return m_container &&
           (m_container->recoveredCalls() > 0 || !m_container->damagedRecoveryFiles().isEmpty()) &&
           !opErrorShown();
}

// When nothing was recovered but files were damaged, the title speaks of the failure, in the
// singular for one file. Otherwise it follows the count: for example, 2 recovered calls and 1
// damaged file give "Call recuperate".
QString LibraryController::recoveredTitle() const {
    const int count = m_container ? m_container->recoveredCalls() : 0;
    if (count == 0 && m_container && !m_container->damagedRecoveryFiles().isEmpty())
        return m_container->damagedRecoveryFiles().size() == 1 ? QStringLiteral("Call non recuperata")
                                                               : QStringLiteral("Call non recuperate");
    return count == 1 ? QStringLiteral("Call recuperata") : QStringLiteral("Call recuperate");
}

// The text is made of up to two paragraphs: the recovered calls (none for 0, a worded sentence for
// 1, a number for more) and then the damaged files. For example, 3 recovered calls and 2 damaged
// files give "3 call interrotte…", a blank line, then "2 file di recupero…" followed by both
// paths, one per line.
QString LibraryController::recoveredText() const {
    if (!m_container)
        return QString();
    QStringList parts;
    const int count = m_container->recoveredCalls();
    if (count == 1)
        parts.append(
            QStringLiteral("Una call interrotta prima di essere salvata è stata recuperata: la trovi "
                           "nella libreria con quanto era stato registrato."));
    else if (count > 1)
        parts.append(
            QStringLiteral("%1 call interrotte prima di essere salvate sono state recuperate: le trovi "
                           "nella libreria con quanto era stato registrato.")
                .arg(count));
    // Where each damaged file lies, so that it can be looked at or kept.
    const QStringList& damaged = m_container->damagedRecoveryFiles();
    if (damaged.size() == 1)
        parts.append(QStringLiteral("Un file di recupero è danneggiato e la call che conteneva non è stata "
                                    "recuperata. Il file è in:\n") +
                     damaged.front());
    else if (damaged.size() > 1)
        parts.append(QStringLiteral("%1 file di recupero sono danneggiati e le call che contenevano non sono "
                                    "state recuperate. I file sono in:\n")
                         .arg(damaged.size()) +
                     damaged.join(u'\n'));
    // With neither recovered calls nor damaged files, this is the empty string.
    return parts.join(QStringLiteral("\n\n"));
}

void LibraryController::dismissRecovered() {
    if (m_container)
        m_container->dismissRecoveredCalls();
}

} // namespace nolari
