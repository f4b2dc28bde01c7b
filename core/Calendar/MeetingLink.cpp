#include "core/Calendar/MeetingLink.h"

#include <QStringView>
#include <array>
#include <optional>
#include <utility>

namespace nolari::MeetingLink {

namespace {

// The hosts under which the video-meeting services serve their meeting links, one per service:
// Google Meet, Zoom, Microsoft Teams (work or school, then personal), Webex, Whereby, Jitsi Meet.
constexpr std::array<QStringView, 7> hosts = {
    u"meet.google.com", u"zoom.us",     u"teams.microsoft.com", u"teams.live.com",
    u"webex.com",       u"whereby.com", u"meet.jit.si",
};

// Where a link starts and ends in free text. The forms are those of a pattern (an absolute
// http(s) URL, or a bare host with at least one dot and an alphabetic top-level label, then an
// optional port and path), read by hand in one pass: a pattern with a repeated group of labels
// costs the regular-expression engine a frame per label, and past its limit it reports no match
// at all, so a long run of labels would hide every link after it.
class LinkScanner {
public:
    explicit LinkScanner(const QString& text) : m_text(text) {}

    // The next link at or after `from`: its start and end (UTF-16 offsets); nothing when none.
    std::optional<std::pair<qsizetype, qsizetype>> next(qsizetype from) const {
        for (qsizetype at = from; at < m_text.size(); ++at) {
            if (const auto end = absoluteAt(at))
                return std::pair{at, *end};
            if (const auto end = bareHostAt(at))
                return std::pair{at, *end};
        }
        return std::nullopt;
    }

private:
    // The code point at `at` and its length in UTF-16 units.
    std::pair<char32_t, qsizetype> pointAt(qsizetype at) const {
        const QChar c = m_text.at(at);
        if (c.isHighSurrogate() && at + 1 < m_text.size() && m_text.at(at + 1).isLowSurrogate())
            return {QChar::surrogateToUcs4(c, m_text.at(at + 1)), 2};
        return {c.unicode(), 1};
    }
    // The code point that ends just before `at`.
    char32_t pointBefore(qsizetype at) const {
        const QChar c = m_text.at(at - 1);
        if (c.isLowSurrogate() && at >= 2 && m_text.at(at - 2).isHighSurrogate())
            return QChar::surrogateToUcs4(m_text.at(at - 2), c);
        return c.unicode();
    }

    static bool isLetter(char32_t c) { return QChar::isLetter(c); }
    static bool isAlnum(char32_t c) { return QChar::isLetter(c) || QChar::isNumber(c); }
    static bool isWord(char32_t c) { return isAlnum(c) || c == U'_'; }
    // What a link never holds: white space, angle brackets and double quotes. U+180E, an invisible
    // separator that Unicode no longer counts as a space, is still one here, as in the patterns
    // of regular expressions ("\s").
    static bool endsLink(char32_t c) {
        return QChar::isSpace(c) || c == U'\u180E' || c == U'<' || c == U'>' || c == U'"';
    }

    // The end of the run of link characters from `at`.
    qsizetype runEnd(qsizetype at) const {
        while (at < m_text.size()) {
            const auto [c, length] = pointAt(at);
            if (endsLink(c))
                break;
            at += length;
        }
        return at;
    }

    // "http://" or "https://" (any case) at `at` and at least one link character after it.
    std::optional<qsizetype> absoluteAt(qsizetype at) const {
        for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
            if (QStringView(m_text).mid(at, scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
                continue;
            const qsizetype end = runEnd(at + scheme.size());
            if (end > at + scheme.size())
                return end;
        }
        return std::nullopt;
    }

    // A bare host at `at`: labels of letters, digits and inner hyphens, each followed by a dot,
    // then a top-level label of 2 to 63 letters; the most labels that leave such a top-level
    // label after them. It must not continue a word, an e-mail address, a longer host or a path.
    std::optional<qsizetype> bareHostAt(qsizetype at) const {
        if (at > 0) {
            const char32_t before = pointBefore(at);
            if (isWord(before) || before == U'@' || before == U'.' || before == U'-' || before == U'/')
                return std::nullopt;
        }
        // The starts of the top-level labels that the labels read so far allow, last one last.
        qsizetype bestTop = -1;
        qsizetype label = at;
        for (;;) {
            // One label: alphanumeric at both ends, hyphens inside, then a dot.
            qsizetype pos = label;
            char32_t last = 0;
            while (pos < m_text.size()) {
                const auto [c, length] = pointAt(pos);
                if (!isAlnum(c) && c != U'-')
                    break;
                if (pos == label && !isAlnum(c))
                    break;
                last = c;
                pos += length;
            }
            if (pos == label || !isAlnum(last) || pos >= m_text.size() || m_text.at(pos) != u'.')
                break;
            const qsizetype top = pos + 1;
            if (topLabelEnd(top))
                bestTop = top;
            label = top;
        }
        if (bestTop < 0)
            return std::nullopt;
        qsizetype end = *topLabelEnd(bestTop);
        // An optional port of 1 to 5 decimal digits of any script, then an optional path, query
        // or fragment.
        if (end < m_text.size() && m_text.at(end) == u':') {
            qsizetype digits = end + 1;
            for (int count = 0; count < 5 && digits < m_text.size(); ++count) {
                const auto [c, length] = pointAt(digits);
                if (!QChar::isDigit(c))
                    break;
                digits += length;
            }
            if (digits > end + 1)
                end = digits;
        }
        if (end < m_text.size() && QStringView(u"/?#").contains(m_text.at(end)))
            end = runEnd(end + 1);
        return end;
    }

    // The end of a top-level label of 2 to 63 letters at `at` (the longest one there).
    std::optional<qsizetype> topLabelEnd(qsizetype at) const {
        qsizetype pos = at;
        int letters = 0;
        while (pos < m_text.size() && letters < 63) {
            const auto [c, length] = pointAt(pos);
            if (!isLetter(c))
                break;
            ++letters;
            pos += length;
        }
        if (letters < 2)
            return std::nullopt;
        return pos;
    }

    const QString& m_text;
};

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
    const LinkScanner scanner(text);
    qsizetype from = 0;
    while (const auto found = scanner.next(from)) {
        const auto [start, end] = *found;
        from = end;
        QString link = trimTrailing(text.mid(start, end - start));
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
