/*
 * Checks chat::canSend against a table. Sending is allowed only when no answer is pending and the
 * input holds a non-whitespace character.
 */
#include "Views/CallDetail/ChatInputRules.h"

#include <gtest/gtest.h>

using nolari::chat::canSend;

namespace {

TEST(ChatInputRules, SendsOnlyTextWhileNoAnswerIsAwaited) {
    struct Case {
        bool pending;
        QString input;
        bool expected;
    };
    // No-break space, line separator, next line and carriage return all count as whitespace, so
    // that row cannot send.
    const Case cases[] = {
        {false, QString(), false},
        {false, QStringLiteral("  \n\t"), false},
        {false, QStringLiteral("\u00A0\u2028\u0085\r"), false},
        {false, QStringLiteral(" a "), true},
        {false, QStringLiteral("?"), true},
        {true, QStringLiteral(" a "), false},
        {true, QStringLiteral("domanda"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(canSend(c.pending, c.input), c.expected);
    }
}

} // namespace
