#pragma once

#include "core/Models/ValueListModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari {

class SettingsPort;
class UnsavedEdits;

// One entry of the default-template picker.
// Roles: templateId, name.
struct TemplateChoice {
    QString id;
    QString name;

    bool operator==(const TemplateChoice&) const = default;
};

// The transcription tab: the key terms (saved with "Salva" or Return), the default template and
// the three switches, which are written at once. Main thread only.
//
// Key terms typed and not saved are registered as unsaved text (`edits`), so that closing the
// window or quitting asks first.
class TranscriptionTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings window over the application's settings")
    Q_PROPERTY(QString keytermsText READ keytermsText WRITE setKeytermsText NOTIFY keytermsTextChanged)
    // The field, once shown, holds other terms than the stored ones.
    Q_PROPERTY(bool hasUnsavedKeyterms READ hasUnsavedKeyterms NOTIFY hasUnsavedKeytermsChanged)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY savedChanged)
    Q_PROPERTY(QAbstractListModel* templateChoices READ templateChoices CONSTANT)
    Q_PROPERTY(int defaultTemplateIndex READ defaultTemplateIndex NOTIFY defaultTemplateIndexChanged)
    Q_PROPERTY(bool proactiveCoach READ proactiveCoach WRITE setProactiveCoach NOTIFY proactiveCoachChanged)
    Q_PROPERTY(
        bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY echoCancellationChanged)
    Q_PROPERTY(bool realtimeNotes READ realtimeNotes WRITE setRealtimeNotes NOTIFY realtimeNotesChanged)

public:
    // `settings` and `edits` (may be null) outlive the model.
    explicit TranscriptionTabModel(SettingsPort* settings, QObject* parent = nullptr,
                                   UnsavedEdits* edits = nullptr);
    ~TranscriptionTabModel() override;

    const QString& keytermsText() const { return m_keytermsText; }
    void setKeytermsText(const QString& text);
    bool hasUnsavedKeyterms() const { return m_unsaved; }
    // "Salvato" shows for 1.6 s after each save.
    bool saved() const { return m_saved; }
    // Written by the confirmation flash.
    void setSaved(bool saved);
    // Every template, built-ins first, for the picker.
    ValueListModel<TemplateChoice>* templateChoices() const { return m_choices; }
    // The picker's selection: the default template's place among the choices (-1 when absent).
    int defaultTemplateIndex() const;
    bool proactiveCoach() const;
    void setProactiveCoach(bool on);
    bool echoCancellation() const;
    void setEchoCancellation(bool on);
    bool realtimeNotes() const;
    void setRealtimeNotes(bool on);

    // The tab appears: the field shows the stored key terms, replacing what was typed.
    Q_INVOKABLE void reload();
    // Stores the key terms of the field; the field keeps the text as typed.
    Q_INVOKABLE void save();
    // The user picked a template (only a choice of the user writes the default, never a change
    // of the list).
    Q_INVOKABLE void chooseDefaultTemplate(int index);

signals:
    void keytermsTextChanged();
    void hasUnsavedKeytermsChanged();
    void savedChanged();
    void defaultTemplateIndexChanged();
    void proactiveCoachChanged();
    void echoCancellationChanged();
    void realtimeNotesChanged();

private:
    void rebuildChoices();
    void updateUnsaved();

    SettingsPort* m_settings;
    UnsavedEdits* m_edits;
    QString m_keytermsText;
    // The field has been filled from the settings at least once.
    bool m_shown = false;
    bool m_unsaved = false;
    bool m_saved = false;
    ValueListModel<TemplateChoice>* m_choices;
};

} // namespace nolari
