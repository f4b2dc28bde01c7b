/*
 * Checks that mailtoBytes percent-encodes subject and body so that no character in them can end a
 * field or add another. mailtoUrl must wrap those exact bytes in a mailto QUrl. clipboardText and
 * shareText must lay out a draft for the clipboard and for sharing.
 */
#include "Views/CallDetail/MailtoBuilder.h"

#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::mailto;

namespace {

TEST(MailtoBuilder, EncodesSoThatOnlySubjectAndBodyArePassed) {
    struct Case {
        QString subject;
        QString body;
        QByteArray url;
    };
    // "&", "=", "+", ";", "?", "#" and "%" are encoded, while "@!$'()*,:/" and the unreserved
    // "-._~" stay literal. Text goes out as UTF-8: "è" becomes %C3%A8, and the four-byte emoji
    // becomes four escapes. Line breaks, tabs, quotes, angle brackets, brackets, backslash, caret,
    // backtick and braces are all escaped.
    const Case cases[] = {
        {QStringLiteral("A&B=C+D;E?F"), QString(), "mailto:?subject=A%26B%3DC%2BD%3BE%3FF&body="},
        {QString(), QStringLiteral("Caff\u00E8 alle 10\nciao"),
         "mailto:?subject=&body=Caff%C3%A8%20alle%2010%0Aciao"},
        {QString(), QString(), "mailto:?subject=&body="},
        {QStringLiteral("#1 al 100%"), QStringLiteral("r\u00E9sum\u00E9\r\n\tok"),
         "mailto:?subject=%231%20al%20100%25&body=r%C3%A9sum%C3%A9%0D%0A%09ok"},
        {QStringLiteral("@!$'()*,:/"), QStringLiteral("-._~AZaz09"),
         "mailto:?subject=@!$'()*,:/&body=-._~AZaz09"},
        {QStringLiteral("\U0001F600"), QStringLiteral("\"<>[]\\^`{|}"),
         "mailto:?subject=%F0%9F%98%80&body=%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
        {QStringLiteral("Offerta & prossimi passi?"),
         QStringLiteral("Buongiorno Laura,\n\ngrazie per la call."),
         "mailto:?subject=Offerta%20%26%20prossimi%20passi%3F"
         "&body=Buongiorno%20Laura,%0A%0Agrazie%20per%20la%20call."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(mailtoBytes(c.subject, c.body), c.url);
        // The optional may be empty for some input, so its presence is asserted before use.
        const std::optional<QUrl> url = mailtoUrl(c.subject, c.body);
        ASSERT_TRUE(url.has_value());
        // QUrl must hand the bytes on untouched (it normalises some encodings).
        EXPECT_EQ(url->toEncoded(), c.url);
        EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    }
}

TEST(MailtoBuilder, ClipboardAndShareTexts) {
    const EmailDraft draft{QStringLiteral("Oggetto bello"), QStringLiteral("Riga 1\nRiga 2")};
    EXPECT_EQ(clipboardText(draft), QStringLiteral("Oggetto: Oggetto bello\n\nRiga 1\nRiga 2"));
    EXPECT_EQ(shareText(draft), QStringLiteral("Oggetto bello\n\nRiga 1\nRiga 2"));
    // An empty draft still keeps the "Oggetto: " prefix and the blank line between subject and
    // body.
    EXPECT_EQ(clipboardText(EmailDraft{}), QStringLiteral("Oggetto: \n\n"));
}

} // namespace
