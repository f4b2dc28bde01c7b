#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Finds the join link of a video meeting in an event's free text.
namespace nolari::MeetingLink {

// The first link in the text whose host belongs to a known video-meeting service (the host
// itself or any of its sub-domains, whatever its case); nothing for an empty text or when no
// link matches. Links are absolute http(s) URLs or bare "host.tld/path" forms, which get
// "http://"; trailing punctuation and unbalanced closing brackets are not part of a link.
std::optional<QUrl> detect(const QString& text);

// The same over the texts present, in order: a link in an earlier text wins over any link in a
// later one.
std::optional<QUrl> detect(const QList<std::optional<QString>>& texts);

} // namespace nolari::MeetingLink
