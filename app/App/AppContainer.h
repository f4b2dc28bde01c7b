#pragma once

#include "app/App/AuthStore.h"
#include "app/App/ContainerDeps.h"
#include "app/App/LibraryScope.h"
#include "app/App/Result.h"
#include "app/Sync/SyncStore.h"
#include "core/Backends/AnthropicClientConfig.h"
#include "core/Calendar/MeetingEvent.h"
#include "core/Email/EmailDraft.h"
#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/ValueListModel.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Persistence/CallStore.h"
#include "core/Secrets/SecretKey.h"
#include "core/Transcription/DeepgramClientConfig.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QJSEngine;
class QNetworkAccessManager;
class QQmlEngine;

namespace nolari {

class AudioPipeline;
class CalendarProvider;
class CallChat;
class CallCoach;
class CallRepository;
class SearchIndexFill;
class CallSession;
class Defaults;
class EnhancementBackend;
class SecretsStore;

// The object graph of one recording: a fresh identifier of its own (not the call's), the session
// and the capture feeding the session's transcription. Shared, so that a stop under way keeps
// them alive after the window that started them has closed.
struct ActiveCall {
    QUuid id;
    std::shared_ptr<CallSession> session;
    std::shared_ptr<AudioPipeline> pipeline;
};

// The composition root and the one application-wide observable object. It builds every long-
// lived service at start-up in a fixed order, keeps the persisted settings and the library state
// the windows show, chooses between the user's own keys and the proxy, builds the object graph
// of a recording and the AI assistants on request, and performs the library, folder and template
// operations. Main thread only.
//
// Published members notify on every assignment, also when the value does not change. Settings
// read at start-up are installed without writing them back; every later assignment writes the
// setting at once.
//
// QML reaches the container built by the application through the singleton AppContainer.
//
// Beside AppContainer.cpp, a part of the members each: AppContainerBackends.cpp (keys and back
// end, factories, the AI requests on a stored call), AppContainerLibraryFile.cpp (the library's
// file, the calls recovered at the start, the search index fill) and
// app/Calendar/AppContainerCalendar.cpp (calendar).
class AppContainer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool hasKeys READ hasKeys NOTIFY hasKeysChanged)
    Q_PROPERTY(
        bool recordingActive READ recordingActive WRITE setRecordingActive NOTIFY recordingActiveChanged)
    Q_PROPERTY(QString opError READ opErrorText NOTIFY opErrorChanged)
    Q_PROPERTY(QAbstractListModel* calls READ callsModel NOTIFY callsChanged)
    Q_PROPERTY(QStringList keyterms READ keyterms WRITE setKeyterms NOTIFY keytermsChanged)
    Q_PROPERTY(QString defaultTemplateId READ defaultTemplateId WRITE setDefaultTemplateById NOTIFY
                   defaultTemplateChanged)
    Q_PROPERTY(QAbstractListModel* templates READ templatesModel NOTIFY templatesChanged)
    Q_PROPERTY(bool proactiveCoach READ proactiveCoach WRITE setProactiveCoach NOTIFY proactiveCoachChanged)
    Q_PROPERTY(bool realtimeNotes READ realtimeNotes WRITE setRealtimeNotes NOTIFY realtimeNotesChanged)
    Q_PROPERTY(
        bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY echoCancellationChanged)
    Q_PROPERTY(
        bool newCallRequested READ newCallRequested WRITE setNewCallRequested NOTIFY newCallRequestedChanged)
    Q_PROPERTY(QAbstractListModel* folders READ foldersModel NOTIFY foldersChanged)
    Q_PROPERTY(nolari::LibraryScope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QAbstractListModel* upcomingMeetings READ upcomingMeetingsModel NOTIFY upcomingMeetingsChanged)
    Q_PROPERTY(
        bool calendarEnabled READ calendarEnabled WRITE setCalendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(QStringList selectedCalendarIDs READ selectedCalendarIDList WRITE setSelectedCalendarIDList
                   NOTIFY selectedCalendarIDsChanged)
    Q_PROPERTY(ApiMode apiMode READ apiMode WRITE setApiMode NOTIFY apiModeChanged)

    Q_PROPERTY(QString startupError READ startupErrorText CONSTANT)
    Q_PROPERTY(nolari::AuthStore* auth READ auth CONSTANT)
    Q_PROPERTY(nolari::SyncStore* sync READ sync CONSTANT)
    Q_PROPERTY(int pendingSaves READ pendingSaves NOTIFY pendingSavesChanged)
    Q_PROPERTY(int recoveredCalls READ recoveredCalls NOTIFY recoveredCallsChanged)
    Q_PROPERTY(bool searchIndexBuilding READ searchIndexBuilding NOTIFY searchIndexChanged)
    Q_PROPERTY(double searchIndexProgress READ searchIndexProgress NOTIFY searchIndexChanged)

public:
    // The user's own Deepgram and Anthropic keys ("ownKeys"), or the proxy authorised by the
    // account ("proxy").
    enum class ApiMode { OwnKeys, Proxy };
    Q_ENUM(ApiMode)
    static QString apiModeText(ApiMode mode);
    // Only exactly "ownKeys" is OwnKeys; any other text is Proxy.
    static ApiMode apiModeFromText(const QString& text);
    // Whether the start asks the secrets store for the API keys: unless the stored mode is the
    // proxy and the build can use it.
    static bool readsKeysAtStart(const ContainerDeps& deps);

    // The model of every request the container's AI backends send.
    static constexpr const char* model = "claude-sonnet-5";

    // Builds everything in the start-up order and never fails: a library that cannot be opened
    // leaves repo() null and startupError() set. Ends by pointing shared() here and posting the
    // restore of the stored sign-in.
    explicit AppContainer(ContainerDeps deps, QObject* parent = nullptr);
    ~AppContainer() override;

    // The live container once its start-up has ended; null before and after.
    static AppContainer* shared();
    // The QML singleton: the container the application built (C++ keeps ownership).
    static AppContainer* create(QQmlEngine*, QJSEngine*);

    // Services.
    const std::shared_ptr<SecretsStore>& secrets() const { return m_secrets; }
    const std::shared_ptr<CallRepository>& repo() const { return m_repo; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    QString startupErrorText() const { return m_startupError.value_or(QString()); }
    AuthStore* auth() const { return m_auth; }
    SyncStore* sync() const { return m_sync; }
    const std::shared_ptr<CalendarProvider>& calendar() const { return m_calendar; }
    const std::shared_ptr<QNetworkAccessManager>& network() const { return m_network; }

    // Published state.
    bool hasKeys() const { return m_hasKeys; }
    bool recordingActive() const { return m_recordingActive; }
    void setRecordingActive(bool active);
    const std::optional<QString>& opError() const { return m_opError; }
    QString opErrorText() const { return m_opError.value_or(QString()); }
    void setOpError(std::optional<QString> error);
    // The library window clears the failure once it has shown it.
    Q_INVOKABLE void clearOpError() { setOpError(std::nullopt); }
    const QList<Call>& calls() const { return m_calls->values(); }
    QAbstractListModel* callsModel() const { return m_calls; }
    const QStringList& keyterms() const { return m_keyterms; }
    void setKeyterms(const QStringList& keyterms);
    const NoteTemplate& defaultTemplate() const { return m_defaultTemplate; }
    void setDefaultTemplate(const NoteTemplate& noteTemplate);
    QString defaultTemplateId() const { return m_defaultTemplate.id; }
    // The template of `templates` with that id; an unknown id changes nothing.
    void setDefaultTemplateById(const QString& id);
    const QList<NoteTemplate>& templates() const { return m_templates->values(); }
    QAbstractListModel* templatesModel() const { return m_templates; }
    bool proactiveCoach() const { return m_proactiveCoach; }
    void setProactiveCoach(bool on);
    bool realtimeNotes() const { return m_realtimeNotes; }
    void setRealtimeNotes(bool on);
    bool echoCancellation() const { return m_echoCancellation; }
    void setEchoCancellation(bool on);
    bool newCallRequested() const { return m_newCallRequested; }
    void setNewCallRequested(bool requested);
    const QList<Folder>& folders() const { return m_folders->values(); }
    QAbstractListModel* foldersModel() const { return m_folders; }
    const LibraryScope& scope() const { return m_scope; }
    // Stores the scope, then reloads the calls with an empty search, also when it is unchanged.
    void setScope(const LibraryScope& scope);
    Q_INVOKABLE nolari::LibraryScope folderScope(const QUuid& id) const { return LibraryScope::folder(id); }
    Q_INVOKABLE nolari::LibraryScope personScope(const QString& name) const {
        return LibraryScope::person(name);
    }
    Q_INVOKABLE nolari::LibraryScope unfiledScope() const { return LibraryScope::unfiled(); }
    Q_INVOKABLE nolari::LibraryScope allScope() const { return LibraryScope::all(); }
    const QList<MeetingEvent>& upcomingMeetings() const { return m_upcomingMeetings->values(); }
    QAbstractListModel* upcomingMeetingsModel() const { return m_upcomingMeetings; }
    void setUpcomingMeetings(const QList<MeetingEvent>& meetings);
    bool calendarEnabled() const { return m_calendarEnabled; }
    void setCalendarEnabled(bool enabled);
    const QSet<QString>& selectedCalendarIDs() const { return m_selectedCalendarIDs; }
    // Stores the selection, then queues a refreshMeetings() that starts after this call returns.
    void setSelectedCalendarIDs(const QSet<QString>& ids);
    // The set as a sorted list, for QML.
    QStringList selectedCalendarIDList() const;
    void setSelectedCalendarIDList(const QStringList& ids);
    ApiMode apiMode() const { return m_apiMode; }
    // Stores the mode, then refreshHasKeys().
    void setApiMode(ApiMode mode);

    // Keys and back end.

    // Recomputes hasKeys from the effective mode and the keychain; always notifies.
    Q_INVOKABLE void refreshHasKeys();
    // A non-empty "nolari.proxyBaseURL" parsed as written (nothing when it does not parse),
    // else the relay of the endpoints (the build's own). Read afresh on every call.
    std::optional<QUrl> proxyBaseUrl() const;
    // Whether the proxy can be used at all: it is authorised by the hosted account's token, which
    // a build without a hosted service never has.
    bool proxyAvailable() const;
    // Proxy only when the mode is proxy, the proxy is available and its base URL parses.
    ApiMode effectiveApiMode() const;
    // The Messages API configuration of the effective mode; nothing in own-keys mode without
    // the Anthropic key.
    std::optional<AnthropicClientConfig> anthropicConfig() const;
    // The same for the live transcription with the Deepgram key.
    std::optional<DeepgramClientConfig> deepgramConfig() const;

    // Factories: new objects on every call, none kept here.

    // Nothing without the library, a Deepgram configuration or an Anthropic configuration. The
    // template defaults to defaultTemplate().
    std::optional<ActiveCall> makeActiveCall(const std::optional<NoteTemplate>& noteTemplate,
                                             const QStringList& attendees);
    // Nothing without an Anthropic configuration.
    std::unique_ptr<CallCoach> makeCoach();
    std::shared_ptr<EnhancementBackend> makeEnhancement();
    std::unique_ptr<CallChat> makeChat();

    // Templates: the built-ins then the custom ones; the default re-resolved among them, its id
    // stored again when that changes it.
    void refreshTemplates();

    // Library operations. None raises except saveEnhancedNote(); a failing change sets opError
    // to its Italian prefix and the error's text and the affected lists are reloaded all the
    // same; blank names and titles are ignored.
    Q_INVOKABLE void refreshCalls(const QString& search);
    // The library's file, for a reader with a connection of its own (the library window's search
    // as the user types); empty without library.
    QString libraryPath() const;
    // Publishes the calls such a reader found for a search as the list (the scope is not read).
    void showSearchResults(const QList<Call>& calls);
    // How the list is read again after a call was moved, renamed or deleted, a folder deleted
    // (its list not shown) or a sync run ended: by `reload` while `owner` lives (the library
    // window, which reads its search again where one is shown), else the scope's calls.
    void setCallsReloader(QObject* owner, std::function<void()> reload);
    Q_INVOKABLE void createFolder(const QString& name);
    Q_INVOKABLE void renameFolder(const QUuid& id, const QString& name);
    Q_INVOKABLE void deleteFolder(const QUuid& id);
    // A null folder id takes the call out of every folder.
    Q_INVOKABLE void moveCall(const QUuid& id, const QUuid& folderId);
    void moveCall(const QUuid& id, const std::optional<QUuid>& folderId);
    Q_INVOKABLE void rename(const QUuid& id, const QString& title);
    Q_INVOKABLE void deleteCall(const QUuid& id);
    // The call with its note and segments; nothing without library, for a missing or deleted
    // call, or when the read fails.
    std::optional<LoadedCall> loadDetail(const QUuid& id) const;
    // Stores edited notes. Raises RegenerateError (repoUnavailable without library, notFound
    // when the call is missing or deleted) or the store's error.
    void saveEnhancedNote(const QUuid& callID, const QString& text);
    // New notes from the stored rough notes and transcript with the general template, stored on
    // the call while it is still live; the notes text or the failure.
    QCoro::Task<Result<QString>> regenerate(QUuid callID);
    // A follow-up e-mail from the stored notes and transcript; nothing is stored.
    QCoro::Task<Result<EmailDraft>> generateEmail(QUuid callID);
    Q_INVOKABLE void createTemplate(const QString& name, const QString& addendum);
    Q_INVOKABLE void updateTemplate(const QString& id, const QString& name, const QString& addendum);
    Q_INVOKABLE void deleteTemplate(const QString& id);

    // Calendar (app/Calendar/AppContainerCalendar.cpp). Refreshes may overlap; the last to
    // finish writes upcomingMeetings.

    // The chosen calendars' meetings that have not ended, read 15 minutes back and 12 hours ahead,
    // at most four, earliest first; an empty list while the calendar is off or access is not
    // granted, also when that changed while the query was under way. A selection that names no
    // listed calendar is reset to all calendars first.
    QCoro::Task<void> refreshMeetings();
    // Asks the provider for access and stores the answer as calendarEnabled; refreshes when
    // granted, else empties the meetings. Gives the answer.
    QCoro::Task<bool> enableCalendar();
    // True for every calendar while the selection is empty (all calendars).
    Q_INVOKABLE bool isCalendarSelected(const QString& id) const;
    // Ticks or unticks a calendar; from the empty selection, every listed calendar counts as ticked.
    Q_INVOKABLE void toggleCalendar(const QString& id);
    // For QML: start refreshMeetings() or enableCalendar() without waiting for them.
    Q_INVOKABLE void startRefreshMeetings();
    Q_INVOKABLE void startEnableCalendar();

    // Something the container counts while it lasts: a pending save, an open recording window.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept
            : m_container(std::exchange(other.m_container, nullptr)), m_end(other.m_end) {}
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        // Ends it now (also done when the hold goes away).
        void release();

    private:
        friend class AppContainer;
        using End = void (AppContainer::*)();
        Hold(AppContainer* container, End end) : m_container(container), m_end(end) {}
        QPointer<AppContainer> m_container;
        End m_end = nullptr;
    };

    // Quitting. A recording saves its call after "Interrompi"; while such a save is pending the
    // quit is guarded as during the recording itself.
    using SaveToken = Hold;
    // Counts a pending save until the token is released.
    [[nodiscard]] SaveToken beginSave();
    int pendingSaves() const { return m_pendingSaves; }
    // Whether quitting now would lose a recording: one is running or its save is pending.
    Q_INVOKABLE bool quitNeedsConfirmation() const { return m_recordingActive || m_pendingSaves > 0; }

    // A sign-in the service ends (every session signed out from another computer, say) takes the
    // library off the window, and a recording window with it. While a recording window is open
    // (held from its start until it has gone), while a call records and while its save is
    // pending, the account stays signed in here (auth()->signOutPending()); it signs out once
    // none is left.
    [[nodiscard]] Hold holdRecordingWindow();

    // Calls that an earlier run left unsaved and this start-up brought back into the library
    // (recovery files imported, recordings cut short closed); 0 once the user has seen it.
    int recoveredCalls() const { return m_recoveredCalls; }
    // Recovery files this start-up found damaged (no call could be read from them), where they
    // lie now; named once, then set aside where the next start does not read them again.
    const QStringList& damagedRecoveryFiles() const { return m_damagedRecoveryFiles; }
    // Both of the above are seen: 0 and empty from now on.
    Q_INVOKABLE void dismissRecoveredCalls();
    // Where what could not be saved is kept for the next start ("<data>/Nolari/recovery"); empty
    // without a data folder.
    QString recoveryFolder() const;

    // The search index of a library that held rows when the index was created is filled in
    // after the window shows, off the main thread, `batchRows` rows per write (searches scan
    // meanwhile). Nothing when the index is complete or could not be created; once only.
    // `beforeBatch` (tests) runs on the fill's thread before each batch.
    void startSearchIndexFill(qint64 batchRows = 5000, std::function<void()> beforeBatch = {});
    // While that fill runs, and the share of the rows it has indexed (0 to 1).
    bool searchIndexBuilding() const;
    double searchIndexProgress() const;

signals:
    void hasKeysChanged();
    void recordingActiveChanged();
    void opErrorChanged();
    void callsChanged();
    void keytermsChanged();
    void defaultTemplateChanged();
    void templatesChanged();
    void proactiveCoachChanged();
    void realtimeNotesChanged();
    void echoCancellationChanged();
    void newCallRequestedChanged();
    void foldersChanged();
    void scopeChanged();
    void upcomingMeetingsChanged();
    void calendarEnabledChanged();
    void selectedCalendarIDsChanged();
    void apiModeChanged();
    void pendingSavesChanged();
    void recoveredCallsChanged();
    void searchIndexChanged();

private:
    // What an AI action on a stored call works with, taken before its request is sent.
    struct StoredCallAction {
        std::shared_ptr<CallRepository> repo;
        std::shared_ptr<QNetworkAccessManager> network;
        AnthropicClientConfig config;
        LoadedCall loaded;
    };
    // notReady without library or Anthropic configuration (the call is not read then), notFound
    // when the call cannot be loaded.
    std::variant<StoredCallAction, Failure> prepareStoredCallAction(const QUuid& callID) const;

    // A change of the library; its failure becomes opError with the prefix. Nothing without
    // library.
    template <class F> void changeLibrary(const QString& failurePrefix, F&& change);
    // A read of the library; empty without library or when it fails.
    template <class T, class F> T readLibrary(F&& read) const;

    void openLibrary();
    // Imports the recovery files of the data folder and closes the calls left without an end.
    void recoverInterruptedCalls();
    // Installs calendarEnabled and selectedCalendarIDs from the settings, without writing back.
    void readCalendarSettings();
    void migrateAutoTitles();
    void reloadFolders();
    // The list after a change of the library (setCallsReloader()).
    void reloadCalls();
    void setHasKeys(bool hasKeys);
    void setCalls(const QList<Call>& calls);
    void setFolders(const QList<Folder>& folders);
    void setTemplates(const QList<NoteTemplate>& templates);
    void endSave();
    void endRecordingWindow();
    // A recording window, a recording or a pending save keeps a sign-in the service ended.
    bool keepsEndedSignIn() const;
    // Lets the account sign out once nothing keeps it, after the caller has returned (the window
    // that went may still be unwinding).
    void releaseEndedSignInLater();
    bool keyStored(SecretKey key) const;
    // Gives the account's access token on each call, asked afresh through this container; none
    // once the container is gone.
    std::function<QCoro::Task<std::optional<QString>>()> tokenProvider() const;
    static QCoro::Task<std::optional<QString>> supabaseAccessToken(QPointer<AppContainer> container);

    const ContainerDeps m_deps;
    std::shared_ptr<SecretsStore> m_secrets;
    std::shared_ptr<CallRepository> m_repo;
    std::optional<QString> m_startupError;
    bool m_hasKeys = false;
    bool m_recordingActive = false;
    std::optional<QString> m_opError;
    ValueListModel<Call>* m_calls;
    QStringList m_keyterms;
    NoteTemplate m_defaultTemplate;
    ValueListModel<NoteTemplate>* m_templates;
    bool m_proactiveCoach = false;
    bool m_realtimeNotes = false;
    bool m_echoCancellation = false;
    bool m_newCallRequested = false;
    ValueListModel<Folder>* m_folders;
    LibraryScope m_scope;
    AuthStore* m_auth = nullptr;
    SyncStore* m_sync = nullptr;
    std::shared_ptr<CalendarProvider> m_calendar;
    ValueListModel<MeetingEvent>* m_upcomingMeetings;
    bool m_calendarEnabled = false;
    QSet<QString> m_selectedCalendarIDs;
    ApiMode m_apiMode = ApiMode::Proxy;
    std::shared_ptr<QNetworkAccessManager> m_network;
    // The application's data folder ("<data>/Nolari"); empty when there is none.
    QString m_dataFolder;
    int m_pendingSaves = 0;
    int m_recordingWindows = 0;
    int m_recoveredCalls = 0;
    QStringList m_damagedRecoveryFiles;
    // Stopped and joined when the container goes (a child of it).
    SearchIndexFill* m_searchIndexFill = nullptr;
    QPointer<QObject> m_callsReloaderOwner;
    std::function<void()> m_callsReloader;
};

} // namespace nolari
