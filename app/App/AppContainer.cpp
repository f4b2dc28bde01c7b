/*
 * Builds the application's services in a fixed start-up order and publishes the settings,
 * templates, folders and calls that the windows bind to. Every library operation goes through
 * changeLibrary() or readLibrary(). These turn a missing library or a thrown error into opError or
 * an empty result, after which the affected lists are read again. Hold objects count pending saves
 * and open recording windows. Each release of a hold, like the end of a recording, can let a
 * sign-out that AuthStore is holding go through on a later turn of the event loop.
 */
#include "app/App/AppContainer.h"

#include "app/App/Defaults.h"
#include "app/App/LibraryModels.h"
#include "app/App/RegenerateError.h"
#include "app/Auth/StubAuthProvider.h"
#include "app/Design/DateText.h"
#include "core/Calendar/CalendarProvider.h"
#include "core/Persistence/CallRepository.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"

#include <QCoro/QCoroCore>
#include <QJSEngine>
#include <QTimer>
#include <algorithm>

namespace nolari {

namespace {

// Settings keys.
const QString kApiMode = QStringLiteral("nolari.apiMode");
const QString kKeyterms = QStringLiteral("nolari.keyterms");
const QString kDefaultTemplate = QStringLiteral("nolari.defaultTemplate");
const QString kProactiveCoach = QStringLiteral("nolari.proactiveCoach");
const QString kRealtimeNotes = QStringLiteral("nolari.realtimeNotes");
const QString kEchoCancellation = QStringLiteral("nolari.echoCancellation");
// Set once the title migration has run, so later starts skip it, including when some renames
// failed.
const QString kDidMigrateAutoTitles = QStringLiteral("nolari.didMigrateAutoTitles");

// Failure prefixes of the library operations.
const QString kCreateFolderFailed = QStringLiteral("Creazione cartella non riuscita: ");
const QString kRenameFolderFailed = QStringLiteral("Rinomina cartella non riuscita: ");
const QString kDeleteFolderFailed = QStringLiteral("Eliminazione cartella non riuscita: ");
const QString kMoveCallFailed = QStringLiteral("Spostamento call non riuscito: ");
const QString kRenameCallFailed = QStringLiteral("Rinomina call non riuscita: ");
const QString kDeleteCallFailed = QStringLiteral("Eliminazione call non riuscita: ");
const QString kCreateTemplateFailed = QStringLiteral("Creazione template non riuscita: ");
const QString kUpdateTemplateFailed = QStringLiteral("Modifica template non riuscita: ");
const QString kDeleteTemplateFailed = QStringLiteral("Eliminazione template non riuscita: ");

// A QPointer becomes null by itself when the container is destroyed, so shared() never returns a
// dangling pointer.
QPointer<AppContainer>& sharedContainer() {
    static QPointer<AppContainer> container;
    return container;
}

// An automatic title of the earlier English form: "Call 3 Mar at 2:05 PM".
bool isOldAutomaticTitle(const QString& title) {
    // "Call 3 Mar at 2:05 PM" matches. The new form "Call del …" starts with "Call " but has no "
    // at " and no AM/PM, so titles the migration produced never match again.
    return title.startsWith(QLatin1String("Call ")) && title.contains(QLatin1String(" at ")) &&
           (title.contains(QLatin1String(" AM")) || title.contains(QLatin1String(" PM")));
}

} // namespace

// Without a library this does nothing and sets no opError. Any exception is caught, and opError
// becomes the prefix followed by textAfterColon() of currentErrorText().
template <class F> void AppContainer::changeLibrary(const QString& failurePrefix, F&& change) {
    if (!m_repo)
        return;
    try {
        change(*m_repo);
    } catch (...) {
        setOpError(failurePrefix + textAfterColon(currentErrorText()));
    }
}

// Gives a value-initialised T both without a library and on any exception, so a failed read looks
// the same as an empty result.
template <class T, class F> T AppContainer::readLibrary(F&& read) const {
    if (!m_repo)
        return T();
    try {
        return read(*m_repo);
    } catch (...) {
        return T();
    }
}

// ApiMode

QString AppContainer::apiModeText(ApiMode mode) {
    return mode == ApiMode::OwnKeys ? QStringLiteral("ownKeys") : QStringLiteral("proxy");
}

AppContainer::ApiMode AppContainer::apiModeFromText(const QString& text) {
    // A missing or empty setting reads as Proxy, so a first start is in proxy mode.
    return text == QLatin1String("ownKeys") ? ApiMode::OwnKeys : ApiMode::Proxy;
}

// Start-up

AppContainer::AppContainer(ContainerDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_network(m_deps.network) {
    // The constructor dereferences defaults without a check, so ContainerDeps must carry one.
    const Defaults& defaults = *m_deps.defaults;

    // 1. Published defaults.
    m_calls = makeCallListModel(this);
    m_templates = makeTemplateListModel(this);
    // The built-ins are installed before the library is touched, so templates() is never empty
    // even when the library does not open.
    m_templates->assign(NoteTemplate::allCases());
    m_folders = makeFolderListModel(this);
    m_upcomingMeetings = makeMeetingListModel(this);
    m_scope = LibraryScope::unfiled();
    m_defaultTemplate = NoteTemplate::general();

    // 2. Secrets.
    m_secrets = m_deps.secrets;

    // 3. The library on disk, with what an earlier run could not save.
    openLibrary();
    // Runs after openLibrary() because the recovered calls are written into that library.
    recoverInterruptedCalls();

    // 4-5. The mode, and whether keys are usable judged by the stored mode (where the build can
    // use the proxy at all).
    m_apiMode = apiModeFromText(defaults.text(kApiMode).value_or(QString()));
    // When the start does not read keys (proxy mode with an access token), hasKeys is true and the
    // keychain is not asked. Otherwise both keys must be stored: "ownKeys" with only the Deepgram
    // key gives false.
    m_hasKeys =
        !readsKeysAtStart(m_deps) || (keyStored(SecretKey::deepgram) && keyStored(SecretKey::anthropic));

    // 6. Settings, installed without writing them back. The default template is resolved among
    // the built-ins only; the first template load below resolves it among all templates.
    m_keyterms = defaults.textList(kKeyterms).value_or(QStringList());
    // A stored id of a custom template is not found among the built-ins and falls back to general;
    // refreshTemplates() below resolves it properly.
    m_defaultTemplate = NoteTemplate::fromRawValue(defaults.text(kDefaultTemplate).value_or(QString()))
                            .value_or(NoteTemplate::general());
    // Missing flags read as off.
    m_proactiveCoach = defaults.flag(kProactiveCoach).value_or(false);
    m_realtimeNotes = defaults.flag(kRealtimeNotes).value_or(false);
    m_echoCancellation = defaults.flag(kEchoCancellation).value_or(false);

    // 7. Calendar.
    m_calendar = m_deps.makeCalendar();
    // Reads the settings only after m_calendar exists.
    readCalendarSettings();

    // 8. Account.
    std::shared_ptr<AuthProvider> provider = m_deps.makeAuthProvider ? m_deps.makeAuthProvider() : nullptr;
    // A missing factory, or one that returns null, falls back to StubAuthProvider.
    if (!provider)
        provider = std::make_shared<StubAuthProvider>(m_deps.defaults);
    m_auth = new AuthStore(std::move(provider), this);
    // AuthStore is a child of this container, so the captured `this` outlives every call of the
    // hold.
    m_auth->setSignOutHold([this] { return keepsEndedSignIn(); });

    // 9. Sync.
    m_sync =
        new SyncStore(m_repo, m_secrets, m_deps.makeSyncBackend ? m_deps.makeSyncBackend() : nullptr, this);

    // 10-13. Title migration, first loads.
    migrateAutoTitles();
    // The migration runs before the first loads so that the list already shows the new titles.
    // refreshTemplates() also settles the default template among the custom ones.
    reloadFolders();
    refreshTemplates();
    refreshCalls(QString());

    // 14. After each sync run: the calls of the current scope and the folders again.
    m_sync->onSynced = [self = QPointer<AppContainer>(this)] {
        // The callback may fire after the container is gone; the QPointer then reads null.
        if (!self)
            return;
        // Goes through the registered reloader, so a search the library window shows is read again
        // rather than replaced.
        self->reloadCalls();
        self->reloadFolders();
    };

    // 15.
    sharedContainer() = this;

    // 16. The restore of the stored sign-in runs after the constructor has returned: where the
    // start says (the application: once its window has drawn the loading screen), else at the
    // next turn of the event loop.
    auto restore = [self = QPointer<AppContainer>(this)] {
        // The empty continuation with the container as context lets the restore task run to its
        // end; its result is not used here.
        if (self)
            QCoro::connect(self->m_auth->restore(), self.data(), [] {});
    };
    if (m_deps.afterStart)
        m_deps.afterStart(std::move(restore));
    else
        QTimer::singleShot(0, this, std::move(restore));
}

AppContainer::~AppContainer() = default;

bool AppContainer::readsKeysAtStart(const ContainerDeps& deps) {
    const std::optional<QString> mode = deps.defaults ? deps.defaults->text(kApiMode) : std::nullopt;
    // Example: no defaults gives an empty mode, which is Proxy. With an access token the result is
    // false, and without one it is true.
    return !(apiModeFromText(mode.value_or(QString())) == ApiMode::Proxy && deps.accessToken);
}

AppContainer* AppContainer::shared() {
    return sharedContainer().data();
}

AppContainer* AppContainer::create(QQmlEngine*, QJSEngine*) {
    AppContainer* container = shared();
    // Without CppOwnership the QML engine could delete a singleton it did not create. Before the
    // container exists this returns null.
    if (container)
        QJSEngine::setObjectOwnership(container, QJSEngine::CppOwnership);
    return container;
}

void AppContainer::migrateAutoTitles() {
    Defaults& defaults = *m_deps.defaults;
    if (defaults.flag(kDidMigrateAutoTitles).value_or(false))
        return;
    // A failed read renames nothing; a failed rename does not stop the others.
    const QList<Call> calls = readLibrary<QList<Call>>([](CallRepository& repo) { return repo.allCalls(); });
    for (const Call& call : calls) {
        if (!isOldAutomaticTitle(call.title))
            continue;
        try {
            m_repo->renameCall(call.id, QStringLiteral("Call del ") + nolariShort(call.startedAt));
        } catch (...) {
            logLine(QStringLiteral("[Nolari] rinomina del titolo automatico non riuscita"));
        }
    }
    // Written after the loop whatever the renames did, so a failed rename is not retried on a
    // later start.
    defaults.setFlag(kDidMigrateAutoTitles, true);
}

// Published setters: each assignment notifies, settings are written at once.

void AppContainer::setHasKeys(bool hasKeys) {
    // Notifies even when the value is unchanged, like every published setter here.
    m_hasKeys = hasKeys;
    emit hasKeysChanged();
}

void AppContainer::setRecordingActive(bool active) {
    m_recordingActive = active;
    emit recordingActiveChanged();
    // The end of a recording may be the last thing holding an ended sign-in.
    releaseEndedSignInLater();
}

void AppContainer::setOpError(std::optional<QString> error) {
    m_opError = std::move(error);
    emit opErrorChanged();
}

void AppContainer::setCalls(const QList<Call>& calls) {
    m_calls->assign(calls);
    emit callsChanged();
}

void AppContainer::setKeyterms(const QStringList& keyterms) {
    m_keyterms = keyterms;
    emit keytermsChanged();
    // The setting is written after the notification, on every assignment.
    m_deps.defaults->setTextList(kKeyterms, keyterms);
}

void AppContainer::setDefaultTemplate(const NoteTemplate& noteTemplate) {
    m_defaultTemplate = noteTemplate;
    emit defaultTemplateChanged();
    m_deps.defaults->setText(kDefaultTemplate, noteTemplate.id);
}

void AppContainer::setDefaultTemplateById(const QString& id) {
    // Only the templates currently listed are searched; an unknown id changes nothing.
    const QList<NoteTemplate>& all = templates();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const NoteTemplate& t) { return t.id == id; });
    if (found != all.end())
        setDefaultTemplate(*found);
}

void AppContainer::setTemplates(const QList<NoteTemplate>& templates) {
    m_templates->assign(templates);
    emit templatesChanged();
}

void AppContainer::setProactiveCoach(bool on) {
    m_proactiveCoach = on;
    emit proactiveCoachChanged();
    m_deps.defaults->setFlag(kProactiveCoach, on);
}

void AppContainer::setRealtimeNotes(bool on) {
    m_realtimeNotes = on;
    emit realtimeNotesChanged();
    m_deps.defaults->setFlag(kRealtimeNotes, on);
}

void AppContainer::setEchoCancellation(bool on) {
    m_echoCancellation = on;
    emit echoCancellationChanged();
    m_deps.defaults->setFlag(kEchoCancellation, on);
}

void AppContainer::setNewCallRequested(bool requested) {
    m_newCallRequested = requested;
    emit newCallRequestedChanged();
}

void AppContainer::setFolders(const QList<Folder>& folders) {
    m_folders->assign(folders);
    emit foldersChanged();
}

void AppContainer::setScope(const LibraryScope& scope) {
    m_scope = scope;
    emit scopeChanged();
    // Any shown search is dropped: the calls are read for the new scope with an empty query.
    refreshCalls(QString());
}

void AppContainer::setApiMode(ApiMode mode) {
    m_apiMode = mode;
    emit apiModeChanged();
    m_deps.defaults->setText(kApiMode, apiModeText(mode));
    // The mode decides which keys matter, so hasKeys is recomputed.
    refreshHasKeys();
}

// Templates

void AppContainer::refreshTemplates() {
    const QList<NoteTemplate> custom =
        readLibrary<QList<NoteTemplate>>([](CallRepository& repo) { return repo.customTemplates(); });
    // If the custom templates cannot be read, only the built-ins are listed.
    setTemplates(NoteTemplate::allCases() + custom);

    const std::optional<QString> stored = m_deps.defaults->text(kDefaultTemplate);
    NoteTemplate candidate = NoteTemplate::general();
    if (stored) {
        for (const NoteTemplate& t : templates()) {
            if (t.id == *stored) {
                candidate = t;
                break;
            }
        }
    }
    // Example: a stored id whose custom template was deleted leaves `general` as the candidate.
    // The comparison stops an unchanged default from being notified and rewritten.
    if (!(candidate == m_defaultTemplate))
        setDefaultTemplate(candidate);
}

// Library operations

void AppContainer::refreshCalls(const QString& search) {
    // A search of only spaces or newlines lists the scope.
    const QString query = text::trimWhitespaceAndNewlines(search);
    setCalls(readLibrary<QList<Call>>([&](CallRepository& repo) {
        // A search runs across the whole library; the scope is not applied.
        if (!query.isEmpty())
            return repo.searchCalls(query);
        switch (m_scope.kind()) {
        case LibraryScope::Kind::Folder:
            return repo.calls(std::optional<QUuid>(m_scope.folderId()));
        case LibraryScope::Kind::Person:
            return repo.calls(m_scope.personName());
        case LibraryScope::Kind::Unfiled:
            // An empty folder id asks for the calls in no folder.
            return repo.calls(std::optional<QUuid>());
        case LibraryScope::Kind::All:
            break;
        }
        return repo.allCalls();
    }));
}

void AppContainer::showSearchResults(const QList<Call>& calls) {
    // Replaces the list without reading the scope or the library.
    setCalls(calls);
}

void AppContainer::setCallsReloader(QObject* owner, std::function<void()> reload) {
    // The owner is held by a QPointer: once it is destroyed, reloadCalls() falls back to the
    // scope's calls.
    m_callsReloaderOwner = owner;
    m_callsReloader = std::move(reload);
}

void AppContainer::reloadCalls() {
    if (m_callsReloaderOwner && m_callsReloader)
        m_callsReloader();
    else
        refreshCalls(QString());
}

void AppContainer::reloadFolders() {
    const QList<Folder> folders =
        readLibrary<QList<Folder>>([](CallRepository& repo) { return repo.folders(); });
    setFolders(folders);
}

void AppContainer::createFolder(const QString& name) {
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    // A blank name is ignored silently, with no opError.
    if (trimmed.isEmpty())
        return;
    changeLibrary(kCreateFolderFailed, [&](CallRepository& repo) { repo.createFolder(trimmed); });
    // The folders are read again even after a failed change.
    reloadFolders();
}

void AppContainer::renameFolder(const QUuid& id, const QString& name) {
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        return;
    changeLibrary(kRenameFolderFailed, [&](CallRepository& repo) { repo.renameFolder(id, trimmed); });
    reloadFolders();
}

void AppContainer::deleteFolder(const QUuid& id) {
    changeLibrary(kDeleteFolderFailed, [&](CallRepository& repo) { repo.deleteFolder(id); });
    reloadFolders();
    // When the deleted folder is the listed one, the scope becomes unfiled and setScope() reloads
    // the calls. Otherwise the list is reloaded in place.
    if (m_scope.kind() == LibraryScope::Kind::Folder && m_scope.folderId() == id)
        setScope(LibraryScope::unfiled());
    else
        reloadCalls();
}

void AppContainer::moveCall(const QUuid& id, const QUuid& folderId) {
    // A null QUuid becomes nullopt, which takes the call out of every folder.
    moveCall(id, folderId.isNull() ? std::nullopt : std::optional<QUuid>(folderId));
}

void AppContainer::moveCall(const QUuid& id, const std::optional<QUuid>& folderId) {
    changeLibrary(kMoveCallFailed, [&](CallRepository& repo) { repo.setCallFolder(id, folderId); });
    reloadCalls();
}

void AppContainer::rename(const QUuid& id, const QString& title) {
    const QString trimmed = text::trimWhitespaceAndNewlines(title);
    if (trimmed.isEmpty())
        return;
    changeLibrary(kRenameCallFailed, [&](CallRepository& repo) { repo.renameCall(id, trimmed); });
    reloadCalls();
}

void AppContainer::deleteCall(const QUuid& id) {
    changeLibrary(kDeleteCallFailed, [&](CallRepository& repo) { repo.deleteCall(id); });
    reloadCalls();
    if (m_scope.kind() != LibraryScope::Kind::Person)
        return;
    // If reading the people fails, the list is empty, and the scope falls back to unfiled as if
    // the person had no calls left.
    const QList<PersonCount> people =
        readLibrary<QList<PersonCount>>([](CallRepository& repo) { return repo.people(); });
    const QString name = m_scope.personName();
    if (std::none_of(people.begin(), people.end(), [&](const PersonCount& p) { return p.name == name; })) {
        // The person whose calls are listed has none left: the calls in no folder are listed
        // instead, read as the list is after a change (a search shown stays).
        m_scope = LibraryScope::unfiled();
        emit scopeChanged();
        reloadCalls();
    }
}

std::optional<LoadedCall> AppContainer::loadDetail(const QUuid& id) const {
    return readLibrary<std::optional<LoadedCall>>([&](CallRepository& repo) { return repo.loadCall(id); });
}

void AppContainer::saveEnhancedNote(const QUuid& callID, const QString& text) {
    // Unlike the other operations this raises; the caller handles the failure instead of opError.
    if (!m_repo)
        throw RegenerateError::repoUnavailable();
    if (!m_repo->setEnhancedNoteIfLive(callID, text))
        throw RegenerateError::notFound();
}

void AppContainer::createTemplate(const QString& name, const QString& addendum) {
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        return;
    changeLibrary(kCreateTemplateFailed, [&](CallRepository& repo) {
        // The addendum is trimmed but may be empty.
        repo.createTemplate(trimmed, text::trimWhitespaceAndNewlines(addendum));
    });
    refreshTemplates();
}

void AppContainer::updateTemplate(const QString& id, const QString& name, const QString& addendum) {
    const QString trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        return;
    changeLibrary(kUpdateTemplateFailed, [&](CallRepository& repo) {
        repo.updateTemplate(id, trimmed, text::trimWhitespaceAndNewlines(addendum));
    });
    refreshTemplates();
}

void AppContainer::deleteTemplate(const QString& id) {
    changeLibrary(kDeleteTemplateFailed, [&](CallRepository& repo) { repo.deleteTemplate(id); });
    // Deleting the default template makes refreshTemplates() fall back to general and store its
    // id.
    refreshTemplates();
}

// Quitting

AppContainer::Hold& AppContainer::Hold::operator=(Hold&& other) noexcept {
    // The self-move guard keeps a hold from ending its own count. The current hold is released
    // first, so its counter goes down before the new one takes its place.
    if (this != &other) {
        release();
        m_container = std::exchange(other.m_container, nullptr);
        // The source's container is already null, so its destructor ends nothing.
        m_end = other.m_end;
    }
    return *this;
}

void AppContainer::Hold::release() {
    // Exchanging before the call makes a second release() do nothing. A container that is gone
    // leaves the QPointer null, and the end is skipped.
    if (AppContainer* container = std::exchange(m_container, nullptr).data())
        (container->*m_end)();
}

AppContainer::SaveToken AppContainer::beginSave() {
    ++m_pendingSaves;
    emit pendingSavesChanged();
    // Each beginSave() is matched by exactly one endSave(), which runs when the token is released
    // or destroyed.
    return Hold(this, &AppContainer::endSave);
}

void AppContainer::endSave() {
    // The zero guard keeps the count from going below zero.
    if (m_pendingSaves == 0)
        return;
    --m_pendingSaves;
    emit pendingSavesChanged();
    releaseEndedSignInLater();
}

// An ended sign-in kept for the recording

AppContainer::Hold AppContainer::holdRecordingWindow() {
    // The open recording windows are not published and notify nothing; they only weigh in
    // keepsEndedSignIn().
    ++m_recordingWindows;
    return Hold(this, &AppContainer::endRecordingWindow);
}

void AppContainer::endRecordingWindow() {
    if (m_recordingWindows == 0)
        return;
    --m_recordingWindows;
    releaseEndedSignInLater();
}

bool AppContainer::keepsEndedSignIn() const {
    // This is wider than quitNeedsConfirmation(): an open recording window also keeps the sign-in.
    return m_recordingActive || m_pendingSaves > 0 || m_recordingWindows > 0;
}

void AppContainer::releaseEndedSignInLater() {
    // Does nothing before AuthStore exists, while anything still keeps the sign-in, or when no
    // sign-out is pending.
    if (!m_auth || keepsEndedSignIn() || !m_auth->signOutPending())
        return;
    // Queued, so the sign-out happens after the caller, such as a closing window, has finished
    // unwinding.
    QMetaObject::invokeMethod(m_auth, &AuthStore::releaseHeldSignOut, Qt::QueuedConnection);
}

} // namespace nolari
