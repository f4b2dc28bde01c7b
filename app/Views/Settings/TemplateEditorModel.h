#pragma once

#include "core/Models/ValueListModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

class SettingsPort;
class UnsavedEdits;

// One of the user's own templates in the list of the templates tab.
// Roles: templateId, name, addendum, showsAddendum (a row with empty instructions shows only
// its name).
struct CustomTemplateRow {
    QString id;
    QString name;
    QString addendum;

    bool operator==(const CustomTemplateRow&) const = default;
};

// The templates tab: the user's own templates, the editor form that creates a template or
// changes one, and the line of built-in names. Main thread only.
//
// Text typed into the form and not added or saved yet (a name or instructions for a new template,
// a change to the one being edited) is registered as unsaved text (`edits`), so that closing the
// settings window or quitting asks first: saving commits the form when it can be committed and
// the library takes it (else the text stays). A process about to end keeps a form the library
// does not take (locked) for the next start.
class TemplateEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings window over the application's templates")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString addendum READ addendum WRITE setAddendum NOTIFY formChanged)
    Q_PROPERTY(QString editingId READ editingIdText NOTIFY formChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY formChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged)
    Q_PROPERTY(bool hasUnsavedForm READ hasUnsavedForm NOTIFY hasUnsavedFormChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY formChanged)
    Q_PROPERTY(QString commitText READ commitText NOTIFY formChanged)
    Q_PROPERTY(QAbstractListModel* customs READ customs CONSTANT)
    Q_PROPERTY(bool hasCustoms READ hasCustoms NOTIFY hasCustomsChanged)
    Q_PROPERTY(QString builtInLine READ builtInLine CONSTANT)

public:
    // `settings` outlives the model.
    explicit TemplateEditorModel(SettingsPort* settings, QObject* parent = nullptr,
                                 UnsavedEdits* edits = nullptr);
    ~TemplateEditorModel() override;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& addendum() const { return m_addendum; }
    void setAddendum(const QString& addendum);
    // The template being changed; nothing while a new one is made.
    const std::optional<QString>& editingId() const { return m_editingId; }
    QString editingIdText() const { return m_editingId.value_or(QString()); }
    bool isEditing() const { return m_editingId.has_value(); }
    // A name with a visible character (the instructions may be empty).
    bool canSave() const;
    // The form holds typed text that neither "Aggiungi"/"Salva" nor "Annulla" has dealt with.
    bool hasUnsavedForm() const { return m_unsaved; }
    // "Modifica template" or "Nuovo template".
    QString heading() const;
    // "Salva" or "Aggiungi"; "Annulla" shows only while editing.
    QString commitText() const;
    ValueListModel<CustomTemplateRow>* customs() const { return m_customs; }
    bool hasCustoms() const { return !m_customs->values().isEmpty(); }
    QString builtInLine() const;

    // "Modifica": the form takes that template's values, replacing what it held.
    Q_INVOKABLE void startEditing(const QString& id);
    // "Annulla": back to an empty form for a new template.
    Q_INVOKABLE void resetForm();
    // "Aggiungi" / "Salva": hands the texts as typed to the container, then empties the form
    // whatever the container made of them.
    Q_INVOKABLE void commit();
    // "Elimina", without confirmation; the form resets when it held that template.
    Q_INVOKABLE void remove(const QString& id);

signals:
    void formChanged();
    void hasCustomsChanged();
    void hasUnsavedFormChanged();

private:
    void rebuildCustoms();
    void updateUnsaved();
    // Hands the form to the container; true, the form emptied, once the library holds it as typed,
    // else the form stays as it is.
    bool storeForm();
    // Where no one can be asked (a process about to end): stores the form or, when the library
    // does not take it, keeps it for the next start, the text staying; true when either.
    bool keepForExit();

    SettingsPort* m_settings;
    QString m_name;
    QString m_addendum;
    std::optional<QString> m_editingId;
    // The stored name and instructions of the template being edited, as the form took them.
    QString m_editingName;
    QString m_editingAddendum;
    ValueListModel<CustomTemplateRow>* m_customs;
    UnsavedEdits* m_edits;
    bool m_unsaved = false;
};

} // namespace nolari
