#include "Auth/PropertyList.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace nolari::PropertyList {

namespace {

using Dictionary = QHash<QString, std::optional<QString>>;

// Reads the children of the <dict> the reader stands on, up to its end element.
std::optional<Dictionary> readDict(QXmlStreamReader& xml) {
    Dictionary entries;
    std::optional<QString> pendingKey;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            if (pendingKey)
                return std::nullopt; // two keys in a row
            pendingKey = xml.readElementText();
            continue;
        }
        if (!pendingKey)
            return std::nullopt; // a value without its key
        if (xml.name() == QLatin1String("string")) {
            entries.insert(*pendingKey, xml.readElementText());
        } else {
            entries.insert(*pendingKey, std::nullopt);
            xml.skipCurrentElement();
        }
        pendingKey.reset();
    }
    if (xml.hasError() || pendingKey)
        return std::nullopt;
    return entries;
}

} // namespace

std::optional<Dictionary> readDictionary(QIODevice& device) {
    QXmlStreamReader xml(&device);
    if (!xml.readNextStartElement())
        return std::nullopt;
    if (xml.name() == QLatin1String("plist")) {
        if (!xml.readNextStartElement())
            return std::nullopt;
    }
    if (xml.name() != QLatin1String("dict"))
        return std::nullopt;
    std::optional<Dictionary> entries = readDict(xml);
    if (!entries)
        return std::nullopt;
    // The rest of the document must be well-formed too.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return entries;
}

} // namespace nolari::PropertyList
