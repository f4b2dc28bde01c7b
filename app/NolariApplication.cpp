#include "NolariApplication.h"

#include "App/AppContainer.h"
#include "App/Application.h"
#include "App/SecretsReadAhead.h"
#include "App/ShutdownLock.h"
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
#include <QUrl>
#include <utility>

namespace nolari {

NolariApplication::NolariApplication(CallbackRouter* instance, Options options) {
    routeSignInCallbacks(instance);
    // The desktop is asked for light or dark now; the answer is awaited once the library is
    // open, so the two overlap.
    AppearanceMonitor::shared();
    ContainerDeps deps = ContainerDeps::system(std::move(options.endpoints));
    // What the first screen does not need waits for the window's first frame.
    deps.afterStart = [this](std::function<void()> work) { m_afterFirstFrame.run(std::move(work)); };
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

    m_container = std::make_unique<AppContainer>(std::move(deps));
    // The application draws its own controls on the Basic style, whatever the desktop prefers. The
    // style can only be set before the first QML engine loads the controls: an application built
    // again in the same process keeps it.
    if (QQuickStyle::name() != QLatin1String("Basic"))
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Qt 6.4 does not look for modules in the resources by default.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    Shell::Options shellOptions;
    shellOptions.helpUrl = QString::fromUtf8(build::helpUrl);
    m_shell = std::make_unique<Shell>(m_container.get(), m_engine.get(), shellOptions);
    // "Apri Impostazioni" in the screens of a stored call and in a recording window opens the one
    // settings window.
    const auto openSettings = [shell = QPointer<Shell>(m_shell.get())] {
        if (shell)
            shell->openSettings();
    };
    DetailModels::setSettingsOpener(openSettings);
    LiveCallController::setDefaultSettingsOpener(openSettings);
    QObject::connect(instance, &CallbackRouter::openRequested, m_shell.get(), &Shell::open);
    // Give the desktop a moment to tell light from dark, so the first frame is drawn in the
    // right appearance; a missing or slow desktop portal costs at most this wait. A later launch
    // meanwhile is answered; nothing is recorded yet, so a termination signal meanwhile still
    // ends the process at once.
    AppearanceMonitor::shared()->waitForInitialState(500);

    // A signal, or the computer shutting down, ends the process once the typed text is saved and
    // the calls being recorded are stored, without their notes and without asking; a second one
    // meanwhile changes nothing.
    const auto storeCallsAndQuit = [this] {
        if (std::exchange(m_leaving, true))
            return;
        []() -> QCoro::Task<void> {
            QCoro::Task<void> storing = Shell::storeForExit();
            co_await std::move(storing);
            QCoreApplication::exit(0);
        }();
    };
    // Until here a signal ends the process at once: nothing is being recorded yet.
    if (TerminationSignals* termination = TerminationSignals::install())
        QObject::connect(termination, &TerminationSignals::received, m_shell.get(),
                         [storeCallsAndQuit](int) { storeCallsAndQuit(); });
    // While a call records or is being stored, shutdown and sleep wait for it (up to logind's
    // delay); announced, they store it first.
    m_inhibitor = std::make_unique<ShutdownInhibitor>();
    holdShutdownWhileCallsAreKept(m_container.get(), m_inhibitor.get());
    QObject::connect(m_inhibitor.get(), &ShutdownInhibitor::prepareForShutdown, m_shell.get(),
                     storeCallsAndQuit);
    QObject::connect(m_inhibitor.get(), &ShutdownInhibitor::prepareForSleep, m_shell.get(),
                     [] { LiveCallController::storeRunningCallsForExit(); });

    QObject::connect(
        m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] {
            logLine(QStringLiteral("[Nolari] impossibile caricare la finestra principale"));
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
}

NolariApplication::NolariApplication(CallbackRouter* instance) : NolariApplication(instance, Options()) {}

NolariApplication::~NolariApplication() {
    DetailModels::setSettingsOpener({});
    LiveCallController::setDefaultSettingsOpener({});
}

bool NolariApplication::start() {
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_mainWindow = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
    m_shell->setMainWindow(m_mainWindow);
    // The search index of an older library is filled in once the window is on screen, so the
    // start shows the library at once and the line under the search field says how far it is.
    m_afterFirstFrame.run([container = QPointer<AppContainer>(m_container.get())] {
        if (container)
            container->startSearchIndexFill();
    });
    m_afterFirstFrame.watch(m_mainWindow);
    return true;
}

} // namespace nolari
