// The pure rules of the settings screens: key terms, the built-in line, the sync passphrase and
// the addresses of the links.
#include "app/Views/Settings/SettingsRules.h"

#include <gtest/gtest.h>

namespace nolari {
namespace {

TEST(SettingsRulesTest, ParseKeyterms) {
    struct Case {
        const char* text;
        QStringList terms;
    };
    // Only commas split terms. Spaces, tabs and no-break spaces around a term are trimmed, but
    // line breaks are not. Empty pieces are dropped, while order and duplicates are kept.
    for (const Case& c : {
             Case{" a , ,b,,", {"a", "b"}},
             Case{"Fiume Corse", {"Fiume Corse"}}, // a space inside keeps one term
             Case{",, ,", {}}, Case{"", {}}, Case{"\ta\t", {"a"}},
             Case{"a\n", {"a\n"}},                                           // line breaks are not trimmed
             Case{"\n, b", {"\n", "b"}},                                     // so a lone line break is a term
             Case{"Velzio, velzio, Velzio", {"Velzio", "velzio", "Velzio"}}, // order and duplicates kept
             Case{"\u00a0Ferrandolli\u00a0,", {"Ferrandolli"}},              // a no-break space is a blank
             Case{"Roma;Milano", {"Roma;Milano"}},                           // only a comma separates
         }) {
        // The literals are UTF-8, so fromUtf8 turns escapes such as the no-break space into their
        // characters before parsing.
        EXPECT_EQ(parseKeyterms(QString::fromUtf8(c.text)), c.terms) << c.text;
    }
    // Joining puts ", " between terms, so a joined list parses back to the same terms.
    EXPECT_EQ(joinKeyterms({"Velzio", "Fiume Corse", "Ferrandolli"}), "Velzio, Fiume Corse, Ferrandolli");
    EXPECT_EQ(joinKeyterms({}), "");
}

TEST(SettingsRulesTest, BuiltInLine) {
    EXPECT_EQ(builtInLine(), QString::fromUtf8("Generale · 1:1 · Vendita · Standup · Intervista"));
}

TEST(SettingsRulesTest, SyncPassphrase) {
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString flag = QString::fromUtf8("\U0001F1EE\U0001F1F9");
    const QString composed = QString::fromUtf8("caff\u00e8-ok"); // 8 characters, è precomposed
    // The same word with e followed by a combining grave accent: one character longer in code
    // units, canonically equal.
    const QString decomposed = QString::fromUtf8("caffe\u0300-ok");
    struct Case {
        const char* name;
        QString passphrase;
        QString confirm;
        bool busy;
        bool canActivate;
    };
    // Activation needs at least 8 user-perceived characters, a confirmation that is canonically
    // equal (spaces included) and no run under way. The family emoji joins seven code points into
    // one character, so with 7 letters it reaches 8. The flag's two code points count as one, so
    // with 6 letters it stops at 7.
    for (const Case& c : {
             Case{"7 characters", "1234567", "1234567", false, false},
             Case{"8 equal", "12345678", "12345678", false, true},
             Case{"8 that differ", "12345678", "12345679", false, false},
             Case{"NFC against NFD", composed, decomposed, false, true},
             Case{"NFD against NFC", decomposed, composed, false, true},
             Case{"a family emoji counts once", family + "abcdefg", family + "abcdefg", false, true},
             Case{"a flag counts once", flag + "abcdef", flag + "abcdef", false, false},
             Case{"busy", "12345678", "12345678", true, false},
             Case{"spaces count and are compared", " 123456 ", " 123456 ", false, true},
             Case{"a trailing space differs", "12345678", "12345678 ", false, false},
         }) {
        EXPECT_EQ(canActivateSync(c.passphrase, c.confirm, c.busy), c.canActivate) << c.name;
    }
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    // A plain e and an e with a grave accent are different characters, so canonical equality does
    // not fold accents away.
    EXPECT_FALSE(canonicallyEqual("e", QString::fromUtf8("\u00e8")));
    // Unlocking needs any non-empty text, even a single space, and no run under way.
    EXPECT_TRUE(canUnlockSync(" ", false));
    EXPECT_FALSE(canUnlockSync("", false));
    EXPECT_FALSE(canUnlockSync("secret", true));
}

TEST(SettingsRulesTest, Links) {
    for (const QUrl& url : {deepgramConsoleUrl(), anthropicKeysUrl(), sourceRepositoryUrl()}) {
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_FALSE(url.host().isEmpty());
    }
    EXPECT_EQ(addressWithoutScheme(QUrl("https://codeberg.org/velzio/nolari")), "codeberg.org/velzio/nolari");
    EXPECT_EQ(addressWithoutScheme(sourceRepositoryUrl()), sourceRepositoryUrl().toString().mid(8));
}

} // namespace
} // namespace nolari
