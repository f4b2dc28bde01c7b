#pragma once

#include "core/Email/EmailDraft.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace nolari::mailto {

// Percent-encodes a mailto query value: ASCII letters and digits and @ - . _ ~ ! $ ' ( ) * , : /
// stay as they are; every other character is written as its UTF-8 bytes, each "%XX" in upper
// case (so "&", "=", "+", ";" and "?" cannot split the query).
QByteArray encodeQueryValue(const QString& text);

// "mailto:?subject=<subject>&body=<body>" with both values encoded, no recipient.
QByteArray mailtoBytes(const QString& subject, const QString& body);

// The mailto URL of a draft, or nothing when its bytes do not form a valid URL.
std::optional<QUrl> mailtoUrl(const QString& subject, const QString& body);

// What a copy of the draft puts on the clipboard: "Oggetto: <subject>", an empty line, the body.
QString clipboardText(const EmailDraft& draft);

// What sharing the draft hands on: the subject, an empty line, the body.
QString shareText(const EmailDraft& draft);

} // namespace nolari::mailto
