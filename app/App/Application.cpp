/*
 * Sets the process-wide Italian locale with Qt's Italian catalogs, and makes the theme's font the
 * application default. A call made before the QCoreApplication exists sets only the locale and
 * leaves the flag unset, so a later call still installs the catalogs. Each catalog that fails to
 * load is deleted; the loaded ones are owned by the application instance.
 */
#include "App/Application.h"

#include "Design/Theme.h"
#include "core/Text/Log.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    // The family is set even when it is missing, so this log line is the only sign that Qt falls
    // back to the system font.
    if (!QFontDatabase::families().contains(Theme::fontFamily()))
        logLine(QStringLiteral(
            "[Nolari] font Inter non trovato (pacchetto fonts-inter): uso il font di sistema"));
    QFont font = QGuiApplication::font();
    font.setFamilies({Theme::fontFamily()});
    QGuiApplication::setFont(font);
}

} // namespace nolari
