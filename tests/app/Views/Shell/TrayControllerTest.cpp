/*
 * Tests drive a TrayController through update(hasKeys, recording) and then read back its menu,
 * icon name, icon and mode. Each test builds the controller from a Calls recorder, whose
 * TrayActions append a word to a log, so a test can see which action an entry ran. entries()
 * flattens the menu to captions, "—" for separators and " (off)" for disabled entries, so a whole
 * menu compares as one list. entry() finds an action by caption so it can be triggered. The order
 * is always: construct, update, then inspect or trigger.
 */
#include "Views/Shell/TrayController.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// The four lambdas fill TrayActions in the order open, newCall, settings, quit, and capture this,
// so a Calls must outlive the controller built from it; each test declares it before the
// controller.
struct Calls {
    QStringList log;
    TrayActions actions() {
        return {
            [this] { log.append(QStringLiteral("open")); },
            [this] { log.append(QStringLiteral("newCall")); },
            [this] { log.append(QStringLiteral("settings")); },
            [this] { log.append(QStringLiteral("quit")); },
        };
    }
};

// "—" stands for a separator; a disabled entry is marked with "(off)".
QStringList entries(const QMenu* menu) {
    QStringList list;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            list.append(QStringLiteral("—"));
        else
            list.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return list;
}

// The caption must match exactly; " (off)" is only added by entries(), so a disabled entry is
// still found by its bare text. Returns null when no entry matches.
QAction* entry(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

// One controller is updated through all four states in turn, so each row also checks that a
// rebuild drops the previous state's entries. Recording outranks keys: rows 3 and 4 give the same
// menu and icon. No entry may carry a shortcut, and updating alone must run no action.
TEST(TrayController, MenuAndIconByKeysAndRecording) {
    const struct {
        bool hasKeys;
        bool recording;
        QStringList entries;
        const char* icon;
    } cases[] = {
        {false,
         false,
         {"Apri Nolari per iniziare", "—", "Impostazioni…", "Esci da Nolari"},
         "waveform.circle"},
        {true,
         false,
         {"Nuova call", "Apri Nolari", "—", "Impostazioni…", "Esci da Nolari"},
         "waveform.circle"},
        {true,
         true,
         {"● Call in corso (off)", "Apri Nolari", "—", "Impostazioni…", "Esci da Nolari"},
         "waveform.circle.fill"},
        {false,
         true,
         {"● Call in corso (off)", "Apri Nolari", "—", "Impostazioni…", "Esci da Nolari"},
         "waveform.circle.fill"},
    };
    Calls calls;
    TrayController tray(calls.actions());
    for (const auto& c : cases) {
        tray.update(c.hasKeys, c.recording);
        EXPECT_EQ(entries(tray.menu()), c.entries) << "keys=" << c.hasKeys << " recording=" << c.recording;
        EXPECT_EQ(tray.iconName(), QString::fromLatin1(c.icon));
        EXPECT_FALSE(tray.icon().pixmap(32).isNull()) << c.icon;
        for (const QAction* action : tray.menu()->actions())
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_TRUE(calls.log.isEmpty());
}

// Triggering "Nuova call" once must log open before newCall, in that order.
TEST(TrayController, NewCallBringsTheWindowForwardThenAsks) {
    Calls calls;
    TrayController tray(calls.actions());
    tray.update(true, false);
    entry(tray.menu(), QStringLiteral("Nuova call"))->trigger();
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("open"), QStringLiteral("newCall")}));
}

// Each row gets a fresh recorder and controller, so the log holds only that entry's call. The
// disabled "● Call in corso" row expects an empty log, because a disabled QAction does not emit
// triggered.
TEST(TrayController, EachEntryRunsItsOwnAction) {
    const struct {
        bool hasKeys;
        bool recording;
        const char* caption;
        const char* call;
    } cases[] = {
        {false, false, "Apri Nolari per iniziare", "open"},
        {true, false, "Apri Nolari", "open"},
        {true, true, "Apri Nolari", "open"},
        {true, false, "Impostazioni…", "settings"},
        {false, true, "Impostazioni…", "settings"},
        {true, false, "Esci da Nolari", "quit"},
        {true, true, "Esci da Nolari", "quit"},
        {true, true, "● Call in corso", nullptr},
    };
    for (const auto& c : cases) {
        Calls calls;
        TrayController tray(calls.actions());
        tray.update(c.hasKeys, c.recording);
        QAction* action = entry(tray.menu(), QString::fromUtf8(c.caption));
        ASSERT_NE(action, nullptr) << c.caption;
        action->trigger();
        EXPECT_EQ(calls.log, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList()) << c.caption;
    }
}

TEST(TrayController, AnEntryMayLeadToARebuildWhileItRuns) {
    // Quitting asks while the recording goes on; the recording may end meanwhile, which
    // rebuilds the menu under the entry that is still running.
    TrayController* tray = nullptr;
    int quits = 0;
    // Only quit is set; the test triggers no other entry.
    TrayActions actions;
    actions.quit = [&] {
        ++quits;
        tray->update(true, false);
    };
    TrayController controller(actions);
    tray = &controller;
    // Starting while recording makes the rebuild inside quit a real change to Idle with "Nuova
    // call" shown.
    controller.update(true, true);
    entry(controller.menu(), QStringLiteral("Esci da Nolari"))->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(controller.mode(), MenuBarMode::Idle);
    EXPECT_NE(entry(controller.menu(), QStringLiteral("Nuova call")), nullptr);
    // Deferred deletes are delivered here, so objects dropped by the rebuild with deleteLater are
    // destroyed while the controller still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two identical updates must emit menuChanged twice, so update never skips a rebuild when its
// inputs are unchanged.
TEST(TrayController, EveryUpdateRebuildsEvenWithTheSameInputs) {
    Calls calls;
    TrayController tray(calls.actions());
    int rebuilds = 0;
    QObject::connect(&tray, &TrayController::menuChanged, [&] { ++rebuilds; });
    tray.update(true, false);
    tray.update(true, false);
    EXPECT_EQ(rebuilds, 2);
}

} // namespace
