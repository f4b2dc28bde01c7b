/*
 * Keeps the templates tab's form and the list of the user's own templates in step with
 * SettingsPort. The list is rebuilt from the settings' templates on every templatesChanged. Form
 * edits emit formChanged, which runs updateUnsaved and keeps the UnsavedEdits registration current
 * with three callbacks: store, discard and keep for exit. commit hands the form over and empties
 * it unconditionally. storeForm empties it only after finding the typed text among the stored
 * templates.
 */
#include "app/Views/Settings/TemplateEditorModel.h"

#include "App/UnsavedEdits.h"
#include "app/Views/Settings/SettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"

namespace nolari {

TemplateEditorModel::TemplateEditorModel(SettingsPort* settings, QObject* parent, UnsavedEdits* edits)
    : QObject(parent), m_settings(settings),
      m_customs(new ValueListModel<CustomTemplateRow>(
          {{"templateId", [](const CustomTemplateRow& row) { return QVariant(row.id); }},
           {"name", [](const CustomTemplateRow& row) { return QVariant(row.name); }},
           {"addendum", [](const CustomTemplateRow& row) { return QVariant(row.addendum); }},
           {"showsAddendum", [](const CustomTemplateRow& row) { return QVariant(!row.addendum.isEmpty()); }}},
          [](const CustomTemplateRow& row) { return row.id; }, this)),
      m_edits(edits) {
    // Filled once here, since templatesChanged fires only on later changes; m_unsaved starts
    // false, matching the empty form.
    rebuildCustoms();
    connect(m_settings, &SettingsPort::templatesChanged, this, &TemplateEditorModel::rebuildCustoms);
    connect(this, &TemplateEditorModel::formChanged, this, &TemplateEditorModel::updateUnsaved);
}

// Drops the registration so UnsavedEdits keeps no callbacks capturing a destroyed this.
TemplateEditorModel::~TemplateEditorModel() {
    if (m_edits)
        m_edits->release(this);
}

void TemplateEditorModel::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    emit formChanged();
}

void TemplateEditorModel::setAddendum(const QString& addendum) {
    if (addendum == m_addendum)
        return;
    m_addendum = addendum;
    emit formChanged();
}

bool TemplateEditorModel::canSave() const {
    // Only the name counts: a name of "  \n" trims to empty, so nothing can be saved, whatever the
    // instructions hold.
    return !text::trimWhitespaceAndNewlines(m_name).isEmpty();
}

QString TemplateEditorModel::heading() const {
    return isEditing() ? QStringLiteral("Modifica template") : QStringLiteral("Nuovo template");
}

QString TemplateEditorModel::commitText() const {
    return isEditing() ? QStringLiteral("Salva") : QStringLiteral("Aggiungi");
}

QString TemplateEditorModel::builtInLine() const {
    return nolari::builtInLine();
}

// Only a custom template with that id is taken; an unknown id or a built-in one leaves the form
// untouched and emits nothing. The stored values are kept so that updateUnsaved compares against
// them, and right after this the form equals them.
void TemplateEditorModel::startEditing(const QString& id) {
    for (const NoteTemplate& noteTemplate : m_settings->templates()) {
        if (noteTemplate.id == id && !noteTemplate.isBuiltIn) {
            m_editingId = noteTemplate.id;
            m_name = noteTemplate.name;
            m_addendum = noteTemplate.addendum;
            m_editingName = noteTemplate.name;
            m_editingAddendum = noteTemplate.addendum;
            emit formChanged();
            return;
        }
    }
}

// m_editingName and m_editingAddendum keep stale values; updateUnsaved ignores them once
// m_editingId is empty.
void TemplateEditorModel::resetForm() {
    m_editingId.reset();
    m_name.clear();
    m_addendum.clear();
    emit formChanged();
}

void TemplateEditorModel::commit() {
    if (!canSave())
        return;
    // Copies: the container's reload may reach back into this model.
    const QString name = m_name;
    const QString addendum = m_addendum;
    if (m_editingId)
        m_settings->updateTemplate(*m_editingId, name, addendum);
    else
        m_settings->createTemplate(name, addendum);
    resetForm();
}

// Deleted first; resetting the form then stops a later commit from updating an id that no longer
// exists.
void TemplateEditorModel::remove(const QString& id) {
    m_settings->deleteTemplate(id);
    if (m_editingId == id)
        resetForm();
}

void TemplateEditorModel::updateUnsaved() {
    // While editing, any difference counts, even whitespace: "Call" changed to "Call " is unsaved.
    // A new form counts only with visible text: instructions of "  " alone are not unsaved.
    const bool unsaved = m_editingId ? m_name != m_editingName || m_addendum != m_editingAddendum
                                     : !text::trimWhitespaceAndNewlines(m_name).isEmpty() ||
                                           !text::trimWhitespaceAndNewlines(m_addendum).isEmpty();
    // Only a change of state reaches UnsavedEdits, so typing does not re-register on every
    // keystroke.
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    if (m_edits)
        m_edits->setHeld(
            this, unsaved,
            {[this] { return storeForm(); }, [this] { resetForm(); }, [this] { return keepForExit(); }});
    emit hasUnsavedFormChanged();
}

bool TemplateEditorModel::storeForm() {
    // A template without a name cannot be added: the text stays.
    if (!canSave())
        return false;
    // Copies: the container's reload may reach back into this model.
    const std::optional<QString> editingId = m_editingId;
    const QString typedName = m_name;
    const QString typedAddendum = m_addendum;
    if (editingId)
        m_settings->updateTemplate(*editingId, typedName, typedAddendum);
    else
        m_settings->createTemplate(typedName, typedAddendum);
    // A stored template counts as the form only when its name and instructions equal the typed
    // text with surrounding whitespace trimmed.
    const QString name = text::trimWhitespaceAndNewlines(typedName);
    const QString addendum = text::trimWhitespaceAndNewlines(typedAddendum);
    // The container reports a failure only in its operation error: the library's templates tell.
    for (const NoteTemplate& noteTemplate : m_settings->templates()) {
        // While editing, only that id can match. For a new template, any custom template with the
        // same name and instructions counts, including one that already existed.
        if (!noteTemplate.isBuiltIn && (!editingId || noteTemplate.id == *editingId) &&
            noteTemplate.name == name && noteTemplate.addendum == addendum) {
            resetForm();
            return true;
        }
    }
    return false;
}

bool TemplateEditorModel::keepForExit() {
    if (storeForm())
        return true;
    // An unnamed form is neither stored nor kept aside.
    if (!canSave())
        return false;
    // Not stored (the library locked, a full disk): kept for the next start; the text stays.
    const std::optional<QString> failure = m_settings->keepTemplateForm(
        {m_editingId, m_name, m_addendum, m_editingId ? m_editingName : QString(),
         m_editingId ? m_editingAddendum : QString()});
    logLine(failure ? QStringLiteral("[Nolari] template non salvato e non conservato: ") + *failure
                    : QStringLiteral("[Nolari] template non salvato, conservato per il prossimo avvio"));
    return !failure;
}

void TemplateEditorModel::rebuildCustoms() {
    // Read before assign, so hasCustomsChanged fires only when the list goes from empty to
    // non-empty or back.
    const bool had = hasCustoms();
    QList<CustomTemplateRow> rows;
    for (const NoteTemplate& noteTemplate : m_settings->templates()) {
        if (!noteTemplate.isBuiltIn)
            rows.append({noteTemplate.id, noteTemplate.name, noteTemplate.addendum});
    }
    m_customs->assign(rows);
    if (had != hasCustoms())
        emit hasCustomsChanged();
}

} // namespace nolari
