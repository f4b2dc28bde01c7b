// The settings window over a real composition root and sync controller: its size and title, a
// fresh content on every opening, and closing it while work it started is still under way.
#include "app/App/ContainerWorld.h"
#include "app/Permissions/PermissionGate.h"
#include "app/Sync/SyncStore.h"
#include "support/FakeSyncBackend.h"
#include "support/Gui/QuickHarness.h"
#include "support/Settings/PermissionFakes.h"
#include "support/Settings/Settle.h"
#include "support/TaskOutcome.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace nolari {
namespace {

using test::QuickHarness;

const QUrl kWindow(QStringLiteral("qrc:/qt/qml/Nolari/Views/Shell/SettingsWindow.qml"));

struct Window {
    test::ContainerWorld world;
    test::AnswerGate remote; // holds the remote store's answers while closed
    std::shared_ptr<test::FakeSyncBackend> backend = std::make_shared<test::FakeSyncBackend>();
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<QuickHarness> gui;

    Window() {
        remote.open();
        backend->gate = &remote;
        ContainerDeps deps = world.deps();
        deps.makeSyncBackend = [backend = backend]() -> std::shared_ptr<SyncBackend> { return backend; };
        container = std::make_unique<AppContainer>(deps);
        test::runTask(container->sync()->refresh());
        gui = std::make_unique<QuickHarness>();
        EXPECT_NE(gui->load(kWindow), nullptr);
        gui->settle();
    }
    ~Window() {
        remote.open();
        gui.reset();
        test::settle();
        container.reset();
    }
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(gui->root()); }
    QQuickItem* find(const QString& name) const { return gui->find(name); }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        gui->click(item);
        gui->settle();
    }
    void type(const QString& field, const QString& text) {
        click(field);
        gui->typeText(text);
    }
    void reopen() {
        window()->close();
        gui->settle(50);
        window()->show();
        window()->requestActivate();
        gui->settle();
    }
};

TEST(SettingsWindow, EveryOpeningStartsOnTheFirstTabWithEmptyFields) {
    Window w;
    QQuickWindow* window = w.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Impostazioni"));
    EXPECT_EQ(window->size(), QSize(500, 62 + 450));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed size";
    ASSERT_NE(w.find("tab.permissions"), nullptr) << "the content is made over the container";
    EXPECT_TRUE(w.find("tab.permissions")->property("checked").toBool());

    w.click("tab.keys");
    QQuickItem* key = w.find("deepgramEntry")->findChild<QQuickItem*>("field");
    w.gui->click(key);
    w.gui->typeText("dg-typed");
    EXPECT_EQ(key->property("text").toString(), QStringLiteral("dg-typed"));

    window->close();
    w.gui->settle(50);
    EXPECT_EQ(w.find("keysTab"), nullptr) << "the content goes with the window";
    w.reopen();
    EXPECT_TRUE(w.find("tab.permissions")->property("checked").toBool());
    w.click("tab.keys");
    EXPECT_EQ(w.find("deepgramEntry")->findChild<QQuickItem*>("field")->property("text").toString(),
              QString());
    EXPECT_EQ(w.container->secrets()->get(SecretKey::deepgram), std::nullopt) << "nothing was saved";
}

// Key terms typed and not saved are not dropped by closing the window: it asks first, as the
// notes editor does ("Annulla" keeps the window and the text, "Non salvare" drops it, "Salva"
// stores it).
TEST(SettingsWindow, ClosingWithTypedKeyTermsAsksFirst) {
    Window w;
    w.container->setKeyterms({QStringLiteral("Velzio")});
    const QString ask = QStringLiteral("alert.unsavedEdits");
    const auto alertOpen = [&] {
        QObject* alert = w.gui->findObject(ask);
        return alert && alert->property("opened").toBool();
    };
    const auto button = [&](const char* name) {
        QObject* alert = w.gui->findObject(ask);
        QQuickItem* found = alert ? alert->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    const auto typeTerms = [&] {
        w.click("tab.transcription");
        w.click("keytermsField");
        w.gui->pressKey(Qt::Key_End);
        w.gui->typeText(QStringLiteral(", Fiume Corse"));
    };
    typeTerms();
    w.window()->close();
    w.gui->settle();
    EXPECT_TRUE(w.window()->isVisible());
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    w.gui->writeScreens(QStringLiteral("settings"), ask);

    w.gui->click(button("cancel"));
    w.gui->settle();
    EXPECT_FALSE(alertOpen());
    EXPECT_TRUE(w.window()->isVisible());
    EXPECT_EQ(w.find("keytermsField")->property("text").toString(), QStringLiteral("Velzio, Fiume Corse"));

    w.window()->close();
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    w.gui->click(button("other"));
    w.gui->settle(50);
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_EQ(w.container->keyterms(), QStringList{QStringLiteral("Velzio")});

    w.reopen();
    typeTerms();
    w.window()->close();
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    w.gui->click(button("action"));
    w.gui->settle(50);
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_EQ(w.container->keyterms(),
              (QStringList{QStringLiteral("Velzio"), QStringLiteral("Fiume Corse")}));

    // Nothing typed: the window closes at once.
    w.reopen();
    w.window()->close();
    w.gui->settle(50);
    EXPECT_FALSE(w.window()->isVisible());
}

// A template typed into the form and not added is not dropped by closing the window either: the
// question offers "Salva" while the form can be added (a name), and only "Annulla" and "Non
// salvare" while it cannot.
TEST(SettingsWindow, ClosingWithATypedTemplateAsksFirst) {
    Window w;
    const QString ask = QStringLiteral("alert.unsavedEdits");
    QObject* alert = nullptr;
    const auto alertOpen = [&] {
        alert = w.gui->findObject(ask);
        return alert && alert->property("opened").toBool();
    };
    const auto press = [&](const char* name) {
        QQuickItem* found = alert ? alert->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        ASSERT_NE(found, nullptr) << name;
        ASSERT_TRUE(found->isVisible()) << name;
        w.gui->click(found);
        w.gui->settle(50);
    };
    const auto customNames = [&] {
        QStringList names;
        for (const NoteTemplate& noteTemplate : w.container->templates())
            if (!noteTemplate.isBuiltIn)
                names.append(noteTemplate.name);
        return names;
    };

    w.click("tab.templates");
    w.type("addendumField", "Obiettivi, rischi");
    w.window()->close();
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Salvare le modifiche?"));
    const QQuickItem* action = alert->findChild<QQuickItem*>(QStringLiteral("action"));
    EXPECT_TRUE(!action || !action->isVisible()) << "a template without a name cannot be added";
    press("cancel");
    EXPECT_TRUE(w.window()->isVisible());
    w.type("nameField", "Retrospettiva");
    w.gui->writeScreens(QStringLiteral("settings"), QStringLiteral("settings-unsaved-template-form"));
    w.window()->close();
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    w.gui->writeScreens(QStringLiteral("settings"), ask + QStringLiteral(".template"));
    press("action");
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_EQ(customNames(), QStringList{QStringLiteral("Retrospettiva")});

    w.reopen();
    w.click("tab.templates");
    w.type("nameField", "Da scartare");
    w.window()->close();
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    press("other");
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_EQ(customNames(), QStringList{QStringLiteral("Retrospettiva")});
}

// Escape and Ctrl+W close the window as its close button does: at once with nothing typed, from
// the tab bar or from inside a field, and through the question about typed text otherwise
// (Escape there answers "Annulla").
TEST(SettingsWindow, EscapeAndCtrlWCloseItAskingFirstAboutTypedText) {
    Window w;
    const auto alertOpen = [&] {
        QObject* alert = w.gui->findObject(QStringLiteral("alert.unsavedEdits"));
        return alert && alert->property("opened").toBool();
    };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* where;
    } closers[] = {{Qt::Key_Escape, Qt::NoModifier, "tab.keys"},
                   {Qt::Key_W, Qt::ControlModifier, "tab.about"},
                   {Qt::Key_Escape, Qt::NoModifier, "keytermsField"},
                   {Qt::Key_W, Qt::ControlModifier, "keytermsField"}};
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.where);
        if (QString::fromLatin1(closer.where) == QLatin1String("keytermsField"))
            w.click("tab.transcription");
        w.click(closer.where);
        w.gui->pressKey(closer.key, closer.modifiers);
        ASSERT_TRUE(w.gui->waitFor([&] { return !w.window()->isVisible(); }));
        w.reopen();
    }

    w.container->setKeyterms({QStringLiteral("Velzio")});
    w.click("tab.transcription");
    w.click("keytermsField");
    w.gui->pressKey(Qt::Key_End);
    w.gui->typeText(QStringLiteral(", Fiume"));
    w.gui->pressKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    EXPECT_TRUE(w.window()->isVisible());
    w.gui->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(w.gui->waitFor([&] { return !alertOpen(); }));
    EXPECT_TRUE(w.window()->isVisible()) << "Escape on the question keeps the window and the text";
    EXPECT_EQ(w.find("keytermsField")->property("text").toString(), QStringLiteral("Velzio, Fiume"));
    w.gui->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(w.gui->waitFor(alertOpen));
    EXPECT_TRUE(w.window()->isVisible());
}

// The window closes while the set-up it started waits for the remote store: the set-up still
// ends in the controller, and nothing of the closed window is touched.
TEST(SettingsWindow, ClosingWhileSyncIsBeingSetUp) {
    Window w;
    ASSERT_EQ(w.container->sync()->state(), SyncStore::State::NeedsSetup);
    w.click("tab.sync");
    w.type("passphraseField", "frase lunga");
    w.type("confirmField", "frase lunga");
    w.remote.close();
    w.click("activateButton");
    EXPECT_TRUE(w.container->sync()->isBusy());
    w.window()->close();
    w.gui->settle(50);
    EXPECT_EQ(w.find("syncTab"), nullptr);
    w.remote.open();
    ASSERT_TRUE(w.gui->waitFor([&] { return !w.container->sync()->isBusy(); }, 20000));
    EXPECT_EQ(w.container->sync()->state(), SyncStore::State::Ready);

    w.reopen();
    w.click("tab.sync");
    EXPECT_TRUE(w.find("statusLine")->isVisible());
    EXPECT_FALSE(w.find("passphraseField")->isVisible());
}

// Back from the desktop's settings: the statuses are read again as soon as the window is active.
TEST(SettingsWindow, ThePermissionsAreReadAgainWhenTheWindowIsActiveAgain) {
    auto probe = std::make_shared<test::FakePermissionProbe>();
    probe->snapshot = AudioDeviceSnapshot{true, true, false};
    PermissionGate::setSharedProbe(probe);
    {
        Window w;
        QQuickWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // Just after a tick, so that the next one is 1.5 s away.
        const int ticked = probe->reads;
        ASSERT_TRUE(w.gui->waitFor([&] { return probe->reads > ticked; }, 2500));
        const int reads = probe->reads;
        probe->snapshot = AudioDeviceSnapshot{true, true, true};
        w.window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
        w.gui->settle(50);
        EXPECT_EQ(probe->reads, reads + 1) << "one read on activation, before the next tick";
        EXPECT_FALSE(w.find("screenRow")->findChild<QQuickItem*>("actionButton")->isVisible());
    }
    PermissionGate::setSharedProbe(nullptr);
}

} // namespace
} // namespace nolari
