/*
 * Drives the library view over an AppContainer: selection, search, starting and ending a
 * recording, the upcoming-meeting highlight, the people sidebar, scopes and moves, and sign-out.
 * setContainer wires the container's signals and builds the LibraryHooks and the CallSearch; until
 * it gets a non-null container, most entry points return early. Search answers reach the list
 * through showSearchResults, while the flags m_publishingResults, m_searchPending and
 * m_firstResultWanted keep those answers apart from ordinary reloads. The selection and sign-out
 * both wait on the unsaved-edits alert, and appeared() starts the meetings timer and the first
 * refreshes once.
 */
#include "Views/Library/LibraryController.h"

#include "core/Calendar/MeetingSchedule.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/CallSearch.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"

#include <QGuiApplication>
#include <algorithm>
#include <utility>

namespace nolari {

namespace {

// Set as the start error when no active call can be made, whether the container is gone or
// makeActiveCall returns nothing.
const QString kMissingKeys = QStringLiteral("Chiavi API mancanti o non valide. Aprile in Impostazioni.");

// Runs a task nobody waits for to its end; a failure is only logged.
template <class T> QCoro::Task<void> runDetached(std::function<QCoro::Task<T>()> start, QString what) {
    // start() is called inside the try, so an exception thrown while creating the task is logged
    // just like one thrown while awaiting it.
    try {
        QCoro::Task<T> task = start();
        co_await task;
    } catch (...) {
        logLine(QStringLiteral("[Nolari] %1 non riuscito: %2").arg(what, currentErrorText()));
    }
}

// An empty function, such as every hook built for a null container, is skipped; the returned task
// is not kept, so nothing can wait on it.
template <class T> void startDetached(const std::function<QCoro::Task<T>()>& start, const QString& what) {
    if (start)
        runDetached<T>(start, what);
}

// Each person row exposes the name, the count and the badge text built from the count; the last
// function gives the row's key, which is the person's name.
ValueListModel<PersonCount>* makePeopleModel(QObject* parent) {
    return new ValueListModel<PersonCount>(
        {{"name", [](const PersonCount& p) { return QVariant(p.name); }},
         {"count", [](const PersonCount& p) { return QVariant(p.count); }},
         {"countText", [](const PersonCount& p) { return QVariant(sidebar::countBadgeText(p.count)); }}},
        [](const PersonCount& p) { return p.name; }, parent);
}

} // namespace

// A null container yields hooks whose functions are all empty, so startDetached and startCall skip
// them. Otherwise each hook holds a QPointer and checks it before use.
LibraryHooks LibraryHooks::of(AppContainer* container) {
    LibraryHooks hooks;
    if (!container)
        return hooks;
    QPointer<AppContainer> weak = container;
    hooks.makeActiveCall = [weak](const std::optional<NoteTemplate>& noteTemplate,
                                  const QStringList& attendees) -> std::optional<ActiveCall> {
        // Returning nothing here makes startCall report the missing keys.
        if (!weak)
            return std::nullopt;
        return weak->makeActiveCall(noteTemplate, attendees);
    };
    hooks.makeRecording = [weak](const ActiveCall& call, const QString& title) {
        // The weak pointer is handed on as it is, without a check here.
        return LiveCallController::create(weak, call, title);
    };
    // The container lives as long as the application; the checks only guard a test that ends
    // before its tasks do.
    hooks.refreshMeetings = [weak]() -> QCoro::Task<void> {
        if (!weak)
            co_return;
        QCoro::Task<void> task = weak->refreshMeetings();
        co_await task;
    };
    hooks.refreshSync = [weak]() -> QCoro::Task<void> {
        if (!weak)
            co_return;
        QCoro::Task<void> task = weak->sync()->refresh();
        co_await task;
    };
    // A vanished container counts as access not granted.
    hooks.enableCalendar = [weak]() -> QCoro::Task<bool> {
        if (!weak)
            co_return false;
        QCoro::Task<bool> task = weak->enableCalendar();
        const bool granted = co_await task;
        co_return granted;
    };
    return hooks;
}

// The clock defaults to the current time, and setClock can replace it. The precise timer only
// starts in appeared().
LibraryController::LibraryController(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); }),
      m_meetingsTimer(new QTimer(this)), m_people(makePeopleModel(this)) {
    m_meetingsTimer->setInterval(kMeetingsRefreshMs);
    m_meetingsTimer->setTimerType(Qt::PreciseTimer);
    connect(m_meetingsTimer, &QTimer::timeout, this, &LibraryController::meetingsTick);
}

LibraryController::~LibraryController() = default;

void LibraryController::setContainer(AppContainer* container) {
    // Setting the same container again does nothing. Any other change drops every connection from
    // the old container and the old CallSearch, then rebuilds the hooks.
    if (m_container == container)
        return;
    if (m_container)
        disconnect(m_container, nullptr, this, nullptr);
    delete m_callSearch;
    m_callSearch = nullptr;
    m_container = container;
    m_hooks = LibraryHooks::of(container);
    if (container) {
        connect(container, &AppContainer::newCallRequestedChanged, this,
                &LibraryController::onNewCallRequested);
        connect(container, &AppContainer::callsChanged, this, [this] {
            emit hasCallsChanged();
            // A search's answer changes neither the people nor a search; any other reload of the
            // list (scope, move, delete, sync) supersedes a search still under way.
            if (m_publishingResults)
                return;
            if (m_callSearch)
                m_callSearch->cancel();
            // Settling the answer as whole clears the pending search and, if a first result was
            // wanted, selects the first row of the reloaded list.
            answerArrived(true);
            reloadPeople();
        });
        connect(container, &AppContainer::opErrorChanged, this, &LibraryController::alertsChanged);
        connect(container, &AppContainer::recoveredCallsChanged, this, &LibraryController::alertsChanged);
        connect(container, &AppContainer::searchIndexChanged, this, &LibraryController::searchIndexChanged);
        connect(container, &AppContainer::upcomingMeetingsChanged, this,
                &LibraryController::updateCurrentMeeting);
        connect(container->auth(), &AuthStore::stateChanged, this, &LibraryController::currentUserChanged);
        // The container calls back into reloadList, so its reloads run the search again while one
        // is shown.
        container->setCallsReloader(this, [this] { reloadList(); });
        const QString path = container->libraryPath();
        // Without a library path there is no CallSearch, and searches fall back to the container's
        // refreshCalls.
        if (!path.isEmpty()) {
            m_callSearch = new CallSearch(path, this);
            // The first page of an answer, then the whole of it, which begins with the same rows
            // in the same order: the list only grows below them.
            const auto publish = [this](const QList<Call>& calls, bool whole) {
                if (!m_container)
                    return;
                // The flag is raised only around showSearchResults, so the callsChanged handler it
                // may trigger neither cancels the search nor reloads the people.
                m_publishingResults = true;
                m_container->showSearchResults(calls);
                m_publishingResults = false;
                answerArrived(whole);
            };
            // The first page arrives as a partial answer, and results arrives as the whole one.
            connect(m_callSearch, &CallSearch::firstResults, this,
                    [publish](const QString&, const QList<Call>& calls) { publish(calls, false); });
            connect(m_callSearch, &CallSearch::results, this,
                    [publish](const QString&, const QList<Call>& calls) { publish(calls, true); });
        }
    }
    // These run and emit even when the container is null, so the view reads everything again from
    // the new state.
    reloadPeople();
    updateCurrentMeeting();
    emit containerChanged();
    emit hasCallsChanged();
    emit currentUserChanged();
    emit alertsChanged();
    emit searchIndexChanged();
}

void LibraryController::setClock(std::function<QDateTime()> clock) {
    // The current meeting is recomputed at once with the new clock.
    m_clock = std::move(clock);
    updateCurrentMeeting();
}

// Selection and search.

void LibraryController::setSelection(const std::optional<QUuid>& selection) {
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

QString LibraryController::selectionText() const {
    return m_selection ? uuidText(*m_selection) : QString();
}

void LibraryController::setSelectionText(const QString& id) {
    // An id that does not parse becomes no selection. While the leave-edits alert shows, further
    // picks are ignored.
    const std::optional<QUuid> target = parseUuid(QStringView(id));
    if (target == m_selection || leaveEditsShown())
        return;
    // With unsaved edits, the target is parked in m_leaving for the alert; the selection changes
    // only after a save or discard.
    if (m_unsavedEdits && m_unsavedEdits->any()) {
        m_leaving = target;
        emit alertsChanged();
        return;
    }
    setSelection(target);
}

QString LibraryController::leaveEditsTitle() const {
    return m_signOutAfterEdits ? QStringLiteral("Salvare le modifiche prima di uscire?")
                               : QStringLiteral("Salvare le modifiche alle note?");
}

void LibraryController::saveEditsAndLeave() {
    if (!leaveEditsShown())
        return;
    // The outer optional tells whether a selection change waits at all, and the inner one is the
    // target, which may be no selection. Both intents are cleared before settling, so the alert
    // closes even if the save fails.
    const std::optional<std::optional<QUuid>> target = std::exchange(m_leaving, std::nullopt);
    const bool signOut = std::exchange(m_signOutAfterEdits, false);
    emit alertsChanged();
    // A failed save stays on the current call; the parked target is already dropped.
    if (m_unsavedEdits && !m_unsavedEdits->settle(UnsavedEdits::Answer::Save))
        return;
    if (signOut)
        startSignOut();
    else if (target)
        setSelection(*target);
}

void LibraryController::discardEditsAndLeave() {
    if (!leaveEditsShown())
        return;
    const std::optional<std::optional<QUuid>> target = std::exchange(m_leaving, std::nullopt);
    const bool signOut = std::exchange(m_signOutAfterEdits, false);
    emit alertsChanged();
    // The answer to the discard is not checked: the move or sign-out goes ahead either way.
    if (m_unsavedEdits)
        m_unsavedEdits->settle(UnsavedEdits::Answer::Discard);
    if (signOut)
        startSignOut();
    else if (target)
        setSelection(*target);
}

void LibraryController::stayInEditor() {
    if (!leaveEditsShown())
        return;
    // Both waiting intents are dropped, so the editor and the selection stay as they are.
    m_leaving.reset();
    m_signOutAfterEdits = false;
    emit alertsChanged();
}

void LibraryController::setSearch(const QString& search) {
    if (m_search == search)
        return;
    m_search = search;
    emit searchChanged();
    if (!m_container)
        return;
    // Text holding only blanks skips CallSearch and reloads through the container with the text as
    // typed. Other text starts an asynchronous request sized to m_pageRows and stays pending until
    // the whole answer arrives.
    if (m_callSearch && !text::trimWhitespaceAndNewlines(search).isEmpty()) {
        m_searchPending = true;
        m_callSearch->request(search, m_pageRows);
        return;
    }
    m_container->refreshCalls(search);
}

bool LibraryController::searchShown() const {
    return !text::trimWhitespaceAndNewlines(m_search).isEmpty();
}

void LibraryController::reloadList() {
    if (!m_container)
        return;
    // With a search shown, a reload is the same search asked again.
    if (m_callSearch && searchShown()) {
        m_searchPending = true;
        m_callSearch->request(m_search, m_pageRows);
        // The answer changes no people; the change may have.
        reloadPeople();
        return;
    }
    m_container->refreshCalls(m_search);
}

void LibraryController::changeCall(const QUuid& id, const std::function<void()>& change) {
    if (!m_container)
        return;
    // The shown list is copied before the change, because the change may reload the list.
    const QList<Call> shown = m_container->calls();
    change();
    // The container is checked again after change().
    if (!m_container || !searchShown())
        return;
    QList<Call> results;
    // Results keep their order. The changed call is replaced by its stored form, or dropped if it
    // no longer loads. For example, moving the second of three results rebuilds the list as the
    // first, the reloaded second and the third.
    for (const Call& call : shown) {
        if (call.id != id) {
            results.append(call);
            continue;
        }
        if (const std::optional<LoadedCall> stored = m_container->loadDetail(id))
            results.append(stored->call);
    }
    // Publishing only on a real difference avoids a needless callsChanged.
    if (results != m_container->calls()) {
        m_publishingResults = true;
        m_container->showSearchResults(results);
        m_publishingResults = false;
    }
    // A reload of the scope's calls on the way (a person left without calls) superseded the
    // search: it is asked again.
    if (!m_searchPending)
        reloadList();
}

bool LibraryController::showFirstResult() {
    // While an answer is pending, the request is remembered and answerArrived fulfils it. The
    // return value reflects the list shown now.
    if (m_searchPending)
        m_firstResultWanted = true;
    else if (hasCalls())
        setSelectionText(uuidText(m_container->calls().first().id));
    return hasCalls();
}

void LibraryController::answerArrived(bool whole) {
    if (whole)
        m_searchPending = false;
    // A partial page with rows settles the wish, an empty partial page waits for the whole answer,
    // and a whole answer always settles it. For example, an empty first page followed by a whole
    // answer with two calls selects the first of the two.
    if (!m_firstResultWanted || (!whole && !hasCalls()))
        return;
    m_firstResultWanted = false;
    if (hasCalls())
        setSelectionText(uuidText(m_container->calls().first().id));
}

void LibraryController::setPageRows(int rows) {
    // Negative row counts become 0.
    rows = std::max(0, rows);
    if (m_pageRows == rows)
        return;
    m_pageRows = rows;
    emit pageRowsChanged();
}

bool LibraryController::searchIdle() const {
    return !m_callSearch || m_callSearch->idle();
}

QString LibraryController::searchIndexText() const {
    if (!m_container || !m_container->searchIndexBuilding())
        return QString();
    // The progress fraction is scaled and truncated, then capped at 99 while building, so 0.999
    // and 1.0 both show 99%.
    const int percent = int(m_container->searchIndexProgress() * 100.0);
    return QStringLiteral("Preparazione della ricerca… %1%").arg(std::clamp(percent, 0, 99));
}

int LibraryController::selectedRow() const {
    if (!m_container || !m_selection)
        return -1;
    const QList<Call>& calls = m_container->calls();
    for (int row = 0; row < calls.size(); ++row) {
        if (calls[row].id == *m_selection)
            return row;
    }
    return -1;
}

void LibraryController::selectNeighbour(int step) {
    if (!m_container || m_container->calls().isEmpty())
        return;
    const QList<Call>& calls = m_container->calls();
    const int current = selectedRow();
    // With no selection, or a selection missing from the list, the first row is picked. Otherwise
    // the step is clamped: with 5 calls, row 4 and step +1 stays at row 4, and setSelectionText
    // then does nothing.
    const int row = current < 0 ? 0 : std::clamp(current + step, 0, int(calls.size()) - 1);
    setSelectionText(uuidText(calls[row].id));
}

void LibraryController::selectEdge(bool last) {
    if (!m_container || m_container->calls().isEmpty())
        return;
    const QList<Call>& calls = m_container->calls();
    setSelectionText(uuidText((last ? calls.last() : calls.first()).id));
}

bool LibraryController::hasCalls() const {
    return m_container && !m_container->calls().isEmpty();
}

// Starting and ending a recording.

void LibraryController::startCall(const std::optional<QString>& title,
                                  const std::optional<NoteTemplate>& noteTemplate,
                                  const QStringList& attendees) {
    // Only one call records at a time. The title is stored before the attempt, even if it fails.
    if (m_activeCall || !m_container)
        return;
    m_pendingTitle = title;
    std::optional<ActiveCall> call;
    if (m_hooks.makeActiveCall)
        call = m_hooks.makeActiveCall(noteTemplate, attendees);
    if (!call) {
        m_startError = kMissingKeys;
        emit alertsChanged();
        return;
    }
    m_activeCall = std::move(call);
    // Without a title, the default is derived from the injected clock.
    m_activeCallTitle = title.value_or(LiveCallController::defaultTitle(m_clock()));
    if (m_hooks.makeRecording)
        m_recording = m_hooks.makeRecording(*m_activeCall, m_activeCallTitle);
    emit activeCallChanged();
}

void LibraryController::startNewCall() {
    startCall(std::nullopt, std::nullopt, {});
}

QVariantList LibraryController::templateEntries() const {
    QVariantList entries;
    // Each entry maps the template id and name for the view; with no container the list is empty.
    if (!m_container)
        return entries;
    for (const NoteTemplate& t : m_container->templates())
        entries.append(QVariantMap{{QStringLiteral("id"), t.id}, {QStringLiteral("name"), t.name}});
    return entries;
}

void LibraryController::startWithTemplate(const QString& templateId) {
    if (!m_container)
        return;
    const QList<NoteTemplate>& templates = m_container->templates();
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [&](const NoteTemplate& t) { return t.id == templateId; });
    // An unknown template id starts nothing.
    if (found != templates.end())
        startCall(std::nullopt, *found, {});
}

void LibraryController::startMeeting(const QString& meetingId) {
    if (!m_container)
        return;
    const QList<MeetingEvent>& meetings = m_container->upcomingMeetings();
    const auto found = std::find_if(meetings.begin(), meetings.end(),
                                    [&](const MeetingEvent& m) { return m.id == meetingId; });
    // The meeting's title and attendees seed the call; an unknown meeting id starts nothing.
    if (found != meetings.end())
        startCall(found->title, std::nullopt, found->attendees);
}

void LibraryController::callFinished() {
    // The recording is handed to releaseLater rather than destroyed here.
    if (m_activeCall) {
        m_activeCall.reset();
        m_activeCallTitle.clear();
        LiveCallController::releaseLater(std::move(m_recording));
        emit activeCallChanged();
    }
    if (!m_container)
        return;
    // The search is cleared first, which already reloads through the container; the scope then
    // moves to unfiled and the list reloads for that scope.
    setSearch(QString());
    m_container->setScope(LibraryScope::unfiled());
    m_container->refreshCalls(QString());
    const QList<Call>& calls = m_container->calls();
    // Typed notes of the call shown meanwhile are asked about before the new call shows.
    setSelectionText(calls.isEmpty() ? QString() : uuidText(calls.first().id));
}

void LibraryController::onNewCallRequested() {
    // Requests count only after appeared(). The flag is cleared before starting, so each request
    // starts at most one call.
    if (!m_appeared || !m_container || !m_container->newCallRequested())
        return;
    m_container->setNewCallRequested(false);
    startCall(std::nullopt, std::nullopt, {});
}

// Refreshing.

void LibraryController::appeared() {
    // Runs once; later calls do nothing.
    if (m_appeared)
        return;
    m_appeared = true;
    // A request made while the library was not shown is stale: it starts nothing, and clearing
    // it lets the next request through.
    if (m_container && m_container->newCallRequested())
        m_container->setNewCallRequested(false);
    refreshMeetings();
    startDetached(m_hooks.refreshSync, QStringLiteral("Aggiornamento del sync"));
    m_meetingsTimer->start();
    // Only a GUI application gets this connection; each return to the active state refreshes the
    // meetings.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshMeetings();
        });
    }
}

void LibraryController::meetingsTick() {
    // The refresh is asynchronous and lands through upcomingMeetingsChanged. Updating now also
    // moves the highlight as the clock passes meeting times with the list unchanged.
    refreshMeetings();
    updateCurrentMeeting();
}

void LibraryController::refreshMeetings() {
    startDetached(m_hooks.refreshMeetings, QStringLiteral("Aggiornamento delle riunioni"));
}

void LibraryController::updateCurrentMeeting() {
    QString id;
    if (m_container) {
        // No current meeting gives an empty id; currentMeetingChanged fires only when the id
        // differs.
        const std::optional<MeetingEvent> current =
            MeetingSchedule::current(m_container->upcomingMeetings(), m_clock(), MeetingSchedule::leadTime);
        if (current)
            id = current->id;
    }
    if (id == m_currentMeetingId)
        return;
    m_currentMeetingId = id;
    emit currentMeetingChanged();
}

void LibraryController::reloadPeople() {
    QList<PersonCount> people;
    if (m_container && m_container->repo()) {
        // A failing repository is logged and leaves the people list empty.
        try {
            people = m_container->repo()->people();
        } catch (...) {
            logLine(QStringLiteral("[Nolari] Lettura delle persone non riuscita: ") + currentErrorText());
        }
    }
    const bool had = hasPeople();
    m_people->assign(people);
    // peopleChanged fires only when hasPeople() differs before and after the assign.
    if (had != hasPeople())
        emit peopleChanged();
}

// Scope, moves and drops.

void LibraryController::selectScope(const sidebar::ScopeRow& row) {
    if (m_container)
        m_container->setScope(sidebar::scopeAfterClick(row, m_container->scope()));
}

void LibraryController::selectAllCalls() {
    selectScope(sidebar::ScopeRow::all());
}

void LibraryController::selectUnfiled() {
    selectScope(sidebar::ScopeRow::unfiled());
}

void LibraryController::selectFolder(const QString& folderId) {
    // A malformed folder id is ignored.
    if (const auto id = parseUuid(QStringView(folderId)))
        selectScope(sidebar::ScopeRow::folder(*id));
}

void LibraryController::selectPerson(const QString& name) {
    selectScope(sidebar::ScopeRow::person(name));
}

void LibraryController::moveCall(const QString& callId, const QString& folderId) {
    const auto call = parseUuid(QStringView(callId));
    if (!call || !m_container)
        return;
    std::optional<QUuid> folder;
    // An empty folder id moves the call out of every folder; a malformed non-empty id moves
    // nothing.
    if (!folderId.isEmpty()) {
        folder = parseUuid(QStringView(folderId));
        if (!folder)
            return;
    }
    // The move goes through changeCall, so a shown search keeps its rows in sync.
    changeCall(*call, [&] { m_container->moveCall(*call, folder); });
}

QVariantList LibraryController::moveMenuEntries() const {
    QVariantList entries;
    const QList<Folder> folders = m_container ? m_container->folders() : QList<Folder>();
    for (const sidebar::MoveMenuEntry& entry : sidebar::moveMenuEntries(folders)) {
        QString kind;
        switch (entry.kind) {
        case sidebar::MoveMenuEntry::Kind::NoFolder:
            kind = QStringLiteral("none");
            break;
        case sidebar::MoveMenuEntry::Kind::Separator:
            kind = QStringLiteral("separator");
            break;
        case sidebar::MoveMenuEntry::Kind::Folder:
            kind = QStringLiteral("folder");
            break;
        }
        entries.append(QVariantMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("text"), entry.text},
            {QStringLiteral("folderId"), entry.folderId.isNull() ? QString() : uuidText(entry.folderId)}});
    }
    return entries;
}

std::optional<Call> LibraryController::findCall(const QString& callId) const {
    const auto id = parseUuid(QStringView(callId));
    if (!id || !m_container)
        return std::nullopt;
    // Only the calls shown now are searched, not the whole library.
    for (const Call& call : m_container->calls()) {
        if (call.id == *id)
            return call;
    }
    return std::nullopt;
}

// Looks up a folder by its id text among the container's folders; a malformed id or no container
// yields nothing.
std::optional<Folder> LibraryController::findFolder(const QString& folderId) const {
    const auto id = parseUuid(QStringView(folderId));
    if (!id || !m_container)
        return std::nullopt;
    for (const Folder& folder : m_container->folders()) {
        if (folder.id == *id)
            return folder;
    }
    return std::nullopt;
}

// Account and calendar.

QVariant LibraryController::currentUser() const {
    // A signed-out user gives an empty QVariant. The map carries only the fields the user has.
    if (!m_container || !m_container->auth()->state().isSignedIn())
        return {};
    const AuthUser& user = m_container->auth()->state().user();
    QVariantMap map;
    if (user.name)
        map.insert(QStringLiteral("name"), *user.name);
    if (user.email)
        map.insert(QStringLiteral("email"), *user.email);
    if (user.avatarURL)
        map.insert(QStringLiteral("avatarURL"), *user.avatarURL);
    return map;
}

void LibraryController::signOut() {
    if (!m_container || leaveEditsShown())
        return;
    // With unsaved edits, sign-out waits for the alert; saving or discarding then calls
    // startSignOut.
    if (m_unsavedEdits && m_unsavedEdits->any()) {
        m_signOutAfterEdits = true;
        emit alertsChanged();
        return;
    }
    startSignOut();
}

void LibraryController::startSignOut() {
    if (!m_container)
        return;
    // The store is held weakly, and the task checks it before signing out.
    QPointer<AuthStore> auth = m_container->auth();
    startDetached<void>(
        [auth]() -> QCoro::Task<void> {
            if (!auth)
                co_return;
            QCoro::Task<void> task = auth->signOut();
            co_await task;
        },
        QStringLiteral("Uscita dall'account"));
}

void LibraryController::connectCalendar() {
    // Whether access was granted is not used here; a failure is only logged.
    startDetached(m_hooks.enableCalendar, QStringLiteral("Collegamento del calendario"));
}

} // namespace nolari
