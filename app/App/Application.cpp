#include "App/Application.h"

#include <QApplication>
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

int runApplication(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Nolari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nolari"));
    QApplication::setOrganizationName(QStringLiteral("Nolari"));
    QApplication::setDesktopFileName(QStringLiteral("nolari"));
    QApplication app(argc, argv);
    installItalianLocale();

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] {
            std::fputs("[Nolari] impossibile caricare la finestra principale\n", stderr);
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}

} // namespace nolari
