// The desktop application's process: one running instance, the Italian locale, the container, the
// windows and their QML, and the ways the process ends (the quit guard, the termination signals,
// the session's end, the computer shutting down or going to sleep).
#include "App/AfterFirstFrame.h"
#include "App/AppContainer.h"
#include "App/Application.h"
#include "App/ContainerDeps.h"
#include "App/SecretsReadAhead.h"
#include "App/ShutdownLock.h"
#include "App/SingleInstance.h"
#include "Auth/SignInCallbacks.h"
#include "Design/Fonts.h"
#include "Design/Mnemonics.h"
#include "Views/CallDetail/DetailModels.h"
#include "Views/LiveCall/LiveCallController.h"
#include "Views/Shell/Shell.h"
#include "core/Text/Log.h"
#include "nolari/BuildConfig.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "platform/desktop/ShutdownInhibitor.h"
#include "platform/desktop/TerminationSignals.h"
#include "platform/websession/CallbackRouter.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

using namespace nolari;

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Nolari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nolari"));
    QApplication::setOrganizationName(QStringLiteral("Nolari"));
    QApplication::setDesktopFileName(QStringLiteral("nolari"));
    QApplication app(argc, argv);

    // One instance: a later launch hands itself (or the sign-in's redirect) to this one and ends.
    // The socket opens before the library does, so the launches made meanwhile are answered too.
    CallbackRouter instance;
    if (const std::optional<int> status = endAfterClaim(instance.claim(app.arguments())))
        return *status;
    routeSignInCallbacks(&instance);
    // The desktop is asked for light or dark now; the answer is awaited once the library is
    // open, so the two overlap.
    AppearanceMonitor::shared();
    // What the first screen does not need waits for the window's first frame.
    AfterFirstFrame afterFirstFrame;
    ContainerDeps deps = ContainerDeps::system();
    deps.afterStart = [&afterFirstFrame](std::function<void()> work) {
        afterFirstFrame.run(std::move(work));
    };
    // The user's own API keys, when the start looks them up, are asked of the system's secret
    // store now on a worker thread, while the fonts are loaded.
    if (AppContainer::readsKeysAtStart(deps))
        deps.secrets = std::make_shared<SecretsReadAhead>(
            deps.secrets, QList<SecretKey>{SecretKey::deepgram, SecretKey::anthropic});

    installItalianLocale();
    registerBundledFonts();
    installApplicationFont();
    disableMnemonics();
    // The main window is hidden, not closed, while the tray item can bring it back; every quit
    // goes through the shell's quit guard.
    QApplication::setQuitOnLastWindowClosed(false);

    AppContainer container(std::move(deps));
    // The application draws its own controls on the Basic style, whatever the desktop prefers.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules in the resources by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    Shell::Options options;
    options.helpUrl = QString::fromUtf8(build::helpUrl);
    Shell shell(&container, &engine, options);
    // "Apri Impostazioni" in the screens of a stored call opens the one settings window.
    DetailModels::setSettingsOpener([&shell] { shell.openSettings(); });
    QObject::connect(&instance, &CallbackRouter::openRequested, &shell, &Shell::open);
    // Give the desktop a moment to tell light from dark, so the first frame is drawn in the
    // right appearance; a missing or slow desktop portal costs at most this wait. A later launch
    // meanwhile is answered; nothing is recorded yet, so a termination signal meanwhile still
    // ends the process at once.
    AppearanceMonitor::shared()->waitForInitialState(500);

    // A signal, or the computer shutting down, ends the process once the typed text is saved and
    // the calls being recorded are stored, without their notes and without asking; a second one
    // meanwhile changes nothing.
    bool leaving = false;
    const auto storeCallsAndQuit = [&leaving] {
        if (std::exchange(leaving, true))
            return;
        []() -> QCoro::Task<void> {
            QCoro::Task<void> storing = Shell::storeForExit();
            co_await std::move(storing);
            QCoreApplication::exit(0);
        }();
    };
    // Until here a signal ends the process at once: nothing is being recorded yet.
    if (TerminationSignals* termination = TerminationSignals::install())
        QObject::connect(termination, &TerminationSignals::received, &shell,
                         [storeCallsAndQuit](int) { storeCallsAndQuit(); });
    // A logout that allows no question stores them before it lets the session end.
    shell.quitGuard()->setStoreBeforeUnattendedEnd(&LiveCallController::storeRunningCallsNow);
    // While a call records or is being stored, shutdown and sleep wait for it (up to logind's
    // delay); announced, they store it first.
    ShutdownInhibitor inhibitor;
    holdShutdownWhileCallsAreKept(&container, &inhibitor);
    QObject::connect(&inhibitor, &ShutdownInhibitor::prepareForShutdown, &shell, storeCallsAndQuit);
    QObject::connect(&inhibitor, &ShutdownInhibitor::prepareForSleep, &shell,
                     [] { LiveCallController::storeRunningCallsForExit(); });

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] {
            logLine(QStringLiteral("[Nolari] impossibile caricare la finestra principale"));
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    QQuickWindow* mainWindow = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    shell.setMainWindow(mainWindow);
    // The search index of an older library is filled in once the window is on screen, so the
    // start shows the library at once and the line under the search field says how far it is.
    afterFirstFrame.run([&container] { container.startSearchIndexFill(); });
    afterFirstFrame.watch(mainWindow);
    return app.exec();
}
