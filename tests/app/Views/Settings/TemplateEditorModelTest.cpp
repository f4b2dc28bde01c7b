// The templates tab: the editor form, the list of the user's templates and the built-in line.
#include "app/Views/Settings/TemplateEditorModel.h"

#include "app/App/UnsavedEdits.h"
#include "support/Settings/FakeSettingsPort.h"

#include <QAbstractItemModelTester>
#include <functional>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeSettingsPort;

// Tests the templates tab model over a fake settings port whose log records each template
// operation sent to it. Tab seeds two user templates, A with instructions and B without, and
// builds the model. It attaches a fatal item-model tester to the list of user templates, so any
// inconsistent row change aborts the test. Other tests wire the model to an UnsavedEdits registry.
// The registry holds the model while its form has typed text, and settles or keeps that form when
// the question is answered.
struct Tab {
    FakeSettingsPort settings;
    std::unique_ptr<TemplateEditorModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    Tab() {
        settings.customTemplates = {{"A", "Retrospettiva", "Struttura in: obiettivi", false},
                                    {"B", "Kickoff", "", false}};
        model = std::make_unique<TemplateEditorModel>(&settings);
        tester = std::make_unique<QAbstractItemModelTester>(
            model->customs(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
};

// Each case acts on a fresh tab, then checks the whole form and the exact operations sent. An
// unexpected store call fails the case as surely as a wrong field.
TEST(TemplateEditorModelTest, EditorStates) {
    struct Form {
        QString editingId;
        QString name;
        QString addendum;
        QString heading;
        QString commitText;
    };
    // The form when nothing is being edited: empty fields, the new-template heading and the add
    // label.
    const Form creatingEmpty{"", "", "", "Nuovo template", "Aggiungi"};
    struct Case {
        const char* name;
        std::function<void(Tab&)> act;
        Form form;
        QStringList operations;
    };
    const QList<Case> cases{
        {"new", [](Tab&) {}, creatingEmpty, {}},
        {"edit A",
         [](Tab& t) { t.model->startEditing("A"); },
         {"A", "Retrospettiva", "Struttura in: obiettivi", "Modifica template", "Salva"},
         {}},
        {"edit A, then delete B",
         [](Tab& t) {
             t.model->startEditing("A");
             // Deleting a different template leaves the form on A.
             t.model->remove("B");
         },
         {"A", "Retrospettiva", "Struttura in: obiettivi", "Modifica template", "Salva"},
         {"delete B"}},
        {"delete the template being edited",
         [](Tab& t) {
             t.model->startEditing("A");
             t.model->setName("Retro 2");
             // Deleting the template open in the form drops the form, including its unsaved name.
             t.model->remove("A");
         },
         creatingEmpty,
         {"delete A"}},
        {"Modifica on B while editing A",
         [](Tab& t) {
             t.model->startEditing("A");
             t.model->setAddendum("cambiato");
             // Switching to B replaces A's form without asking and without storing the changed
             // instructions, so no operation is logged.
             t.model->startEditing("B");
         },
         {"B", "Kickoff", "", "Modifica template", "Salva"},
         {}},
        {"Annulla",
         [](Tab& t) {
             t.model->startEditing("A");
             // resetForm is the cancel action: it returns to creating and sends nothing.
             t.model->resetForm();
         },
         creatingEmpty,
         {}},
        {"commit a new template, texts as typed",
         [](Tab& t) {
             t.model->setName("  Standup lungo ");
             t.model->setAddendum("Punti\n");
             // The log entry keeps the spaces and the newline exactly as typed, with a bar between
             // name and instructions.
             t.model->commit();
         },
         creatingEmpty,
         {"create   Standup lungo |Punti\n"}},
        {"commit an edit",
         [](Tab& t) {
             t.model->startEditing("B");
             t.model->setName("Kickoff cliente");
             // An update sends the template's id and new name together with its stored
             // instructions, which are empty for B.
             t.model->commit();
         },
         creatingEmpty,
         {"update B Kickoff cliente|"}},
        // The form resets even when the store did not take the change.
        {"commit ignored by the store",
         [](Tab& t) {
             // With operations ignored, the fake logs the update but stores nothing.
             t.settings.ignoreTemplateOperations = true;
             t.model->startEditing("A");
             t.model->setName("Nuovo nome");
             t.model->commit();
         },
         creatingEmpty,
         {"update A Nuovo nome|Struttura in: obiettivi"}},
        {"built-ins cannot be edited", [](Tab& t) { t.model->startEditing("general"); }, creatingEmpty, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        c.act(tab);
        EXPECT_EQ(tab.model->editingIdText(), c.form.editingId);
        // isEditing must agree with whether the editing id is non-empty.
        EXPECT_EQ(tab.model->isEditing(), !c.form.editingId.isEmpty());
        EXPECT_EQ(tab.model->name(), c.form.name);
        EXPECT_EQ(tab.model->addendum(), c.form.addendum);
        EXPECT_EQ(tab.model->heading(), c.form.heading);
        EXPECT_EQ(tab.model->commitText(), c.form.commitText);
        EXPECT_EQ(tab.settings.log, c.operations);
    }
}

// Text typed into the form and not yet added or saved is unsaved text, so that closing the
// settings window or quitting asks first; a form as it started (empty, or the template as stored)
// holds nothing.
TEST(TemplateEditorModelTest, TypedTextIsUnsavedUntilCommittedOrDropped) {
    struct Case {
        const char* name;
        std::function<void(TemplateEditorModel&)> type;
        bool unsaved;
    };
    const QList<Case> cases{
        {"nothing typed", [](TemplateEditorModel&) {}, false},
        {"blanks only",
         [](TemplateEditorModel& m) {
             // Text made only of whitespace counts as nothing typed.
             m.setName(" \n");
             m.setAddendum("\t");
         },
         false},
        {"a name", [](TemplateEditorModel& m) { m.setName("Standup"); }, true},
        {"instructions only", [](TemplateEditorModel& m) { m.setAddendum("Punti"); }, true},
        {"editing, unchanged", [](TemplateEditorModel& m) { m.startEditing("A"); }, false},
        {"editing, name changed",
         [](TemplateEditorModel& m) {
             m.startEditing("A");
             m.setName("Retro");
         },
         true},
        {"editing, instructions changed",
         [](TemplateEditorModel& m) {
             m.startEditing("B");
             m.setAddendum("Rischi");
         },
         true},
        {"editing, changed and changed back",
         [](TemplateEditorModel& m) {
             m.startEditing("A");
             m.setName("Retro");
             // Restoring the stored name makes the form match the template again. The form is
             // compared with the stored values, not with whether anything was typed.
             m.setName("Retrospettiva");
         },
         false},
        {"Annulla",
         [](TemplateEditorModel& m) {
             m.startEditing("A");
             m.setName("Retro");
             m.resetForm();
         },
         false},
        {"added",
         [](TemplateEditorModel& m) {
             m.setName("Standup");
             // A committed form starts empty again and holds nothing.
             m.commit();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSettingsPort settings;
        settings.customTemplates = {{"A", "Retrospettiva", "Struttura in: obiettivi", false},
                                    {"B", "Kickoff", "", false}};
        UnsavedEdits edits;
        // The second argument is left null; the third is the registry the model joins while its
        // form holds text.
        TemplateEditorModel model(&settings, nullptr, &edits);
        c.type(model);
        EXPECT_EQ(model.hasUnsavedForm(), c.unsaved);
        // The registry mirrors hasUnsavedForm: the model joins when text appears and leaves when
        // it goes.
        EXPECT_EQ(edits.holds(&model), c.unsaved);
    }
}

// What the question before closing or quitting does with the form: "Salva" adds or saves the
// template (nothing can be stored without a name: the question stays), "Non salvare" empties it.
TEST(TemplateEditorModelTest, TheQuestionSavesOrDropsTheForm) {
    UnsavedEdits edits; // outlives the model, which releases itself from it
    struct {
        test::FakeSettingsPort settings;
        std::unique_ptr<TemplateEditorModel> model;
    } tab;
    tab.settings.customTemplates = {{"A", "Retrospettiva", "Struttura in: obiettivi", false}};
    tab.model = std::make_unique<TemplateEditorModel>(&tab.settings, nullptr, &edits);

    tab.model->startEditing("A");
    tab.model->setName("Retro");
    // Save commits the edit of A, which empties the form and removes the model from the registry;
    // settle reports true.
    EXPECT_TRUE(edits.settle(UnsavedEdits::Answer::Save));
    EXPECT_EQ(tab.settings.log, QStringList{"update A Retro|Struttura in: obiettivi"});
    EXPECT_FALSE(tab.model->isEditing());
    EXPECT_FALSE(edits.any());

    tab.model->setAddendum("Punti senza nome");
    EXPECT_FALSE(edits.settle(UnsavedEdits::Answer::Save)) << "a template without a name cannot be added";
    EXPECT_EQ(tab.model->addendum(), "Punti senza nome") << "the typed text stays";
    // The model stays registered, so the question can be asked again.
    EXPECT_TRUE(edits.holds(tab.model.get()));

    // Discard empties the form without sending anything to the store.
    EXPECT_TRUE(edits.settle(UnsavedEdits::Answer::Discard));
    EXPECT_EQ(tab.model->addendum(), QString());
    EXPECT_FALSE(edits.any());
    EXPECT_EQ(tab.settings.log.size(), 1) << "nothing more was sent";

    tab.model->setName("Ancora");
    ASSERT_TRUE(edits.any());
    // Destroying a model that still holds text removes it from the registry.
    tab.model.reset();
    EXPECT_FALSE(edits.any());
}

// The library does not take the form (another program's lock): the question's "Salva" stays, with
// the text on screen, rather than letting the form go; a process about to end keeps the form, new or
// a change with what it was made over, for the next start, and the text stays on screen. Once the
// library takes it, it is stored as usual.
TEST(TemplateEditorModelTest, AFormTheLibraryRefusesIsKeptForTheNextStart) {
    // Runs once for a new template and once for a change to A, because a kept change also carries
    // the name and instructions it was made over.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "a change of a template" : "a new template");
        UnsavedEdits edits; // outlives the model, which releases itself from it
        test::FakeSettingsPort settings;
        settings.customTemplates = {{"A", "Retrospettiva", "Struttura in: obiettivi", false}};
        // With operations ignored, nothing the model sends is stored.
        settings.ignoreTemplateOperations = true;
        TemplateEditorModel model(&settings, nullptr, &edits);
        if (change)
            model.startEditing("A");
        model.setName("Vendite");
        model.setAddendum("Elenca le obiezioni.");

        EXPECT_FALSE(edits.settle(UnsavedEdits::Answer::Save)) << "the question lets the form go unstored";
        EXPECT_EQ(model.name(), "Vendite");
        EXPECT_TRUE(settings.keptForms.isEmpty()) << "kept for the next start while the window stays";

        // keepAll reports true while each form is either stored or kept. Here the store refuses,
        // so the form goes to the port's kept list.
        EXPECT_TRUE(edits.keepAll());
        // A kept change carries the id of A along with its stored name and instructions. A kept
        // new template has no id and empty originals.
        const RecoveryFolder::TemplateForm expected =
            change ? RecoveryFolder::TemplateForm{QStringLiteral("A"), "Vendite", "Elenca le obiezioni.",
                                                  "Retrospettiva", "Struttura in: obiettivi"}
                   : RecoveryFolder::TemplateForm{std::nullopt, "Vendite", "Elenca le obiezioni.", {}, {}};
        ASSERT_EQ(settings.keptForms.size(), 1) << "the form is lost";
        EXPECT_EQ(settings.keptForms.front(), expected);
        EXPECT_EQ(model.addendum(), "Elenca le obiezioni.") << "the text stays on screen";
        // Keeping does not settle the form: the model stays registered and its text stays.
        EXPECT_TRUE(edits.holds(&model));

        settings.keepFailure = QStringLiteral("disco pieno");
        // With keeping also failing, the form is neither stored nor kept, so keepAll reports
        // false.
        EXPECT_FALSE(edits.keepAll()) << "neither stored nor kept";

        settings.ignoreTemplateOperations = false;
        // Once operations apply, keepAll stores the form. Nothing more is kept, and the model
        // leaves the registry.
        EXPECT_TRUE(edits.keepAll());
        EXPECT_EQ(settings.keptForms.size(), 1);
        EXPECT_FALSE(edits.holds(&model));
        // A change replaces A, leaving one template; a new template adds a second. Either way the
        // last one is named Vendite.
        EXPECT_EQ(settings.customTemplates.size(), change ? 1 : 2);
        EXPECT_EQ(settings.customTemplates.back().name, "Vendite");
    }
}

TEST(TemplateEditorModelTest, CanSaveNeedsAVisibleCharacterInTheName) {
    Tab tab;
    // Blanks of any kind leave the name unsavable, including the non-ASCII ones below. One visible
    // character, even a digit or a colon, is enough.
    for (const auto& [name, canSave] : {
             std::pair{"", false},
             std::pair{"   ", false},
             std::pair{"\n\t \n", false},
             std::pair{"\u00a0\u2028\u0085", false}, // no-break space, line separator, next line
             std::pair{" x ", true},
             std::pair{"1:1", true},
         }) {
        tab.model->setName(QString::fromUtf8(name));
        EXPECT_EQ(tab.model->canSave(), canSave) << name;
    }
    tab.model->setName("   ");
    tab.model->commit(); // the button is disabled: nothing is sent
    EXPECT_EQ(tab.settings.log, QStringList{});
    tab.model->setName("Solo nome");
    // Empty instructions do not block saving; only the name is required.
    tab.model->setAddendum("");
    EXPECT_TRUE(tab.model->canSave());
}

TEST(TemplateEditorModelTest, TheUsersTemplatesFollowTheContainer) {
    Tab tab;
    const auto rows = [&] {
        // What the rows show: the name, and "+" when the instructions line shows too.
        QStringList list;
        auto* customs = tab.model->customs();
        for (int row = 0; row < customs->rowCount(); ++row) {
            const QModelIndex index = customs->index(row);
            list.append(customs->data(index, customs->role("name")).toString() +
                        (customs->data(index, customs->role("showsAddendum")).toBool() ? "+" : ""));
        }
        return list;
    };
    EXPECT_TRUE(tab.model->hasCustoms());
    EXPECT_EQ(rows(), (QStringList{"Retrospettiva+", "Kickoff"})); // an empty addendum shows only the name

    tab.model->setName("Intervista tecnica");
    tab.model->setAddendum("Domande e risposte");
    // A committed template is added at the end of the list.
    tab.model->commit();
    EXPECT_EQ(rows(), (QStringList{"Retrospettiva+", "Kickoff", "Intervista tecnica+"}));

    tab.model->remove("A");
    tab.model->remove("B");
    // The fake gave the new template the id T1, so removing A, B and T1 empties the list.
    tab.model->remove("T1");
    EXPECT_FALSE(tab.model->hasCustoms());
    EXPECT_EQ(tab.model->customs()->rowCount(), 0);
    // The built-in names sit on one line joined by a middle dot, and they remain when no user
    // template is left.
    EXPECT_EQ(tab.model->builtInLine(), QString::fromUtf8("Generale · 1:1 · Vendita · Standup · Intervista"));
}

} // namespace
} // namespace nolari
