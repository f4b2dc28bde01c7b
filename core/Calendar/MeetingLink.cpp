#include "core/Calendar/MeetingLink.h"

#include <QRegularExpression>
#include <QStringView>
#include <array>

namespace nolari::MeetingLink {

namespace {

// The hosts under which the video-meeting services serve their meeting links, one per service:
// Google Meet, Zoom, Microsoft Teams (work or school, then personal), Webex, Whereby, Jitsi Meet.
constexpr std::array<QStringView, 7> hosts = {
    u"meet.google.com", u"zoom.us",     u"teams.microsoft.com", u"teams.live.com",
    u"webex.com",       u"whereby.com", u"meet.jit.si",
};

// An absolute http(s) URL, or a bare host name with at least one dot and an alphabetic top-level
// label, optionally followed by a port and a path. A bare host must not continue a word, an
// e-mail address, a longer host or a path.
const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(https?://[^\s<>"]+)"
                       R"(|(?<![\w@.\-/])(?:[\p{L}\p{N}](?:[\p{L}\p{N}\-]*[\p{L}\p{N}])?\.)+\p{L}{2,63})"
                       R"((?::\d{1,5})?(?:[/?#][^\s<>"]*)?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Drops the punctuation that ends a sentence around a link, and closing brackets that have no
// opening partner inside the link. Each bracket is counted once, so a link followed by any number
// of closers costs time in proportion to its length.
QString trimTrailing(QString link) {
    static const QString punctuation = QStringLiteral(".,;:!?'\">");
    static const QString closers = QStringLiteral(")]}");
    static const QString openers = QStringLiteral("([{");
    std::array<qsizetype, 3> closing{};
    std::array<qsizetype, 3> opening{};
    for (const QChar c : std::as_const(link)) {
        if (const qsizetype i = closers.indexOf(c); i >= 0)
            ++closing[size_t(i)];
        else if (const qsizetype j = openers.indexOf(c); j >= 0)
            ++opening[size_t(j)];
    }
    qsizetype end = link.size();
    while (end > 0) {
        const QChar last = link.at(end - 1);
        if (punctuation.contains(last)) {
            --end;
            continue;
        }
        const qsizetype bracket = closers.indexOf(last);
        if (bracket >= 0 && closing[size_t(bracket)] > opening[size_t(bracket)]) {
            --closing[size_t(bracket)];
            --end;
            continue;
        }
        break;
    }
    link.truncate(end);
    return link;
}

bool isMeetingHost(const QString& host) {
    const QString lower = host.toLower();
    for (const QStringView entry : hosts) {
        if (lower == entry)
            return true;
        if (lower.size() > entry.size() && lower.endsWith(entry) &&
            lower.at(lower.size() - entry.size() - 1) == u'.')
            return true;
    }
    return false;
}

} // namespace

std::optional<QUrl> detect(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QRegularExpressionMatchIterator matches = linkPattern().globalMatch(text);
    while (matches.hasNext()) {
        QString link = trimTrailing(matches.next().captured());
        if (!link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            link.prepend(QLatin1String("http://"));
        const QUrl url(link, QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        if (isMeetingHost(url.host()))
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> detect(const QList<std::optional<QString>>& texts) {
    for (const std::optional<QString>& text : texts) {
        if (!text)
            continue;
        if (std::optional<QUrl> url = detect(*text))
            return url;
    }
    return std::nullopt;
}

} // namespace nolari::MeetingLink
