/*
 * Checks that EmailDraftModel sends its draft out only through the DetailPlatform callbacks.
 * Opening in mail builds a percent-encoded mailto URL from the subject and body. Copying puts
 * "Oggetto: " before the subject, and sharing joins subject and body with a blank line. Sharing by
 * mail puts that joined text in the body and leaves the subject empty.
 */
#include "Views/CallDetail/EmailDraftModel.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

TEST(EmailDraftModel, CopyOpenAndShare) {
    QStringList copied;
    QList<QUrl> opened;
    detail::DetailPlatform platform;
    platform.copyText = [&](const QString& text) { copied.append(text); };
    platform.openUrl = [&](const QUrl& url) { opened.append(url); };
    // A short flash, so the copied confirmation ends well inside the time QTRY_VERIFY keeps
    // retrying.
    platform.flashMs = 60;
    EmailDraftModel model(
        EmailDraft{QStringLiteral("Offerta & tempi?"), QStringLiteral("Caffè alle 10\nciao")}, platform);

    model.openInMail();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toEncoded(),
              QByteArray("mailto:?subject=Offerta%20%26%20tempi%3F&body=Caff%C3%A8%20alle%2010%0Aciao"));

    model.copy();
    EXPECT_EQ(copied, QStringList{QStringLiteral("Oggetto: Offerta & tempi?\n\nCaffè alle 10\nciao")});
    EXPECT_TRUE(model.copied());
    // The flag is cleared later by a timer, so this waits on the event loop instead of reading the
    // flag once.
    QTRY_VERIFY(!model.copied());

    model.shareCopy();
    EXPECT_EQ(copied.last(), QStringLiteral("Offerta & tempi?\n\nCaffè alle 10\nciao"));
    model.shareByMail();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(
        opened[1].toEncoded(),
        QByteArray("mailto:?subject=&body=Offerta%20%26%20tempi%3F%0A%0ACaff%C3%A8%20alle%2010%0Aciao"));
}

} // namespace
