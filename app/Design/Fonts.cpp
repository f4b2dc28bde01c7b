#include "Design/Fonts.h"

#include "core/Text/Log.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>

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
        // A font stored uncompressed is read in place, from the program's own pages, not copied
        // to the heap; the font database keeps the bytes it is given for the process's life.
        const QResource resource(dir.filePath(file));
        const int id = resource.compressionAlgorithm() == QResource::NoCompression && resource.data()
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char*>(resource.data()), resource.size()))
                           : QFontDatabase::addApplicationFont(dir.filePath(file));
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
