/*
 * Tests MeetingLink::detect, which scans free text for the first URL whose host belongs to a fixed
 * set of meeting services and returns it as a QUrl. A second overload takes several optional texts
 * and returns the first link found, searching them in order. The cases cover host matching by
 * whole labels, an http scheme added to bare hosts, and trailing punctuation trimmed unless
 * brackets balance. They also cover Unicode separators and digits, and inputs of hundreds of
 * thousands of characters whose cost must stay proportional to their length.
 */
#include "core/Calendar/MeetingLink.h"

#include "support/Calendar/MeetingPrinters.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

struct LinkCase {
    const char* name;
    QString text;
    std::optional<QString> link; // the detected URL's text form
};

} // namespace

TEST(MeetingLink, FindsTheFirstLinkOfAKnownService) {
    // A host matches when it equals a service host or ends with a dot followed by one, so
    // us02web.zoom.us matches while myzoom.us and zoom.us.example.com do not. google.com/meet is
    // refused because only the host is matched, not the path. An address after "@" is not taken as
    // a host.
    const LinkCase cases[] = {
        {"empty", QString(), std::nullopt},
        {"no link", QStringLiteral("Sala riunioni 3, secondo piano"), std::nullopt},
        {"zoom regional sub-domain", QStringLiteral("Entra: https://us02web.zoom.us/j/8123?pwd=x"),
         QStringLiteral("https://us02web.zoom.us/j/8123?pwd=x")},
        {"host that only ends with the letters", QStringLiteral("https://myzoom.us/j/1"), std::nullopt},
        {"service name inside a longer host", QStringLiteral("https://zoom.us.example.com/j/1"),
         std::nullopt},
        {"upper-case host", QStringLiteral("HTTPS://MEET.GOOGLE.COM/abc-defg-hij"),
         QStringLiteral("https://meet.google.com/abc-defg-hij")},
        {"ordinary link then teams",
         QStringLiteral("Agenda: https://example.com/doc\nPartecipa: "
                        "https://teams.microsoft.com/l/meetup-join/19%3ameeting"),
         QStringLiteral("https://teams.microsoft.com/l/meetup-join/19%3ameeting")},
        {"only unlisted links", QStringLiteral("https://example.com https://google.com/meet"), std::nullopt},
        {"bare host with path", QStringLiteral("meet.google.com/abc-defg-hij"),
         QStringLiteral("http://meet.google.com/abc-defg-hij")},
        {"bare host in a sentence", QStringLiteral("Link: whereby.com/team, a dopo"),
         QStringLiteral("http://whereby.com/team")},
        {"followed by bracket and full stop", QStringLiteral("(su https://meet.jit.si/Riunione)."),
         QStringLiteral("https://meet.jit.si/Riunione")},
        {"balanced brackets stay", QStringLiteral("https://zoom.us/j/1(a)"),
         QStringLiteral("https://zoom.us/j/1(a)")},
        {"trailing quotes and angle brackets", QStringLiteral("<https://teams.live.com/meet/93>"),
         QStringLiteral("https://teams.live.com/meet/93")},
        {"html attribute", QStringLiteral("<a href=\"https://acme.webex.com/meet/anna\">Entra</a>"),
         QStringLiteral("https://acme.webex.com/meet/anna")},
        {"e-mail address is not a link", QStringLiteral("scrivi a supporto@zoom.us"), std::nullopt},
        {"plain http", QStringLiteral("http://zoom.us/j/7"), QStringLiteral("http://zoom.us/j/7")},
        {"exact host", QStringLiteral("https://zoom.us"), QStringLiteral("https://zoom.us")},
        {"no-break space ends the link", QStringLiteral("https://zoom.us/j/5\u00A0ore 10"),
         QStringLiteral("https://zoom.us/j/5")},
        // U+180E, an invisible separator, is white space to the links as to the text around them.
        {"mongolian vowel separator ends a link",
         QStringLiteral("https://example.com/") + QChar(0x180E) + QStringLiteral("https://zoom.us/j/1"),
         QStringLiteral("https://zoom.us/j/1")},
        {"mongolian vowel separator ends a bare link",
         QStringLiteral("zoom.us/j/4") + QChar(0x180E) + QStringLiteral("altro"),
         QStringLiteral("http://zoom.us/j/4")},
        // Digits of any script, outside the basic plane too, make a port (which no URL accepts):
        // the link is read whole and refused, never cut short into another one.
        {"port in mathematical digits", QString::fromUtf8("zoom.us:\U0001D7CF/j/1 \u2026"), std::nullopt},
        {"port in mathematical digits, then a link",
         QString::fromUtf8("zoom.us:\U0001D7CF/j/1 poi https://zoom.us/j/2"),
         QStringLiteral("https://zoom.us/j/2")},
        {"port of five digits at most", QStringLiteral("zoom.us:123456/j/1"),
         QStringLiteral("http://zoom.us:12345")},
        // Text any invitation's sender controls, of a size that must not cost more than its length.
        {"many unbalanced closers", QStringLiteral("https://zoom.us/j/9") + QString(128 * 1024, u')'),
         QStringLiteral("https://zoom.us/j/9")},
        {"many closing square brackets", QStringLiteral("meet.google.com/abc") + QString(256 * 1024, u']'),
         QStringLiteral("http://meet.google.com/abc")},
        {"closers partly balanced", QStringLiteral("https://zoom.us/j/(1)(2)") + QString(64 * 1024, u')'),
         QStringLiteral("https://zoom.us/j/(1)(2)")},
        // A long run of host labels costs its length and hides none of the links after it.
        {"long run of labels, then a link",
         QStringLiteral("aa.").repeated(13107) + QStringLiteral(" https://zoom.us/j/1"),
         QStringLiteral("https://zoom.us/j/1")},
        {"long run of labels, then an unlisted link and a bare one",
         QStringLiteral("aa.").repeated(13107) +
             QStringLiteral(" https://example.com/x e meet.google.com/abc-defg-hij"),
         QStringLiteral("http://meet.google.com/abc-defg-hij")},
        {"long run of labels with a top-level label, then a link",
         QStringLiteral("Vedi ") + QStringLiteral("ab-c.").repeated(20000) +
             QStringLiteral("it, poi whereby.com/team"),
         QStringLiteral("http://whereby.com/team")},
        {"long address, then a link",
         QStringLiteral("https://example.com/") + QString(200000, u'a') + QStringLiteral(" zoom.us/j/2"),
         QStringLiteral("http://zoom.us/j/2")},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> found = MeetingLink::detect(c.text);
        // An ASSERT inside the loop leaves the whole test at the first presence mismatch, so later
        // cases are not run after that.
        ASSERT_EQ(found.has_value(), c.link.has_value())
            << (found ? found->toString().toStdString() : "none");
        if (found) {
            // Comparing as QUrl rather than as text lets equivalent spellings match.
            EXPECT_EQ(*found, QUrl(*c.link));
        }
    }
}

TEST(MeetingLink, EarlierTextWins) {
    const QString webex = QStringLiteral("https://acme.webex.com/meet/anna");
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    // Location, notes, URL, as an event gives them.
    struct Case {
        const char* name;
        QList<std::optional<QString>> texts;
        std::optional<QString> link;
    };
    // A text with no link, such as "Ufficio" or an empty string, is skipped rather than ending the
    // search. An empty list gives no link.
    const Case cases[] = {
        {"location before notes", {webex, meet, std::nullopt}, webex},
        {"missing location", {std::nullopt, meet, webex}, meet},
        {"nothing in the first two", {QStringLiteral("Ufficio"), QString(), webex}, webex},
        {"all missing", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {"no texts", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> found = MeetingLink::detect(c.texts);
        ASSERT_EQ(found.has_value(), c.link.has_value());
        if (found) {
            EXPECT_EQ(*found, QUrl(*c.link));
        }
    }
}
