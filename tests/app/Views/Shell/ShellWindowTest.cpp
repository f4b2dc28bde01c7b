#include "../../App/ContainerWorld.h"
#include "App/Application.h"
#include "Design/Palette.h"
#include "Design/Theme.h"
#include "Design/UrlOpener.h"
#include "Views/Shell/Shell.h"
#include "core/Auth/AuthProvider.h"
#include "platform/desktop/ProgramRun.h"
#include "support/Desktop/StandInProgram.h"
#include "support/Gui/QuickHarness.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace nolari;
using nolari::test::ContainerWorld;
using nolari::test::QuickHarness;

namespace {

// An account whose stored sign-in is restored when the test says so.
class HeldAuthProvider final : public QObject, public AuthProvider {
    Q_OBJECT
public:
    std::optional<AuthUser> user;
    bool released = false;

    void release() {
        released = true;
        emit go();
    }

    QCoro::Task<std::optional<AuthUser>> restoreSession() override {
        if (!released) {
            auto wait = qCoro(this, &HeldAuthProvider::go);
            co_await wait;
        }
        co_return user;
    }
    QCoro::Task<AuthUser> signInWithApple() override { co_return AuthUser{}; }
    QCoro::Task<AuthUser> signInWithGoogle() override { co_return AuthUser{}; }
    QCoro::Task<void> signOut() override { co_return; }

signals:
    void go();
};

const QUrl kMain(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml"));

// The main window over a container of fakes, with the shell in front of it.
struct App {
    ContainerWorld world;
    std::shared_ptr<HeldAuthProvider> account = std::make_shared<HeldAuthProvider>();
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<QuickHarness> gui;
    std::unique_ptr<Shell> shell;
    int asked = 0;
    bool answerQuit = false;
    UnsavedEdits edits;
    int editsAsked = 0;
    UnsavedEdits::Answer editsAnswer = UnsavedEdits::Answer::Stay;
    // Where the container hands the work that follows its start; empty: the container's default.
    std::function<void(std::function<void()>)> afterStart;

    void start(std::optional<bool> trayHost = false) {
        ContainerDeps deps = world.deps();
        deps.makeAuthProvider = [account = account]() -> std::shared_ptr<AuthProvider> { return account; };
        deps.afterStart = afterStart;
        container = std::make_unique<AppContainer>(deps);
        gui = std::make_unique<QuickHarness>();
        Shell::Options options;
        options.showTray = false;
        options.trayHost = trayHost;
        options.helpUrl = QStringLiteral("https://nolari.app/guida");
        options.askToQuit = [this] {
            ++asked;
            return answerQuit;
        };
        options.unsavedEdits = &edits;
        options.askAboutEdits = [this] {
            ++editsAsked;
            return editsAnswer;
        };
        shell = std::make_unique<Shell>(container.get(), &gui->engine(), options);
        ASSERT_NE(gui->load(kMain), nullptr);
        shell->setMainWindow(window());
    }
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(gui->root()); }
    // The screen the root view shows: the one loader that is current and fully shown, once any
    // crossfade has ended (a loaded machine draws the fade in fewer, later frames).
    int shownScreen() {
        gui->settle();
        gui->waitFor([&] {
            int current = 0, visible = 0;
            bool settled = true;
            for (int index = 0; index < 4; ++index) {
                QQuickItem* slot = gui->find(QStringLiteral("rootScreen%1").arg(index));
                if (!slot)
                    continue;
                visible += slot->isVisible() ? 1 : 0;
                if (slot->property("current").toBool()) {
                    ++current;
                    settled = settled && slot->opacity() == 1.0;
                }
            }
            return settled && current == 1 && visible == 1;
        });
        int shown = -1;
        for (int index = 0; index < 4; ++index) {
            QQuickItem* slot = gui->find(QStringLiteral("rootScreen%1").arg(index));
            if (slot && slot->property("current").toBool() && slot->isVisible() && slot->opacity() == 1.0) {
                EXPECT_EQ(shown, -1) << "two screens shown";
                shown = index;
            }
        }
        return shown;
    }
    ~App() {
        // A restore still waiting ends, so its coroutine is not left behind.
        if (!account->released)
            account->release();
        shell.reset();
        gui.reset();
        container.reset();
    }
};

enum Screen { Error, Loading, Onboarding, Library };

TEST(ShellWindow, TheRootViewFollowsTheStartUpTheAccountAndTheKeys) {
    struct Row {
        const char* name;
        bool brokenLibrary;
        bool restored;
        bool signedIn;
        const char* apiMode;
        Screen expected;
    };
    const Row rows[] = {
        {"error", true, true, true, "proxy", Error},
        {"error-while-loading", true, false, false, "proxy", Error},
        {"loading", false, false, false, "proxy", Loading},
        {"onboarding-signed-out", false, true, false, "proxy", Onboarding},
        {"onboarding-without-keys", false, true, true, "ownKeys", Onboarding},
        {"library", false, true, true, "proxy", Library},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        App app;
        app.world.hasDataDirectory = !row.brokenLibrary;
        app.world.defaults->put(QStringLiteral("nolari.apiMode"), QString::fromLatin1(row.apiMode));
        if (row.signedIn)
            app.account->user = AuthUser{QStringLiteral("stub-apple"), QStringLiteral("Giulia"), {}, {}};
        app.start();
        if (row.restored)
            app.account->release();
        EXPECT_EQ(app.shownScreen(), row.expected);
        if (row.expected == Error || row.expected == Loading || std::string(row.name) == "library" ||
            std::string(row.name) == "onboarding-signed-out")
            app.gui->writeScreens(QStringLiteral("shell"),
                                  QStringLiteral("root-") + QString::fromLatin1(row.name));
    }
}

// The application hands the restore of the stored sign-in to the work that waits for the main
// window's first frame: until it runs, the window shows the loading screen, even with a sign-in
// that would be restored at once.
TEST(ShellWindow, TheLoadingScreenShowsUntilTheStartHandsOverTheRestore) {
    App app;
    app.account->released = true;
    std::vector<std::function<void()>> held;
    app.afterStart = [&held](std::function<void()> work) { held.push_back(std::move(work)); };
    app.start();
    EXPECT_EQ(app.shownScreen(), Loading);
    EXPECT_EQ(app.container->auth()->state().kind(), AuthState::Kind::Loading);
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    EXPECT_EQ(app.shownScreen(), Onboarding);
}

TEST(ShellWindow, TheMainWindowIsDrawnOnTheThemeBackgroundInInter) {
    App app;
    app.start();
    for (bool dark : {false, true}) {
        app.gui->setDark(dark);
        EXPECT_EQ(app.window()->color(), Theme::resolved(Palette::bg, dark));
    }
    EXPECT_EQ(app.window()->property("font").value<QFont>().family(), QStringLiteral("Inter"));
}

TEST(ShellWindow, SigningInMovesFromTheFirstRunToTheLibrary) {
    App app;
    app.start();
    app.account->release();
    ASSERT_EQ(app.shownScreen(), Onboarding);
    // Nobody signed in yet: the new-call command still raises the flag, and the library is not shown.
    app.gui->pressKey(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(app.container->newCallRequested());
    app.container->auth()->signInApple();
    app.gui->waitFor([&] { return app.container->auth()->state().isSignedIn(); });
    EXPECT_EQ(app.shownScreen(), Library);
}

TEST(ShellWindow, ClosingTheMainWindowHidesItWhileTheTrayCanBringItBack) {
    App app;
    app.start(/*trayHost=*/true);
    app.account->release();
    app.gui->settle();
    app.container->setRecordingActive(true);
    app.window()->close();
    app.gui->settle(50);
    EXPECT_FALSE(app.window()->isVisible());
    EXPECT_EQ(app.asked, 0) << "hiding the window is not quitting";

    // "Apri Nolari" brings it back.
    QMenu* menu = app.shell->tray()->menu();
    QAction* openAction = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Apri Nolari"))
            openAction = action;
    ASSERT_NE(openAction, nullptr);
    openAction->trigger();
    EXPECT_TRUE(app.window()->isVisible());
}

TEST(ShellWindow, WithoutATrayClosingTheWindowAsksTheQuitGuard) {
    App app;
    app.start(/*trayHost=*/false);
    app.container->setRecordingActive(true);
    app.answerQuit = false;
    app.window()->close();
    EXPECT_EQ(app.asked, 1);
    EXPECT_TRUE(app.window()->isVisible()) << "\"Annulla\" keeps the window and the call";

    app.container->setRecordingActive(false);
    app.window()->close();
    EXPECT_EQ(app.asked, 1) << "nothing to lose: no question";
}

// Every way to quit meets the same question while a call is recorded or saved; "Annulla" keeps
// the application, its window and the call.
TEST(ShellWindow, EveryQuitRouteAsksTheOneQuitGuard) {
    struct Route {
        const char* name;
        std::function<void(App&)> quit;
    };
    const Route routes[] = {
        {"Ctrl+Q",
         [](App& app) {
             app.window()->requestActivate();
             app.gui->pressKey(Qt::Key_Q, Qt::ControlModifier);
         }},
        {"the tray's \"Esci da Nolari\"",
         [](App& app) {
             for (QAction* action : app.shell->tray()->menu()->actions())
                 if (action->text() == QStringLiteral("Esci da Nolari"))
                     action->trigger();
         }},
        {"a quit the desktop asks for",
         [](App&) {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
         }},
        {"closing the window without a tray", [](App& app) { app.window()->close(); }},
    };
    for (const Route& route : routes) {
        for (bool saving : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << route.name << (saving ? ", while saving" : ", while recording"));
            App app;
            app.start(/*trayHost=*/false);
            app.account->release();
            app.gui->settle(50);
            std::optional<AppContainer::SaveToken> save;
            if (saving)
                save = app.container->beginSave();
            else
                app.container->setRecordingActive(true);
            app.answerQuit = false;
            route.quit(app);
            app.gui->settle(50);
            EXPECT_EQ(app.asked, 1);
            EXPECT_TRUE(app.window()->isVisible());
            EXPECT_EQ(app.container->recordingActive(), !saving);
        }
    }
}

// Text typed and not saved (an open notes editor) is never lost by quitting: the quit asks,
// and stores it, drops it or stays as the user says; a failed save stays.
TEST(ShellWindow, QuittingWithUnsavedTextAsksToSaveIt) {
    App app;
    app.start(/*trayHost=*/false);
    app.account->release();
    app.gui->settle(50);
    QObject editor;
    bool saves = true;
    int saved = 0, discarded = 0;
    const auto type = [&] {
        app.edits.hold(&editor, {[&] {
                                     ++saved;
                                     if (saves)
                                         app.edits.release(&editor);
                                     return saves;
                                 },
                                 [&] { ++discarded; }});
    };
    QuitGuard& guard = *app.shell->quitGuard();

    type();
    app.editsAnswer = UnsavedEdits::Answer::Stay;
    app.window()->requestActivate();
    app.gui->pressKey(Qt::Key_Q, Qt::ControlModifier); // "Annulla"
    app.gui->settle(50);
    EXPECT_EQ(app.editsAsked, 1);
    EXPECT_EQ(app.asked, 0) << "no call is being recorded";
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_TRUE(app.edits.any());

    struct Case {
        const char* name;
        UnsavedEdits::Answer answer;
        bool saves;
        bool quits;
        int saved, discarded;
    };
    const Case cases[] = {
        {"Salva that fails", UnsavedEdits::Answer::Save, false, false, 1, 0},
        {"Salva", UnsavedEdits::Answer::Save, true, true, 1, 0},
        {"Non salvare", UnsavedEdits::Answer::Discard, true, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type();
        saves = c.saves;
        saved = discarded = 0;
        app.editsAnswer = c.answer;
        const int before = app.editsAsked;
        EXPECT_EQ(guard.requestQuit(), c.quits);
        EXPECT_EQ(app.editsAsked, before + 1);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(discarded, c.discarded);
        app.edits.release(&editor);
        app.gui->settle(20); // an allowed quit is remembered until the event loop runs again
    }

    // While recording, the call's question comes first; "Annulla" there asks nothing more.
    type();
    app.container->setRecordingActive(true);
    const int before = app.editsAsked;
    EXPECT_FALSE(guard.requestQuit());
    EXPECT_EQ(app.asked, 1);
    EXPECT_EQ(app.editsAsked, before);
    app.container->setRecordingActive(false);

    // Nothing unsaved: no question.
    app.edits.release(&editor);
    EXPECT_TRUE(guard.requestQuit());
    EXPECT_EQ(app.editsAsked, before);
}

// A logout that allows no question stores the typed text that is not saved, without asking,
// before the session ends; one that allows a question asks as quitting does.
TEST(ShellWindow, ALogoutThatAllowsNoQuestionSavesTypedText) {
    App app;
    app.start(/*trayHost=*/false);
    app.account->release();
    app.gui->settle(50);
    QObject editor;
    int saved = 0;
    app.edits.hold(&editor, {[&] {
                                 ++saved;
                                 app.edits.release(&editor);
                                 return true;
                             },
                             [] {}});

    EXPECT_TRUE(app.shell->quitGuard()->allowSessionEnd(false));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(app.editsAsked, 0);
    EXPECT_FALSE(app.edits.any());

    app.edits.hold(&editor, {[&] {
                                 ++saved;
                                 return true;
                             },
                             [] {}});
    app.editsAnswer = UnsavedEdits::Answer::Stay;
    EXPECT_FALSE(app.shell->quitGuard()->allowSessionEnd(true));
    EXPECT_EQ(app.editsAsked, 1);
    EXPECT_EQ(saved, 1);
    app.edits.release(&editor);
}

TEST(ShellWindow, TheTrayNewCallBringsTheWindowForwardThenRaisesTheFlag) {
    App app;
    app.start(true);
    app.account->release();
    app.window()->hide();
    bool visibleWhenRaised = false;
    QObject::connect(app.container.get(), &AppContainer::newCallRequestedChanged, app.container.get(),
                     [&] { visibleWhenRaised = app.window()->isVisible(); });
    QAction* newCall = nullptr;
    for (QAction* action : app.shell->tray()->menu()->actions())
        if (action->text() == QStringLiteral("Nuova call"))
            newCall = action;
    ASSERT_NE(newCall, nullptr) << "proxy mode: keys usable, the menu offers a new call";
    newCall->trigger();
    EXPECT_TRUE(app.container->newCallRequested());
    EXPECT_TRUE(visibleWhenRaised);
}

TEST(ShellWindow, OneSettingsWindowReusedAndTheHelpPageOnlyWhenItParses) {
    App app;
    app.start();
    app.shell->openSettings();
    QQuickWindow* first = app.shell->settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->title(), QStringLiteral("Impostazioni"));
    first->close();
    app.window()->requestActivate();
    app.gui->pressKey(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(app.shell->settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());
    first->close();

    QList<QUrl> opened;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    app.window()->requestActivate();
    app.gui->pressKey(Qt::Key_F1);
    UrlOpener::setHandler(previous);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://nolari.app/guida"))});
}

// The settings window belongs to the main window: it stands over it (the main window is its
// transient parent) and opens centred on it, wherever the main window lies.
TEST(ShellWindow, TheSettingsWindowOpensCentredOverTheMainWindow) {
    App app;
    app.start();
    for (const QRect placed : {QRect(300, 200, 1100, 720), QRect(40, 60, 900, 600)}) {
        SCOPED_TRACE(testing::Message() << placed.x() << "," << placed.y());
        app.window()->setGeometry(placed);
        app.gui->settle(50);
        app.shell->openSettings();
        QQuickWindow* settings = app.shell->settingsWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(app.gui->waitFor([&] { return settings->isVisible(); }));
        EXPECT_EQ(settings->transientParent(), app.window());
        const QPoint centre = app.window()->geometry().center();
        const QPoint shown = settings->geometry().center();
        EXPECT_LE(std::abs(shown.x() - centre.x()), 1) << shown.x() << " for " << centre.x();
        EXPECT_LE(std::abs(shown.y() - centre.y()), 1) << shown.y() << " for " << centre.y();
        settings->close();
        ASSERT_TRUE(app.gui->waitFor([&] { return !settings->isVisible(); }));
    }
}

// The library's primary menu runs the shell's commands: the settings window, the help page and
// the quit guard.
TEST(ShellWindow, TheLibrarysPrimaryMenuRunsTheShellsCommands) {
    App app;
    app.account->user = AuthUser{QStringLiteral("stub-apple"), QStringLiteral("Giulia"), {}, {}};
    app.start();
    app.account->release();
    ASSERT_EQ(app.shownScreen(), Library);
    QList<QUrl> opened;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    app.container->setRecordingActive(true);
    QObject* menu = app.gui->findObject(QStringLiteral("library.commands"));
    ASSERT_NE(menu, nullptr);
    for (const char* command : {"command.settings", "command.help", "command.quit"}) {
        SCOPED_TRACE(command);
        app.gui->click(app.gui->find(QStringLiteral("library.primaryMenu")));
        ASSERT_TRUE(app.gui->waitFor([&] { return menu->property("opened").toBool(); }));
        QQuickItem* entry = app.gui->find(QString::fromLatin1(command));
        ASSERT_NE(entry, nullptr);
        app.gui->settle(50);
        app.gui->click(entry);
        ASSERT_TRUE(app.gui->waitFor([&] { return !menu->property("visible").toBool(); }));
    }
    UrlOpener::setHandler(previous);
    ASSERT_NE(app.shell->settingsWindow(), nullptr);
    EXPECT_TRUE(app.shell->settingsWindow()->isVisible());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://nolari.app/guida"))});
    EXPECT_EQ(app.asked, 1) << "quitting during a call asks first";
    EXPECT_TRUE(app.window()->isVisible());
}

// The keyboard opens the settings from the library's primary menu; Escape closes them, and back
// in the main window the menu's button has the focus again with its ring, as before the menu.
TEST(ShellWindow, TheRingComesBackWhenTheSettingsWindowCloses) {
    App app;
    app.account->user = AuthUser{QStringLiteral("stub-apple"), QStringLiteral("Giulia"), {}, {}};
    app.start();
    app.account->release();
    ASSERT_EQ(app.shownScreen(), Library);
    QQuickWindow* main = app.window();
    QQuickItem* button = app.gui->find(QStringLiteral("library.primaryMenu"));
    ASSERT_NE(button, nullptr);
    for (int i = 0; i < 80 && main->activeFocusItem() != button; ++i)
        app.gui->pressKey(Qt::Key_Tab);
    ASSERT_EQ(main->activeFocusItem(), button);
    ASSERT_TRUE(button->property("visualFocus").toBool());

    QObject* menu = app.gui->findObject(QStringLiteral("library.commands"));
    app.gui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(app.gui->waitFor([&] { return menu->property("opened").toBool(); }));
    app.gui->pressKey(Qt::Key_Down);
    app.gui->pressKey(Qt::Key_Down);
    ASSERT_EQ(menu->property("currentIndex").toInt(), 1) << "Impostazioni…";
    app.gui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(app.gui->waitFor(
        [&] { return app.shell->settingsWindow() && app.shell->settingsWindow()->isActive(); }));
    QQuickWindow* settings = app.shell->settingsWindow();

    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(app.gui->waitFor([&] { return !settings->isVisible(); }));
    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    app.gui->settle(50);
    EXPECT_EQ(main->activeFocusItem(), button);
    EXPECT_TRUE(button->property("visualFocus").toBool()) << "the ring is shown again";
}

// The message box on screen, if any.
QMessageBox* shownMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// The message that the help page did not open shows, with its address; Return closes it.
void expectHelpNotOpenedMessage(App& app) {
    QPointer<QMessageBox> box;
    ASSERT_TRUE(app.gui->waitFor([&] { return (box = shownMessageBox()) != nullptr; }))
        << "a message is shown";
    EXPECT_EQ(box->text(), QStringLiteral("Impossibile aprire la guida"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Nessun programma ha aperto la pagina della guida. Puoi aprirla nel browser "
                             "all'indirizzo https://nolari.app/guida"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(app.gui->waitFor([&] { return !box || !box->isVisible(); }));
}

// A help page that no program opens (no browser on this desktop) is not lost in silence: a
// message says so, with the address to open by hand.
TEST(ShellWindow, AHelpPageThatCannotBeOpenedSaysSo) {
    App app;
    app.start();
    int tried = 0;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl&) {
        ++tried;
        return false;
    });
    app.window()->requestActivate();
    app.gui->pressKey(Qt::Key_F1);
    UrlOpener::setHandler(previous);
    EXPECT_EQ(tried, 1);
    expectHelpNotOpenedMessage(app);
}

// The help page goes to the desktop's opener, xdg-open. When it finds no program for the page it
// ends with a failure status, and a message says so with the address; when it ends well nothing
// is said. Here xdg-open is a stand-in of the test's, first on the PATH.
TEST(ShellWindow, WhetherTheHelpPageOpenedIsToldByTheOpenersExitStatus) {
    for (const int status : {3, 0}) {
        SCOPED_TRACE(testing::Message() << "xdg-open ends with " << status);
        const test::StandInProgram opener(QStringLiteral("xdg-open"), status);
        App app;
        app.start();
        app.window()->requestActivate();
        app.gui->pressKey(Qt::Key_F1);
        ASSERT_TRUE(app.gui->waitFor([&] { return !opener.runs().isEmpty(); }));
        EXPECT_EQ(opener.runs(), QStringList{QStringLiteral("https://nolari.app/guida")});
        ASSERT_TRUE(app.gui->waitFor([&] { return runningPrograms() == 0; }));
        QCoreApplication::processEvents();
        if (status == 0)
            EXPECT_EQ(shownMessageBox(), nullptr) << "the page opened";
        else
            expectHelpNotOpenedMessage(app);
    }
}

TEST(ShellWindow, AHelpAddressThatDoesNotParseOpensNothing) {
    ContainerWorld world;
    auto container = world.start();
    QuickHarness gui;
    Shell::Options options;
    options.showTray = false;
    options.helpUrl = QStringLiteral("http://exa mple.com/%zz");
    Shell shell(container.get(), &gui.engine(), options);
    int opened = 0;
    const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl&) {
        ++opened;
        return true;
    });
    shell.openHelp();
    UrlOpener::setHandler(previous);
    EXPECT_EQ(opened, 0);
}

TEST(ShellWindow, TheLocaleIsItalianWhateverTheEnvironmentSays) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    installItalianLocale();
    EXPECT_EQ(QLocale().name(), QStringLiteral("it_IT"));
    QLocale::setDefault(before);
}

} // namespace

#include "ShellWindowTest.moc"
