// The transcription tab: key terms saved through the settings file, the confirmation, the
// default-template picker and the switches.
#include "app/Views/Settings/TranscriptionTabModel.h"

#include "app/App/UnsavedEdits.h"
#include "support/Settings/FakeSettingsPort.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::FakeSettingsPort;

// Tests the transcription tab model over the fake settings port. Key terms are typed as
// comma-separated text, parsed into a list on save, and reported to an UnsavedEdits registry while
// they differ from what is stored. The switches and the default-template choice are written to the
// port at once. A fatal tester checks that the picker's list model stays consistent when templates
// change through the port. custom builds a user template with the given id and name and empty
// instructions.
NoteTemplate custom(const char* id, const char* name) {
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString(), false};
}

TEST(TranscriptionTabModelTest, SaveStoresTheTermsAndKeepsTheText) {
    FakeSettingsPort settings;
    TranscriptionTabModel tab(&settings);
    // Each term is trimmed and blank or empty entries are dropped, which leaves two terms.
    tab.setKeytermsText(" Velzio , ,Fiume Corse,,");
    tab.save();
    EXPECT_EQ(settings.storedKeyterms, (QStringList{"Velzio", "Fiume Corse"}));
    // The field keeps the text as typed; only the stored list is cleaned.
    EXPECT_EQ(tab.keytermsText(), " Velzio , ,Fiume Corse,,");
    tab.setKeytermsText(",, ,");
    tab.save();
    // Text made only of separators and blanks stores an empty list.
    EXPECT_EQ(settings.storedKeyterms, QStringList{});
}

TEST(TranscriptionTabModelTest, ReloadReplacesUnsavedText) {
    FakeSettingsPort settings;
    settings.storedKeyterms = {"Velzio", "Fiume Corse"};
    TranscriptionTabModel tab(&settings);
    // reload rebuilds the text from the stored terms, joined by a comma and a space, and drops
    // whatever was typed.
    tab.reload();
    EXPECT_EQ(tab.keytermsText(), "Velzio, Fiume Corse");
    tab.setKeytermsText("qualcosa di non salvato");
    tab.reload();
    EXPECT_EQ(tab.keytermsText(), "Velzio, Fiume Corse");
    // reload never writes to the port.
    EXPECT_EQ(settings.log, QStringList{});
}

// Typed key terms that differ from the stored ones are unsaved text until saved or dropped, so
// that closing the window or quitting asks; other spacing of the same terms is no change.
TEST(TranscriptionTabModelTest, TypedTermsAreUnsavedUntilSavedOrDropped) {
    FakeSettingsPort settings;
    settings.storedKeyterms = {"Velzio", "Fiume Corse"};
    UnsavedEdits edits;
    auto tab = std::make_unique<TranscriptionTabModel>(&settings, nullptr, &edits);
    EXPECT_FALSE(tab->hasUnsavedKeyterms()) << "a tab never shown holds nothing typed";
    tab->reload();
    tab->setKeytermsText(" Velzio,Fiume Corse ,");
    // Text is compared after parsing, so other spacing and a trailing comma give the same list.
    EXPECT_FALSE(tab->hasUnsavedKeyterms());
    EXPECT_FALSE(edits.any());

    tab->setKeytermsText("Velzio, Fiume Corse, Nolari");
    EXPECT_TRUE(tab->hasUnsavedKeyterms());
    EXPECT_TRUE(edits.holds(tab.get()));
    tab->save();
    EXPECT_FALSE(tab->hasUnsavedKeyterms());
    EXPECT_FALSE(edits.any());

    tab->setKeytermsText("da scartare");
    // Discard restores the text of the stored list and leaves the store as it was.
    EXPECT_TRUE(edits.settle(UnsavedEdits::Answer::Discard));
    EXPECT_EQ(tab->keytermsText(), "Velzio, Fiume Corse, Nolari");
    EXPECT_EQ(settings.storedKeyterms, (QStringList{"Velzio", "Fiume Corse", "Nolari"}));
    EXPECT_FALSE(edits.any());

    tab->setKeytermsText("Nuovo termine");
    // Save stores the typed terms the same way a direct save does.
    EXPECT_TRUE(edits.settle(UnsavedEdits::Answer::Save));
    EXPECT_EQ(settings.storedKeyterms, QStringList{"Nuovo termine"});
    EXPECT_FALSE(edits.any());

    tab->setKeytermsText("ancora");
    ASSERT_TRUE(edits.any());
    tab.reset();
    EXPECT_FALSE(edits.any());
}

// "Salvato" shows for 1.6 s after a save (the shared confirmation; each save has its own timer).
TEST(TranscriptionTabModelTest, SavedShowsForOnePointSixSeconds) {
    FakeSettingsPort settings;
    TranscriptionTabModel tab(&settings);
    QElapsedTimer clock;
    clock.start();
    tab.save();
    EXPECT_TRUE(tab.saved());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.saved(); }, 5000));
    // The flag must stay up for at least 1.6 seconds.
    EXPECT_GE(clock.elapsed(), 1600);
}

TEST(TranscriptionTabModelTest, SwitchesAreWrittenAtOnceAndOnlyOnAChange) {
    FakeSettingsPort settings;
    TranscriptionTabModel tab(&settings);
    tab.setProactiveCoach(true);
    // The repeated value writes nothing, so the log ends with four entries, not five.
    tab.setProactiveCoach(true); // the same value coming back from the switch
    tab.setEchoCancellation(true);
    tab.setRealtimeNotes(true);
    tab.setEchoCancellation(false);
    EXPECT_EQ(settings.log, (QStringList{"proactiveCoach=1", "echoCancellation=1", "realtimeNotes=1",
                                         "echoCancellation=0"}));
    EXPECT_TRUE(tab.proactiveCoach());
    EXPECT_FALSE(tab.echoCancellation());
    EXPECT_TRUE(tab.realtimeNotes());
}

TEST(TranscriptionTabModelTest, PickerWritesOnlyTheUsersChoice) {
    FakeSettingsPort settings;
    settings.customTemplates = {custom("T9", "Retrospettiva")};
    settings.defaultId = "T9";
    TranscriptionTabModel tab(&settings);
    QAbstractItemModelTester tester(tab.templateChoices(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto names = [&] {
        QStringList list;
        for (const TemplateChoice& choice : tab.templateChoices()->values())
            list.append(choice.name);
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"Generale", "1:1", "Vendita", "Standup", "Intervista", "Retrospettiva"}));
    // Index 5 is the user template, which comes after the five built-ins.
    EXPECT_EQ(tab.defaultTemplateIndex(), 5);

    // A template added or removed elsewhere rebuilds the list without storing a default.
    settings.createTemplate("Kickoff", "");
    // The added template appears in the list without changing the default.
    EXPECT_EQ(names().size(), 7);
    EXPECT_EQ(tab.defaultTemplateIndex(), 5);
    settings.log.clear();
    settings.deleteTemplate("T9"); // the default falls back to the general template
    EXPECT_EQ(settings.log, QStringList{"delete T9"});
    EXPECT_EQ(names(), (QStringList{"Generale", "1:1", "Vendita", "Standup", "Intervista", "Kickoff"}));
    // With T9 gone, the default falls back to index 0, the general template. The log shows the tab
    // stored nothing itself.
    EXPECT_EQ(tab.defaultTemplateIndex(), 0);

    tab.chooseDefaultTemplate(3);
    // Index 3 is the built-in whose id is standup.
    EXPECT_EQ(settings.defaultId, "standup");
    EXPECT_EQ(tab.defaultTemplateIndex(), 3);
    // Out-of-range indexes, above or below, are ignored and nothing is written.
    tab.chooseDefaultTemplate(99);
    tab.chooseDefaultTemplate(-1);
    EXPECT_EQ(settings.log, (QStringList{"delete T9", "defaultTemplate=standup"}));
}

} // namespace
} // namespace nolari
