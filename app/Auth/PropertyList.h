#pragma once

#include <QHash>
#include <QString>
#include <optional>

class QIODevice;

namespace nolari::PropertyList {

// The entries of an XML property list whose root is a dictionary (`<plist><dict>…</dict></plist>`,
// or a bare `<dict>`): each key with its text when the value is a `<string>`, or with nothing when
// the value is of another type (`<integer>`, `<true/>`, `<array>`…). Nothing when the document is
// not well-formed XML or its root is not a dictionary. Only the XML form is read; binary property
// lists are not.
std::optional<QHash<QString, std::optional<QString>>> readDictionary(QIODevice& device);

} // namespace nolari::PropertyList
