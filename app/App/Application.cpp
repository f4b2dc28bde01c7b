#include "App/Application.h"

#include "App/AppContainer.h"
#include "App/ContainerDeps.h"
#include "Auth/SignInCallbacks.h"
#include "Design/Fonts.h"
#include "Design/Mnemonics.h"
#include "Design/Theme.h"
#include "Views/CallDetail/DetailModels.h"
#include "Views/Shell/Shell.h"
#include "core/Text/Log.h"
#include "nolari/BuildConfig.h"
#include "platform/desktop/AppearanceMonitor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

namespace nolari {

void installItalianLocale() {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalog : {"qtbase_it", "qtdeclarative_it"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalog), dir))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

void installApplicationFont() {
    if (!QFontDatabase::families().contains(Theme::fontFamily()))
        logLine(QStringLiteral(
            "[Nolari] font Inter non trovato (pacchetto fonts-inter): uso il font di sistema"));
    QFont font = QGuiApplication::font();
    font.setFamilies({Theme::fontFamily()});
    QGuiApplication::setFont(font);
}

int runApplication(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Nolari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nolari"));
    QApplication::setOrganizationName(QStringLiteral("Nolari"));
    QApplication::setDesktopFileName(QStringLiteral("nolari"));
    QApplication app(argc, argv);

    // A launch by the desktop with the sign-in's redirect only hands it to the running instance.
    if (const std::optional<int> code = handOffSignInCallback(app.arguments()))
        return *code;

    installItalianLocale();
    registerBundledFonts();
    installApplicationFont();
    disableMnemonics();
    // The main window is hidden, not closed, while the tray item can bring it back; every quit
    // goes through the shell's quit guard.
    QApplication::setQuitOnLastWindowClosed(false);
    // Give the desktop a moment to tell light from dark, so the first frame is drawn in the
    // right appearance; a missing or slow desktop portal costs at most this wait.
    AppearanceMonitor::shared()->waitForInitialState(500);
    startSignInCallbackRouting(&app);

    AppContainer container(ContainerDeps::system());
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
    if (mainWindow) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            mainWindow, &QQuickWindow::frameSwapped, &container,
            [&container, connection] {
                QObject::disconnect(*connection);
                container.startSearchIndexFill();
            },
            Qt::QueuedConnection);
    } else {
        container.startSearchIndexFill();
    }
    return app.exec();
}

} // namespace nolari
