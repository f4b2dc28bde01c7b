#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <optional>

namespace nolari {

// Parses the canonical hyphenated form 8-4-4-4-12 of hexadecimal digits, in either case.
// Braces, URNs, missing hyphens and surrounding blanks are rejected.
std::optional<QUuid> parseUuid(QStringView text);
// The same for UTF-8 (or Latin-1) bytes, as a database column gives them.
std::optional<QUuid> parseUuid(QByteArrayView text);

// The canonical upper-case text: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidText(const QUuid& id);
// The same text as UTF-8 bytes, as the database stores it.
QByteArray uuidUtf8(const QUuid& id);

// A fresh random (version 4) identifier.
QUuid newUuid();

} // namespace nolari
