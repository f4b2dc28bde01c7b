#include "Design/Fonts.h"

#include "core/Text/Log.h"

#include <QDir>
#include <QFontDatabase>

namespace nolari {

QStringList registerBundledFonts() {
    static QStringList families;
    static bool done = false;
    if (done)
        return families;
    done = true;
    const QDir dir(QStringLiteral(":/qt/qml/Nolari/Fonts"));
    const QStringList files = dir.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
    if (files.isEmpty())
        logLine(QStringLiteral("[Nolari] nessun font tra le risorse dell'applicazione"));
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            logLine(QStringLiteral("[Nolari] font non caricato: ") + file);
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families.append(family);
    }
    return families;
}

} // namespace nolari
