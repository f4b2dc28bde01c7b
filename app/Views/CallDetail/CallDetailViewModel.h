#pragma once

#include "Views/CallDetail/DetailPlatform.h"
#include "Views/CallDetail/DetailServices.h"
#include "Views/CallDetail/EmailDraftModel.h"
#include "Views/CallDetail/HeaderActions.h"
#include "core/Models/ValueListModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace nolari {

// Everything the call detail screen decides: what it shows of one stored call, which header
// buttons it offers, and what each action does (tick boxes, editing, regeneration, the e-mail
// draft, copy, export, share, chat). The screen (CallDetailView.qml) only lays it out.
//
// Text typed in the editor is never dropped without a word: while it differs from the notes it
// opened with, the editor is registered as unsaved text (DetailPlatform::unsavedEdits), so
// that showing another call or quitting asks first (save, discard, stay).
//
// The header follows the library: a rename of the call shows at once, in the title and in the
// name the export proposes.
//
// The notes are never overwritten from a stale view: nothing can be edited until the call has
// been read, and a tick box or a save writes only while the stored notes are still the ones
// shown; otherwise the screen reloads.
class CallDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for one call by its host")

    Q_PROPERTY(QString callId READ callIdText CONSTANT)
    Q_PROPERTY(bool callLoaded READ callLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QString title READ title NOTIFY loadedChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY loadedChanged)
    Q_PROPERTY(QString noteText READ noteText NOTIFY loadedChanged)
    Q_PROPERTY(bool hasSegments READ hasSegments NOTIFY loadedChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    // The stored segments (roles segmentId, speakerLabel, isMe, text).
    Q_PROPERTY(QAbstractListModel* segments READ segmentsModel CONSTANT)
    // Every button the header can show, in order (roles action, kind, shown, usable, spinner,
    // symbol, tint, text, name); see headerActions.
    Q_PROPERTY(QAbstractListModel* actions READ actionsModel CONSTANT)
    Q_PROPERTY(int tab READ tabValue WRITE setTabValue NOTIFY tabChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editTextChanged)
    // The editor is open with text that differs from the notes it opened with.
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY hasUnsavedEditsChanged)
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY copiedChanged)
    Q_PROPERTY(bool regenerating READ regenerating NOTIFY regeneratingChanged)
    Q_PROPERTY(bool generatingEmail READ generatingEmail NOTIFY generatingEmailChanged)
    Q_PROPERTY(bool confirmRegenerate READ confirmRegenerate NOTIFY confirmRegenerateChanged)
    Q_PROPERTY(QString actionError READ actionError NOTIFY actionErrorChanged)
    Q_PROPERTY(nolari::EmailDraftModel* emailDraft READ emailDraft NOTIFY emailDraftChanged)
    Q_PROPERTY(nolari::CallChat* chat READ chatObject NOTIFY chatChanged)

public:
    CallDetailViewModel(QUuid callID, std::shared_ptr<detail::DetailServices> services,
                        detail::DetailPlatform platform, QObject* parent = nullptr);
    ~CallDetailViewModel() override;

    QUuid callID() const { return m_callID; }
    QString callIdText() const;
    bool callLoaded() const { return m_loaded.has_value(); }
    QString title() const;
    QString dateText() const;
    QString noteText() const;
    QString transcriptText() const;
    bool hasSegments() const { return m_loaded && !m_loaded->segments.isEmpty(); }
    QString loadError() const { return m_loadError; }
    QAbstractListModel* segmentsModel() const { return m_segments; }
    QAbstractListModel* actionsModel() const { return m_actions; }
    const QList<detail::HeaderAction>& headerActions() const { return m_actions->values(); }
    detail::Tab tab() const { return m_tab; }
    int tabValue() const { return int(m_tab); }
    void setTab(detail::Tab tab);
    void setTabValue(int tab) { setTab(detail::Tab(tab)); }
    bool editing() const { return m_editing; }
    QString editText() const { return m_editText; }
    void setEditText(const QString& text);
    bool hasUnsavedEdits() const { return m_editing && m_editText != m_editBase; }
    bool copied() const { return m_copied; }
    // The copy confirmation; set by a copy and cleared by its timer.
    void setCopied(bool copied);
    bool regenerating() const { return m_regenerating; }
    bool generatingEmail() const { return m_generatingEmail; }
    bool confirmRegenerate() const { return m_confirmRegenerate; }
    QString actionError() const { return m_actionError; }
    EmailDraftModel* emailDraft() const { return m_emailDraft; }
    CallChat* chatObject() const { return m_chat.get(); }
    const std::shared_ptr<CallChat>& chat() const { return m_chat; }
    // The name proposed by the export: the file name rule plus ".md".
    Q_INVOKABLE QString exportFileName() const;

    // Reads the call again (each time the screen is shown and after each change it makes).
    // Nothing changes when it cannot be read; the first such failure is shown as the load error.
    Q_INVOKABLE void load();

    // A header button: runs its action when the header offers it (shown, enabled, no spinner).
    // The share button is not run here: the screen opens its menu (shareByMail, shareCopy).
    Q_INVOKABLE void trigger(int action);

    // The tick box on line `lineIndex` of the shown notes was clicked.
    Q_INVOKABLE void toggle(int lineIndex);

    Q_INVOKABLE void startEdit();
    Q_INVOKABLE void cancelEdit();
    Q_INVOKABLE void save();

    Q_INVOKABLE void requestRegenerate();
    Q_INVOKABLE void confirmRegeneration();
    Q_INVOKABLE void dismissRegenerate();

    Q_INVOKABLE void generateEmail();
    Q_INVOKABLE void closeEmailDraft();

    Q_INVOKABLE void copyNotes();
    Q_INVOKABLE void copyTranscript();
    // Asks where to export the notes, then writes them there.
    Q_INVOKABLE void exportNote();
    // Writes the notes to `path` (UTF-8, atomically, replacing a file there).
    Q_INVOKABLE void exportTo(const QString& path);
    Q_INVOKABLE void shareByMail();
    Q_INVOKABLE void shareCopy();

    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openSettings();

    // The chat panel's question: asked with the notes and transcript as they are now.
    Q_INVOKABLE void ask(const QString& question);

signals:
    void loadedChanged();
    void loadErrorChanged();
    void tabChanged();
    void editingChanged();
    void editTextChanged();
    void hasUnsavedEditsChanged();
    void copiedChanged();
    void regeneratingChanged();
    void generatingEmailChanged();
    void confirmRegenerateChanged();
    void actionErrorChanged();
    void emailDraftChanged();
    void chatChanged();

private:
    // Reads the call; the failure when it cannot be read.
    std::optional<Failure> reload();
    // The library changed: takes the call's new title and date, if any.
    void followCall();
    // Stores `text` when the shown notes are still the stored ones, then reloads. A failure is
    // shown with the save prefix.
    enum class WriteEnd { Stored, Changed, Failed };
    WriteEnd writeNote(const QString& text);
    // For a process about to end: saves the editor's text, or keeps it for the next start when
    // the library cannot take it now; true when either.
    bool keepForExit();
    QCoro::Task<void> runRegenerate();
    QCoro::Task<void> runGenerateEmail();
    detail::HeaderState headerState() const;
    bool offers(detail::Action action) const;
    void updateActions();
    void flashCopied();
    void setEditing(bool editing);
    // Publishes hasUnsavedEdits and keeps the registry of unsaved text in step with it.
    void updateUnsaved();
    void setRegenerating(bool regenerating);
    void setGeneratingEmail(bool generating);
    void setConfirmRegenerate(bool confirm);
    void setActionError(const QString& text);
    void setLoadError(const QString& text);

    const QUuid m_callID;
    const std::shared_ptr<detail::DetailServices> m_services;
    const detail::DetailPlatform m_platform;
    std::optional<LoadedCall> m_loaded;
    QString m_loadError;
    ValueListModel<TranscriptSegment>* m_segments;
    ValueListModel<detail::HeaderAction>* m_actions;
    detail::Tab m_tab = detail::Tab::Notes;
    bool m_editing = false;
    QString m_editText;
    // The notes text the editor opened with.
    QString m_editBase;
    bool m_unsaved = false;
    bool m_copied = false;
    bool m_regenerating = false;
    bool m_generatingEmail = false;
    bool m_confirmRegenerate = false;
    QString m_actionError;
    QPointer<EmailDraftModel> m_emailDraft;
    std::shared_ptr<CallChat> m_chat;
};

} // namespace nolari
