#pragma once

#include "Views/LiveCall/LiveCallController.h"
#include "app/App/AppContainer.h"
#include "app/App/UnsavedEdits.h"
#include "app/Views/Library/SidebarRules.h"
#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/ValueListModel.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Persistence/CallStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace nolari {

class CallSearch;

// What the library asks of the application: the object graph of a recording and the controller of
// its window (given the graph and the title), and three tasks it starts and never waits for (the
// refresh of the upcoming meetings, the refresh of the sync state and the connection of the
// calendar), each called on the main thread.
struct LibraryHooks {
    std::function<std::optional<ActiveCall>(const std::optional<NoteTemplate>&, const QStringList&)>
        makeActiveCall;
    std::function<std::shared_ptr<LiveCallController>(const ActiveCall&, const QString& title)> makeRecording;
    std::function<QCoro::Task<void>()> refreshMeetings;
    std::function<QCoro::Task<void>()> refreshSync;
    std::function<QCoro::Task<bool>()> enableCalendar;

    // The container's own operations, where the container has them.
    static LibraryHooks of(AppContainer* container);
};

// The rules of the library window: the shown call (`selection`, kept by identifier even while
// its row is not in the list), the search text, the start of a recording and what follows its
// end, the seven alerts, the scope chosen in the sidebar, moving calls, the people of the
// recorded calls, the current meeting, the account, and when meetings and sync are refreshed.
// Every change to the library goes through the container. Main thread only.
//
// The window calls appeared() once when it comes on screen: the meetings and the sync state are
// refreshed once, the meetings again every 60 s and whenever the application becomes active, and
// a "Nuova call" request made before the library was shown is dropped, so the next one works.
// From then on every request (AppContainer::newCallRequested notified as true) is consumed at
// once and starts a call, or changes nothing while a recording runs.
class LibraryController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(nolari::AppContainer* container READ container WRITE setContainer NOTIFY containerChanged)
    // The shown call as upper-case UUID text; "" for none.
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // The current list holds calls.
    Q_PROPERTY(bool hasCalls READ hasCalls NOTIFY hasCallsChanged)
    // The recording under way (null when none); its title was formed once when it started.
    Q_PROPERTY(nolari::LiveCallController* recording READ recording NOTIFY activeCallChanged)
    // The container's lists and the people of the recorded calls, as list models (typed QObject
    // for QML's linter).
    Q_PROPERTY(QObject* calls READ callsObject NOTIFY containerChanged)
    Q_PROPERTY(QObject* folders READ foldersObject NOTIFY containerChanged)
    Q_PROPERTY(QObject* meetings READ meetingsObject NOTIFY containerChanged)
    Q_PROPERTY(QObject* people READ peopleModel CONSTANT)
    Q_PROPERTY(bool hasPeople READ hasPeople NOTIFY peopleChanged)
    // The meeting under way or starting within five minutes; "" for none.
    Q_PROPERTY(QString currentMeetingId READ currentMeetingId NOTIFY currentMeetingChanged)
    // The signed-in user as {name, email, avatarURL} (each only when known), or null.
    Q_PROPERTY(QVariant currentUser READ currentUser NOTIFY currentUserChanged)

    // Alerts: each is shown while its flag holds.
    Q_PROPERTY(bool renameCallShown READ renameCallShown NOTIFY alertsChanged)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY alertsChanged)
    Q_PROPERTY(bool newFolderShown READ newFolderShown NOTIFY alertsChanged)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY alertsChanged)
    Q_PROPERTY(bool renameFolderShown READ renameFolderShown NOTIFY alertsChanged)
    Q_PROPERTY(QString folderRenameText READ folderRenameText WRITE setFolderRenameText NOTIFY alertsChanged)
    Q_PROPERTY(bool startErrorShown READ startErrorShown NOTIFY alertsChanged)
    Q_PROPERTY(QString startErrorText READ startErrorText NOTIFY alertsChanged)
    Q_PROPERTY(bool deleteCallShown READ deleteCallShown NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteCallMessage READ deleteCallMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool deleteFolderShown READ deleteFolderShown NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteFolderMessage READ deleteFolderMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool leaveEditsShown READ leaveEditsShown NOTIFY alertsChanged)
    Q_PROPERTY(QString leaveEditsTitle READ leaveEditsTitle NOTIFY alertsChanged)
    Q_PROPERTY(bool opErrorShown READ opErrorShown NOTIFY alertsChanged)
    Q_PROPERTY(QString opErrorText READ opErrorText NOTIFY alertsChanged)
    Q_PROPERTY(bool recoveredShown READ recoveredShown NOTIFY alertsChanged)
    Q_PROPERTY(QString recoveredTitle READ recoveredTitle NOTIFY alertsChanged)
    Q_PROPERTY(QString recoveredText READ recoveredText NOTIFY alertsChanged)
    // How many rows of the call list the window can show at once (set by the window as its
    // height changes): where a search's whole answer takes long, that many of its first calls
    // are shown ahead of the rest (none for 0).
    Q_PROPERTY(int pageRows READ pageRows WRITE setPageRows NOTIFY pageRowsChanged)
    // The line under the search field while the search index is being built; empty otherwise.
    Q_PROPERTY(QString searchIndexText READ searchIndexText NOTIFY searchIndexChanged)

public:
    static constexpr int kMeetingsRefreshMs = 60'000;
    // Rows of the call list until the window says how many it shows.
    static constexpr int kDefaultPageRows = 50;

    explicit LibraryController(QObject* parent = nullptr);
    ~LibraryController() override;

    AppContainer* container() const { return m_container; }
    // Set once, before appeared(); the hooks become the container's own.
    void setContainer(AppContainer* container);
    const LibraryHooks& hooks() const { return m_hooks; }
    // Replaces the hooks (tests).
    void setHooks(LibraryHooks hooks) { m_hooks = std::move(hooks); }
    // Replaces the clock of the default title and of the current meeting (tests).
    void setClock(std::function<QDateTime()> clock);

    const std::optional<QUuid>& selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& selection);
    QString selectionText() const;
    // The user shows another call (the list, the arrow keys): while typed text is unsaved
    // (unsavedEdits()), the question "Salvare le modifiche alle note?" comes first.
    void setSelectionText(const QString& id);
    // The registry of unsaved text asked before another call is shown; the process's own by
    // default (tests give their own).
    UnsavedEdits* unsavedEdits() const { return m_unsavedEdits; }
    void setUnsavedEdits(UnsavedEdits* edits) { m_unsavedEdits = edits; }
    const QString& search() const { return m_search; }
    // Every change reloads the list for the new text: a text that is blank once trimmed lists
    // the scope at once; any other is searched off the main thread (when the library is on disk),
    // its answer published as the list unless a newer text or another reload of the list came
    // first. Where the answer takes long, its first `pageRows` calls are published ahead of it.
    void setSearch(const QString& search);
    // No search off the main thread waits or runs; the answer of the last one has been posted
    // (tests wait for this before they look at the list).
    bool searchIdle() const;
    bool hasCalls() const;
    int pageRows() const { return m_pageRows; }
    void setPageRows(int rows);

    const std::optional<ActiveCall>& activeCall() const { return m_activeCall; }
    bool hasActiveCall() const { return m_activeCall.has_value(); }
    const QString& activeCallTitle() const { return m_activeCallTitle; }
    LiveCallController* recording() const { return m_recording.get(); }
    const std::optional<QString>& pendingTitle() const { return m_pendingTitle; }

    QAbstractListModel* peopleModel() const { return m_people; }
    QObject* callsObject() const { return m_container ? m_container->callsModel() : nullptr; }
    QObject* foldersObject() const { return m_container ? m_container->foldersModel() : nullptr; }
    QObject* meetingsObject() const { return m_container ? m_container->upcomingMeetingsModel() : nullptr; }
    const QList<PersonCount>& people() const { return m_people->values(); }
    bool hasPeople() const { return !m_people->values().isEmpty(); }
    QString currentMeetingId() const { return m_currentMeetingId; }
    QVariant currentUser() const;

    bool renameCallShown() const { return m_renaming.has_value(); }
    const QString& renameText() const { return m_renameText; }
    void setRenameText(const QString& text);
    bool newFolderShown() const { return m_creatingFolder; }
    const QString& newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString& name);
    bool renameFolderShown() const { return m_renamingFolder.has_value(); }
    const QString& folderRenameText() const { return m_folderRenameText; }
    void setFolderRenameText(const QString& text);
    bool startErrorShown() const { return m_startError.has_value(); }
    QString startErrorText() const { return m_startError.value_or(QString()); }
    bool deleteCallShown() const { return m_deletingCall.has_value(); }
    QString deleteCallMessage() const;
    bool deleteFolderShown() const { return m_deletingFolder.has_value(); }
    QString deleteFolderMessage() const;
    bool leaveEditsShown() const { return m_leaving.has_value() || m_signOutAfterEdits; }
    // The question's title: about the notes before another call shows, about leaving before
    // "Esci" signs out.
    QString leaveEditsTitle() const;
    bool opErrorShown() const;
    QString opErrorText() const;
    // The notice of the calls this start-up recovered (a failure's notice goes first).
    bool recoveredShown() const;
    QString recoveredTitle() const;
    QString recoveredText() const;
    QString searchIndexText() const;

    // Starts a recording unless one is under way: the call graph from the container (the start
    // error "Chiavi API mancanti o non valide. Aprile in Impostazioni." when it gives none), its
    // title, `title` or "Call del " and the current date and time, formed here once and used for
    // the window and the stored call alike, and the controller of its window.
    void startCall(const std::optional<QString>& title, const std::optional<NoteTemplate>& noteTemplate,
                   const QStringList& attendees);
    // The sidebar's starts: the default template; a template of `templates` by id; a meeting of
    // `upcomingMeetings` by id, with its title and attendees.
    Q_INVOKABLE void startNewCall();
    // The items of the template menu: [{id, name}] in the order of `templates`.
    Q_INVOKABLE QVariantList templateEntries() const;
    Q_INVOKABLE void startWithTemplate(const QString& templateId);
    Q_INVOKABLE void startMeeting(const QString& meetingId);
    // The recording window has closed (its controller has been told) and its deletion has been
    // asked for: the recording is let go once the window is gone, the search cleared, the
    // unfiled calls listed and the newest of them shown (or none).
    Q_INVOKABLE void callFinished();

    // The window came on screen.
    Q_INVOKABLE void appeared();
    // A tick of the 60 s meetings timer.
    Q_INVOKABLE void meetingsTick();
    QTimer* meetingsTimer() const { return m_meetingsTimer; }

    // The arrow keys in the call list: the call `step` rows away from the shown one, kept within
    // the list; from no shown call, the first one. The shown call's row, or -1.
    Q_INVOKABLE void selectNeighbour(int step);
    // Home and End in the call list: the first call of the list, or the last.
    Q_INVOKABLE void selectEdge(bool last);
    Q_INVOKABLE int selectedRow() const;
    // Down or Return in the search field: the first call of the list is shown or, while the
    // answer to the search text is still on its way, the first call of that answer once it comes
    // (not of the list it replaces). Whether the list holds calls to go to now.
    Q_INVOKABLE bool showFirstResult();

    // Scope rows of the sidebar.
    Q_INVOKABLE void selectAllCalls();
    Q_INVOKABLE void selectUnfiled();
    Q_INVOKABLE void selectFolder(const QString& folderId);
    Q_INVOKABLE void selectPerson(const QString& name);

    // Moves a call into a folder ("" for none); the list is read again: the search's results
    // while a search is shown, else the scope's calls.
    Q_INVOKABLE void moveCall(const QString& callId, const QString& folderId);
    // The entries of a call's "Sposta in…" menu: [{kind: "none"|"separator"|"folder", text,
    // folderId}].
    Q_INVOKABLE QVariantList moveMenuEntries() const;

    // The alerts' openers and buttons (LibraryControllerAlerts.cpp, with the alerts' texts).
    Q_INVOKABLE void requestRenameCall(const QString& callId);
    Q_INVOKABLE void saveRenameCall();
    Q_INVOKABLE void cancelRenameCall();
    Q_INVOKABLE void requestNewFolder();
    Q_INVOKABLE void createFolder();
    Q_INVOKABLE void cancelNewFolder();
    Q_INVOKABLE void requestRenameFolder(const QString& folderId);
    Q_INVOKABLE void saveRenameFolder();
    Q_INVOKABLE void cancelRenameFolder();
    Q_INVOKABLE void dismissStartError();
    Q_INVOKABLE void requestDeleteCall(const QString& callId);
    Q_INVOKABLE void confirmDeleteCall();
    Q_INVOKABLE void cancelDeleteCall();
    Q_INVOKABLE void requestDeleteFolder(const QString& folderId);
    Q_INVOKABLE void confirmDeleteFolder();
    Q_INVOKABLE void cancelDeleteFolder();
    Q_INVOKABLE void dismissOpError();
    Q_INVOKABLE void dismissRecovered();
    // The answers to the question about unsaved text: the other call is shown, or the account
    // signed out, once the text is stored ("Salva"; a failed save stays, with its error shown by
    // the editor) or dropped ("Non salvare"); "Annulla" stays in the editor.
    Q_INVOKABLE void saveEditsAndLeave();
    Q_INVOKABLE void discardEditsAndLeave();
    Q_INVOKABLE void stayInEditor();

    // The account row and the calendar button; neither waits for its task. "Esci" with text
    // typed and not saved (unsavedEdits()) asks first, as quitting does: "Salvare le modifiche
    // prima di uscire?".
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void connectCalendar();

signals:
    void containerChanged();
    void selectionChanged();
    void searchChanged();
    void hasCallsChanged();
    void activeCallChanged();
    void peopleChanged();
    void currentMeetingChanged();
    void currentUserChanged();
    void alertsChanged();
    void searchIndexChanged();
    void pageRowsChanged();

private:
    void startSignOut();
    void onNewCallRequested();
    void refreshMeetings();
    void reloadPeople();
    void updateCurrentMeeting();
    void selectScope(const sidebar::ScopeRow& row);
    // The search field holds more than blanks: the list is the search's answer.
    bool searchShown() const;
    // Reads the list again after a change of the library (the container's reloader): the search
    // is asked again while one is shown (its results stay until the answer), else the scope.
    void reloadList();
    // Runs `change` to the call `id`; while a search is shown, its results stay the list: the
    // call's row as now stored (gone once deleted) at once, the rest when the search answers
    // again, also where the change put the scope's calls in their place.
    void changeCall(const QUuid& id, const std::function<void()>& change);
    // A list was published: (part of, unless `whole`) the answer to the search, or a reload
    // that supersedes it. A first result waited for is shown from it.
    void answerArrived(bool whole);
    std::optional<Call> findCall(const QString& callId) const;
    std::optional<Folder> findFolder(const QString& folderId) const;

    QPointer<AppContainer> m_container;
    LibraryHooks m_hooks;
    std::function<QDateTime()> m_clock;
    QTimer* m_meetingsTimer;
    bool m_appeared = false;

    std::optional<QUuid> m_selection;
    UnsavedEdits* m_unsavedEdits = &UnsavedEdits::shared();
    // The call to show once the unsaved text is out of the way (none: no call).
    std::optional<std::optional<QUuid>> m_leaving;
    // "Esci" waits for the answer about unsaved text.
    bool m_signOutAfterEdits = false;
    QString m_search;
    std::optional<ActiveCall> m_activeCall;
    QString m_activeCallTitle;
    std::shared_ptr<LiveCallController> m_recording;
    std::optional<QString> m_pendingTitle;
    std::optional<QString> m_startError;
    std::optional<Call> m_renaming;
    QString m_renameText;
    bool m_creatingFolder = false;
    QString m_newFolderName;
    std::optional<Folder> m_renamingFolder;
    QString m_folderRenameText;
    std::optional<Call> m_deletingCall;
    std::optional<Folder> m_deletingFolder;

    CallSearch* m_callSearch = nullptr;
    int m_pageRows = kDefaultPageRows;
    // The list being published is a search's answer.
    bool m_publishingResults = false;
    // A search was asked for and its whole answer has not been published yet.
    bool m_searchPending = false;
    // showFirstResult() waits for that answer.
    bool m_firstResultWanted = false;
    ValueListModel<PersonCount>* m_people;
    QString m_currentMeetingId;
};

} // namespace nolari
