/*
 * Drives the detail screen of one call: it loads the call's notes and transcript through
 * DetailServices, fills the segment list model, and derives the header buttons from the screen's
 * state. Each setter that changes something headerState() reads calls updateActions to rebuild the
 * button list, and trigger acts only on a button that list currently offers. Every note write goes
 * through writeNote, used by the tick boxes, save and the exit path. writeNote stores only while
 * the stored notes still match the shown ones, then reloads. Regeneration and e-mail drafting are
 * coroutines that check a QPointer after each await, because the screen may be gone by then.
 */
#include "Views/CallDetail/CallDetailViewModel.h"

#include "App/UnsavedEdits.h"
#include "Design/DateText.h"
#include "Design/Flash.h"
#include "Views/CallDetail/DetailText.h"
#include "Views/CallDetail/MailtoBuilder.h"
#include "Views/CallDetail/NoteExport.h"
#include "core/Models/Speaker.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Uuid.h"

namespace nolari {

using namespace detail;

namespace {

const QString saveFailedPrefix = QStringLiteral("Salvataggio note fallito: ");
// Shown when a save finds the stored notes changed since they were shown (a sync brought an
// edit from another device): the screen now shows them, the editor keeps the typed text, and a
// second "Salva" replaces them.
const QString notesChangedText = QStringLiteral(
    "Le note sono state modificate nel frattempo. Premi di nuovo \u201CSalva\u201D per sostituirle.");

// Keeps the chat alive until its answer has arrived, even when the screen is gone by then.
QCoro::Task<void> askKeepingChat(std::shared_ptr<CallChat> chat, QString question, QString notes,
                                 QString transcript) {
    // Every error, of any type, is logged and swallowed: ask() drops the returned task, so an
    // error has nowhere else to go.
    try {
        QCoro::Task<void> task = chat->ask(std::move(question), std::move(notes), std::move(transcript));
        co_await std::move(task);
    } catch (...) {
        logLine(QStringLiteral("[Nolari] chat question ended with an error: ") + currentErrorText());
    }
}

ValueListModel<TranscriptSegment>* makeSegmentsModel(QObject* parent) {
    using Model = ValueListModel<TranscriptSegment>;
    // The last lambda gives each row its key, the segment id as text.
    return new Model(
        {
            {"segmentId", [](const TranscriptSegment& s) { return QVariant(uuidText(s.id)); }},
            {"speakerLabel", [](const TranscriptSegment& s) { return QVariant(displayName(s.speaker)); }},
            {"isMe", [](const TranscriptSegment& s) { return QVariant(s.speaker == Speaker::me); }},
            {"text", [](const TranscriptSegment& s) { return QVariant(s.text); }},
        },
        [](const TranscriptSegment& s) { return uuidText(s.id); }, parent);
}

// The object name of a header button: "detail.copyNotes", "detail.save", ...
QString buttonName(Action action) {
    switch (action) {
    case Action::CopyNotes:
        return QStringLiteral("detail.copyNotes");
    case Action::Export:
        return QStringLiteral("detail.export");
    case Action::Share:
        return QStringLiteral("detail.share");
    case Action::Email:
        return QStringLiteral("detail.email");
    case Action::Edit:
        return QStringLiteral("detail.edit");
    case Action::Regenerate:
        return QStringLiteral("detail.regenerate");
    case Action::CancelEdit:
        return QStringLiteral("detail.cancelEdit");
    case Action::Save:
        return QStringLiteral("detail.save");
    case Action::CopyTranscript:
        return QStringLiteral("detail.copyTranscript");
    }
    // Reached only for a value outside the enum, which trigger's int cast can produce; such an
    // action gets an empty name.
    return {};
}

ValueListModel<HeaderAction>* makeActionsModel(QObject* parent) {
    using Model = ValueListModel<HeaderAction>;
    // Rows are keyed by button name, one per action; QML reads visible as "shown" and enabled as
    // "usable".
    return new Model(
        {
            {"action", [](const HeaderAction& a) { return QVariant(int(a.action)); }},
            {"kind", [](const HeaderAction& a) { return QVariant(int(a.kind)); }},
            {"shown", [](const HeaderAction& a) { return QVariant(a.visible); }},
            {"usable", [](const HeaderAction& a) { return QVariant(a.enabled); }},
            {"spinner", [](const HeaderAction& a) { return QVariant(a.spinner); }},
            {"symbol", [](const HeaderAction& a) { return QVariant(a.symbol); }},
            {"tint", [](const HeaderAction& a) { return QVariant(int(a.tint)); }},
            {"text", [](const HeaderAction& a) { return QVariant(a.text); }},
            {"name", [](const HeaderAction& a) { return QVariant(buttonName(a.action)); }},
        },
        [](const HeaderAction& a) { return buttonName(a.action); }, parent);
}

} // namespace

CallDetailViewModel::CallDetailViewModel(QUuid callID, std::shared_ptr<DetailServices> services,
                                         DetailPlatform platform, QObject* parent)
    : QObject(parent), m_callID(callID), m_services(std::move(services)), m_platform(std::move(platform)),
      m_segments(makeSegmentsModel(this)), m_actions(makeActionsModel(this)) {
    // Run before any load, so the header already lists its buttons for the unloaded state.
    updateActions();
    // Library changes only refresh the call's own fields through followCall; the shown notes are
    // left alone.
    m_services->watchLibrary(this, [this] { followCall(); });
}

CallDetailViewModel::~CallDetailViewModel() {
    // Drops what updateUnsaved registered for this object, whose callbacks all capture this.
    if (m_platform.unsavedEdits)
        m_platform.unsavedEdits->release(this);
}

QString CallDetailViewModel::callIdText() const {
    return uuidText(m_callID);
}

QString CallDetailViewModel::title() const {
    return m_loaded ? m_loaded->call.title : QStringLiteral("Call");
}

QString CallDetailViewModel::dateText() const {
    return m_loaded ? nolariLong(m_loaded->call.startedAt) : QString();
}

QString CallDetailViewModel::noteText() const {
    return currentNoteText(m_loaded ? m_loaded->note : std::nullopt);
}

QString CallDetailViewModel::transcriptText() const {
    return m_loaded ? detail::transcriptText(m_loaded->segments) : QString();
}

QString CallDetailViewModel::exportFileName() const {
    return exportFilename(m_loaded ? std::optional<Call>(m_loaded->call) : std::nullopt) +
           QStringLiteral(".md");
}

void CallDetailViewModel::setTab(Tab tab) {
    // The early return spares a signal and a rebuild of the buttons when the tab is already
    // selected.
    if (m_tab == tab)
        return;
    m_tab = tab;
    emit tabChanged();
    updateActions();
}

void CallDetailViewModel::setEditText(const QString& text) {
    if (m_editText == text)
        return;
    m_editText = text;
    emit editTextChanged();
    // The unsaved flag can change with every keystroke, so it is checked again here.
    updateUnsaved();
}

// Loading

std::optional<Failure> CallDetailViewModel::reload() {
    // A failed read while a call is already shown keeps that call on screen and sets no load
    // error; only a failed first load shows one. The failure is still returned so writeNote can
    // tell a stored-but-unreadable note from success.
    Result<LoadedCall> result = m_services->loadDetail(m_callID);
    if (auto* failure = std::get_if<Failure>(&result)) {
        if (!m_loaded)
            setLoadError(QStringLiteral("Errore nel caricare le note: ") + textAfterColon(failure->message));
        return *failure;
    }
    m_loaded = std::get<LoadedCall>(std::move(result));
    // The segment model is refilled from each successful load, so it never lags behind m_loaded.
    m_segments->assign(m_loaded->segments);
    setLoadError(QString());
    emit loadedChanged();
    // The chat is made once, on the first successful load; later reloads keep it and its
    // conversation.
    if (!m_chat) {
        m_chat = m_services->makeChat();
        if (m_chat)
            emit chatChanged();
    }
    // The header depends on whether a call is loaded, whether the notes are empty and whether
    // segments exist, and all three can change here.
    updateActions();
    return std::nullopt;
}

void CallDetailViewModel::load() {
    // The result is dropped; on a first failure, reload has already set the load error.
    reload();
}

void CallDetailViewModel::followCall() {
    // Only the call itself (title, date): the notes shown stay those the user acts on, and are
    // read again by the screen's own loads.
    if (!m_loaded)
        return;
    Result<LoadedCall> result = m_services->loadDetail(m_callID);
    const LoadedCall* read = std::get_if<LoadedCall>(&result);
    // A failed read or an unchanged call emits nothing; the call shown stays as it was.
    if (!read || read->call == m_loaded->call)
        return;
    m_loaded->call = read->call;
    emit loadedChanged();
}

// Header

HeaderState CallDetailViewModel::headerState() const {
    HeaderState s;
    s.tab = m_tab;
    s.editing = m_editing;
    s.callLoaded = m_loaded.has_value();
    s.noteTextEmpty = noteText().isEmpty();
    s.segmentsEmpty = !hasSegments();
    s.copied = m_copied;
    s.regenerating = m_regenerating;
    s.generatingEmail = m_generatingEmail;
    return s;
}

bool CallDetailViewModel::offers(Action action) const {
    // The first entry for the action decides; an action that is hidden, disabled or showing a
    // spinner counts as not offered, and an action missing from the list does too.
    for (const HeaderAction& a : detail::headerActions(headerState())) {
        if (a.action == action)
            return a.visible && a.enabled && !a.spinner;
    }
    return false;
}

void CallDetailViewModel::updateActions() {
    m_actions->assign(detail::headerActions(headerState()));
}

void CallDetailViewModel::trigger(int value) {
    // The value comes from QML as an int; offers() rejects any action the current header does not
    // list.
    const Action action = Action(value);
    if (!offers(action))
        return;
    switch (action) {
    case Action::CopyNotes:
        copyNotes();
        break;
    case Action::Export:
        exportNote();
        break;
    case Action::Share:
        break; // the screen shows the share menu
    case Action::Email:
        generateEmail();
        break;
    case Action::Edit:
        startEdit();
        break;
    case Action::Regenerate:
        requestRegenerate();
        break;
    case Action::CancelEdit:
        cancelEdit();
        break;
    case Action::Save:
        save();
        break;
    case Action::CopyTranscript:
        copyTranscript();
        break;
    }
}

// Tick boxes and editing

CallDetailViewModel::WriteEnd CallDetailViewModel::writeNote(const QString& text) {
    NoteWrite written = NoteWrite::Changed;
    try {
        // The shown notes go in as the expected stored text; a Changed result means they differed,
        // so the new text was not written.
        written = m_services->saveEnhancedNoteIfUnchanged(m_callID, noteText(), text);
    } catch (...) {
        setActionError(saveFailedPrefix + currentErrorText());
        return WriteEnd::Failed;
    }
    // The reload runs in both outcomes: after Changed it brings the newer notes into noteText(),
    // so a second save compares against them and goes through.
    const std::optional<Failure> failure = reload();
    // Changed is reported before any read failure, so save and keepForExit handle it as a
    // conflict.
    if (written == NoteWrite::Changed)
        return WriteEnd::Changed;
    if (failure) {
        // Stored, but the call cannot be read back (deleted meanwhile): not a success.
        setActionError(saveFailedPrefix + textAfterColon(failure->message));
        return WriteEnd::Failed;
    }
    return WriteEnd::Stored;
}

void CallDetailViewModel::toggle(int lineIndex) {
    // Tick boxes are ignored while the editor is open and before a call is loaded.
    if (!m_loaded || m_editing)
        return;
    // An empty result means there is nothing to change, and the click is dropped.
    const std::optional<QString> toggled = toggledNoteText(noteText(), lineIndex);
    if (!toggled)
        return;
    // When the stored notes changed meanwhile, the reload shows them and the click is dropped.
    writeNote(*toggled);
}

void CallDetailViewModel::startEdit() {
    if (!m_loaded)
        return;
    // The text the edit started from is kept alongside the editor text.
    m_editBase = noteText();
    setEditText(m_editBase);
    setEditing(true);
}

void CallDetailViewModel::cancelEdit() {
    // Only the editor closes; the typed text stays in m_editText until the next startEdit
    // overwrites it.
    setEditing(false);
}

void CallDetailViewModel::save() {
    if (!m_loaded || !m_editing)
        return;
    switch (writeNote(m_editText)) {
    case WriteEnd::Stored:
        setEditing(false);
        break;
    case WriteEnd::Changed:
        // The editor stays open with the typed text while the screen already shows the newer
        // notes.
        setActionError(saveFailedPrefix + notesChangedText);
        break;
    case WriteEnd::Failed:
        break; // the editor stays open with the typed text
    }
}

// Returns whether leaving may go ahead: true when nothing is being edited, or when the edit was
// stored or kept for the next start; false on a conflict or when it could not be kept.
bool CallDetailViewModel::keepForExit() {
    if (!m_loaded || !m_editing)
        return true;
    // The notes text the correction is made over.
    const QString shown = noteText();
    switch (writeNote(m_editText)) {
    case WriteEnd::Stored:
        setEditing(false);
        return true;
    case WriteEnd::Changed:
        return false; // never kept over notes changed since
    case WriteEnd::Failed:
        break;
    }
    // Not stored (the library locked, a full disk): kept for the next start.
    const std::optional<QString> failure = m_services->keepNoteEdit(*m_loaded, shown, m_editText);
    logLine(failure ? QStringLiteral("[Nolari] note corrette non salvate e non conservate: ") + *failure
                    : QStringLiteral("[Nolari] note corrette non salvate, conservate per il prossimo avvio"));
    return !failure;
}

// Regeneration and e-mail

void CallDetailViewModel::requestRegenerate() {
    // Checked again because QML may call this directly, not only through trigger.
    if (!offers(Action::Regenerate))
        return;
    setConfirmRegenerate(true);
}

void CallDetailViewModel::dismissRegenerate() {
    setConfirmRegenerate(false);
}

void CallDetailViewModel::confirmRegeneration() {
    // Acts only after requestRegenerate raised the confirmation, so a stray confirm does nothing.
    if (!m_confirmRegenerate)
        return;
    setConfirmRegenerate(false);
    runRegenerate();
}

QCoro::Task<void> CallDetailViewModel::runRegenerate() {
    // A second run while one is under way is dropped.
    if (m_regenerating)
        co_return;
    setRegenerating(true);
    QPointer<CallDetailViewModel> self(this);
    // The local copy keeps the services alive through the await even if the screen is destroyed.
    const std::shared_ptr<DetailServices> services = m_services;
    Result<QString> result = Failure{};
    try {
        QCoro::Task<Result<QString>> task = services->regenerate(m_callID);
        result = co_await std::move(task);
    } catch (...) {
        // Exceptions become a Failure, so both paths share the handling below.
        result = Failure{currentErrorText()};
    }
    if (!self)
        co_return; // the screen is gone; what was stored shows on the next load
    if (const auto* failure = std::get_if<Failure>(&result))
        setActionError(failure->message);
    else
        reload();
    setRegenerating(false);
}

void CallDetailViewModel::generateEmail() {
    // A second request while a draft is being made is ignored.
    if (!m_loaded || m_generatingEmail)
        return;
    runGenerateEmail();
}

QCoro::Task<void> CallDetailViewModel::runGenerateEmail() {
    setGeneratingEmail(true);
    QPointer<CallDetailViewModel> self(this);
    const std::shared_ptr<DetailServices> services = m_services;
    Result<EmailDraft> result = Failure{};
    try {
        QCoro::Task<Result<EmailDraft>> task = services->generateEmail(m_callID);
        result = co_await std::move(task);
    } catch (...) {
        result = Failure{currentErrorText()};
    }
    if (!self)
        co_return;
    if (const auto* failure = std::get_if<Failure>(&result)) {
        setActionError(failure->message);
    } else {
        // The previous draft is deleted through the event loop rather than at once.
        if (m_emailDraft)
            m_emailDraft->deleteLater();
        // The draft is parented to this object, so it goes away with the screen.
        m_emailDraft = new EmailDraftModel(std::get<EmailDraft>(result), m_platform, this);
        emit emailDraftChanged();
    }
    setGeneratingEmail(false);
}

void CallDetailViewModel::closeEmailDraft() {
    if (!m_emailDraft)
        return;
    m_emailDraft->deleteLater();
    m_emailDraft = nullptr;
    emit emailDraftChanged();
}

// Copy, export, share

void CallDetailViewModel::flashCopied() {
    // flashMs is converted to seconds: 1500 gives 1.5.
    Flash::run(this, QStringLiteral("copied"), m_platform.flashMs / 1000.0);
}

void CallDetailViewModel::copyNotes() {
    if (m_platform.copyText)
        m_platform.copyText(noteText());
    flashCopied();
}

void CallDetailViewModel::copyTranscript() {
    if (m_platform.copyText)
        m_platform.copyText(transcriptText());
    flashCopied();
}

void CallDetailViewModel::exportNote() {
    // With empty notes, or no way to pick a file, there is nothing to export.
    if (noteText().isEmpty() || !m_platform.chooseSaveFile)
        return;
    QPointer<CallDetailViewModel> self(this);
    // The dialog may answer after the screen has closed, hence the QPointer; an empty path means
    // the choice was cancelled.
    m_platform.chooseSaveFile(exportFileName(), [self](const QString& path) {
        if (self && !path.isEmpty())
            self->exportTo(path);
    });
}

void CallDetailViewModel::exportTo(const QString& path) {
    // An empty result means the file was written; otherwise it holds the error text.
    if (const std::optional<QString> error = writeTextAtomically(path, noteText()))
        setActionError(QStringLiteral("Esportazione fallita: ") + *error);
}

void CallDetailViewModel::shareByMail() {
    // The recipient is left empty; when no URL can be built, nothing opens.
    const std::optional<QUrl> url = mailto::mailtoUrl(QString(), noteText());
    if (url && m_platform.openUrl)
        m_platform.openUrl(*url);
}

void CallDetailViewModel::shareCopy() {
    copyNotes();
}

void CallDetailViewModel::dismissError() {
    setActionError(QString());
}

void CallDetailViewModel::openSettings() {
    if (m_platform.openSettings)
        m_platform.openSettings();
}

void CallDetailViewModel::ask(const QString& question) {
    if (!m_chat)
        return;
    // The task is not awaited; askKeepingChat holds its own reference to the chat.
    askKeepingChat(m_chat, question, noteText(), transcriptText());
}

// State

void CallDetailViewModel::setEditing(bool editing) {
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit editingChanged();
    updateActions();
    // Opening or closing the editor changes whether there are unsaved edits.
    updateUnsaved();
}

void CallDetailViewModel::updateUnsaved() {
    const bool unsaved = hasUnsavedEdits();
    // m_unsaved holds the last value reported, so setHeld and the signal fire only on a change.
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    if (UnsavedEdits* edits = m_platform.unsavedEdits)
        edits->setHeld(this, unsaved,
                       {[this] {
                            // save() closes the editor only when the text was stored, so
                            // !m_editing reports whether it succeeded.
                            save();
                            return !m_editing;
                        },
                        [this] { cancelEdit(); }, [this] { return keepForExit(); }});
    emit hasUnsavedEditsChanged();
}

void CallDetailViewModel::setCopied(bool copied) {
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit copiedChanged();
    // The copied state is part of headerState(), so the buttons are rebuilt.
    updateActions();
}

void CallDetailViewModel::setRegenerating(bool regenerating) {
    if (m_regenerating == regenerating)
        return;
    m_regenerating = regenerating;
    emit regeneratingChanged();
    updateActions();
}

void CallDetailViewModel::setGeneratingEmail(bool generating) {
    if (m_generatingEmail == generating)
        return;
    m_generatingEmail = generating;
    emit generatingEmailChanged();
    updateActions();
}

void CallDetailViewModel::setConfirmRegenerate(bool confirm) {
    if (m_confirmRegenerate == confirm)
        return;
    m_confirmRegenerate = confirm;
    // No button rebuild: the confirmation is not part of headerState().
    emit confirmRegenerateChanged();
}

void CallDetailViewModel::setActionError(const QString& text) {
    // Setting the same text twice emits nothing; an empty text clears the error, as dismissError
    // does.
    if (m_actionError == text)
        return;
    m_actionError = text;
    emit actionErrorChanged();
}

void CallDetailViewModel::setLoadError(const QString& text) {
    if (m_loadError == text)
        return;
    m_loadError = text;
    emit loadErrorChanged();
}

} // namespace nolari
