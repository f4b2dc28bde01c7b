/*
 * Bridges the transcription tab to SettingsPort. The key terms live in the model's own text until
 * save writes them parsed; the default template and the three switches go straight to the
 * settings, whose change signals are re-emitted as the tab's. updateUnsaved compares the parsed
 * field with the stored terms, but only once reload has filled the field, and registers save and
 * reload with UnsavedEdits. The template choices are rebuilt on every templatesChanged.
 */
#include "app/Views/Settings/TranscriptionTabModel.h"

#include "App/UnsavedEdits.h"
#include "Design/Flash.h"
#include "app/Views/Settings/SettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"

namespace nolari {

TranscriptionTabModel::TranscriptionTabModel(SettingsPort* settings, QObject* parent, UnsavedEdits* edits)
    : QObject(parent), m_settings(settings), m_edits(edits),
      m_choices(new ValueListModel<TemplateChoice>(
          {{"templateId", [](const TemplateChoice& choice) { return QVariant(choice.id); }},
           {"name", [](const TemplateChoice& choice) { return QVariant(choice.name); }}},
          [](const TemplateChoice& choice) { return choice.id; }, this)) {
    // rebuildChoices also announces defaultTemplateIndexChanged, so the picker's selection follows
    // the rebuilt list.
    rebuildChoices();
    connect(m_settings, &SettingsPort::templatesChanged, this, &TranscriptionTabModel::rebuildChoices);
    connect(m_settings, &SettingsPort::defaultTemplateChanged, this,
            &TranscriptionTabModel::defaultTemplateIndexChanged);
    connect(m_settings, &SettingsPort::proactiveCoachChanged, this,
            &TranscriptionTabModel::proactiveCoachChanged);
    connect(m_settings, &SettingsPort::echoCancellationChanged, this,
            &TranscriptionTabModel::echoCancellationChanged);
    connect(m_settings, &SettingsPort::realtimeNotesChanged, this,
            &TranscriptionTabModel::realtimeNotesChanged);
    // Stored terms changing elsewhere only re-evaluate the unsaved flag; the typed text is not
    // overwritten.
    connect(m_settings, &SettingsPort::keytermsChanged, this, &TranscriptionTabModel::updateUnsaved);
}

TranscriptionTabModel::~TranscriptionTabModel() {
    if (m_edits)
        m_edits->release(this);
}

void TranscriptionTabModel::setKeytermsText(const QString& text) {
    if (text == m_keytermsText)
        return;
    m_keytermsText = text;
    emit keytermsTextChanged();
    updateUnsaved();
}

void TranscriptionTabModel::reload() {
    // Set before filling the field, so the comparison inside setKeytermsText already applies. The
    // call after it covers a field that already held the same text, where setKeytermsText returns
    // early.
    m_shown = true;
    setKeytermsText(joinKeyterms(m_settings->keyterms()));
    updateUnsaved();
}

void TranscriptionTabModel::save() {
    // The field keeps its text as typed; only the parsed terms are stored, so a field with extra
    // spacing then counts as saved.
    m_settings->setKeyterms(parseKeyterms(m_keytermsText));
    updateUnsaved();
    Flash::run(this, QStringLiteral("saved"), kConfirmationSeconds);
}

void TranscriptionTabModel::updateUnsaved() {
    // Compared as the terms a save would store: spacing and empty entries are no change.
    const bool unsaved = m_shown && parseKeyterms(m_keytermsText) != m_settings->keyterms();
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    if (m_edits)
        m_edits->setHeld(this, unsaved,
                         {[this] {
                              save();
                              return true;
                          },
                          [this] { reload(); }});
    emit hasUnsavedKeytermsChanged();
}

void TranscriptionTabModel::setSaved(bool saved) {
    if (saved == m_saved)
        return;
    m_saved = saved;
    emit savedChanged();
}

void TranscriptionTabModel::rebuildChoices() {
    QList<TemplateChoice> choices;
    for (const NoteTemplate& noteTemplate : m_settings->templates())
        choices.append({noteTemplate.id, noteTemplate.name});
    m_choices->assign(choices);
    emit defaultTemplateIndexChanged();
}

int TranscriptionTabModel::defaultTemplateIndex() const {
    const QString id = m_settings->defaultTemplate().id;
    const QList<TemplateChoice>& choices = m_choices->values();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // Matched by id, so a rebuild that moves the default template still finds it; the result
        // is -1 when the default's id is missing from the list.
        if (choices.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void TranscriptionTabModel::chooseDefaultTemplate(int index) {
    const QList<TemplateChoice>& choices = m_choices->values();
    // An out-of-range index, such as -1 from a picker with no selection, writes nothing.
    if (index < 0 || index >= choices.size())
        return;
    m_settings->setDefaultTemplateId(choices.at(index).id);
}

bool TranscriptionTabModel::proactiveCoach() const {
    return m_settings->proactiveCoach();
}

void TranscriptionTabModel::setProactiveCoach(bool on) {
    // Written only on a real change; the notification comes back through the settings signal
    // connected in the constructor.
    if (on != proactiveCoach())
        m_settings->setProactiveCoach(on);
}

bool TranscriptionTabModel::echoCancellation() const {
    return m_settings->echoCancellation();
}

void TranscriptionTabModel::setEchoCancellation(bool on) {
    if (on != echoCancellation())
        m_settings->setEchoCancellation(on);
}

bool TranscriptionTabModel::realtimeNotes() const {
    return m_settings->realtimeNotes();
}

void TranscriptionTabModel::setRealtimeNotes(bool on) {
    if (on != realtimeNotes())
        m_settings->setRealtimeNotes(on);
}

} // namespace nolari
