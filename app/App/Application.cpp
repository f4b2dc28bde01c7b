#include "App/Application.h"

#include "Design/Theme.h"
#include "core/Text/Log.h"
#include "platform/desktop/AppearanceMonitor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QTranslator>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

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
    installItalianLocale();
    installApplicationFont();
    // Give the desktop a moment to tell light from dark, so the first frame is drawn in the
    // right appearance; a missing or slow desktop portal costs at most this wait.
    AppearanceMonitor::shared()->waitForInitialState(500);

    QQmlApplicationEngine engine;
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
    return app.exec();
}

} // namespace nolari
