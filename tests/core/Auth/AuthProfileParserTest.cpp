#include "core/Auth/AuthProfileParser.h"

#include "core/Auth/AuthUser.h"
#include "core/Auth/Pkce.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

struct ProfileCase {
    const char* name;
    QVariantMap metadata;
    std::optional<QString> expectedName;
    std::optional<QString> expectedAvatar;
};

class AuthProfileParserTable : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(AuthProfileParserTable, DerivesNameAndPicture) {
    const ProfileCase& c = GetParam();
    const AuthUser user =
        AuthProfileParser::user(QStringLiteral("ID"), QStringLiteral(" Ada@Example.COM "), c.metadata);
    EXPECT_EQ(user.id, QStringLiteral("ID"));
    EXPECT_EQ(user.email, QStringLiteral(" Ada@Example.COM ")); // never trimmed or lower-cased
    EXPECT_EQ(user.name, c.expectedName);
    EXPECT_EQ(user.avatarURL ? std::optional<QString>(user.avatarURL->toString()) : std::nullopt,
              c.expectedAvatar);
}

INSTANTIATE_TEST_SUITE_P(
    Metadata, AuthProfileParserTable,
    ::testing::Values(
        ProfileCase{
            "fullNameTrimmedBeforeName", {{"full_name", "  Ada Rossi \n"}, {"name", "Ada"}}, "Ada Rossi", {}},
        ProfileCase{"blankFullNameFallsToName", {{"full_name", " \t "}, {"name", " Ada "}}, "Ada", {}},
        ProfileCase{"givenOnly", {{"given_name", " Ada "}}, "Ada", {}},
        ProfileCase{"firstAndFamily", {{"first_name", "Ada"}, {"family_name", "Rossi"}}, "Ada Rossi", {}},
        ProfileCase{"givenBeforeFirst",
                    {{"given_name", "Ada"}, {"first_name", "X"}, {"last_name", "Rossi"}},
                    "Ada Rossi",
                    {}},
        ProfileCase{"familyOnly", {{"last_name", " Rossi "}}, "Rossi", {}},
        ProfileCase{"numberUnderName", {{"name", 42}}, std::nullopt, {}},
        ProfileCase{"noNameKeys", {{"nickname", "ada"}}, std::nullopt, {}},
        ProfileCase{"keysAreCaseSensitive", {{"Full_Name", "Ada"}}, std::nullopt, {}},
        ProfileCase{
            "ftpAvatarThenPicture",
            {{"avatar_url", "ftp://example.com/a.png"}, {"picture", " https://cdn.example.com/p.png "}},
            std::nullopt,
            "https://cdn.example.com/p.png"},
        ProfileCase{"capitalSchemeAccepted",
                    {{"avatar_url", "HTTPS://example.com/a.png"}},
                    std::nullopt,
                    "https://example.com/a.png"},
        ProfileCase{"httpAccepted",
                    {{"picture", "http://example.com/p.png"}},
                    std::nullopt,
                    "http://example.com/p.png"},
        ProfileCase{"noHost", {{"avatar_url", "https:///a.png"}}, std::nullopt, {}},
        ProfileCase{"emptyAvatar", {{"avatar_url", ""}}, std::nullopt, {}},
        ProfileCase{"relativeAvatar", {{"avatar_url", "/a.png"}}, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(AuthProfileParser, NoEmailStaysAbsent) {
    EXPECT_FALSE(AuthProfileParser::user(QStringLiteral("ID"), std::nullopt, {}).email.has_value());
}

TEST(AuthUserJson, RoundTripsAndLeavesOutAbsentFields) {
    const AuthUser full{QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF"), QStringLiteral("Ada"),
                        QStringLiteral("ada@example.com"), QUrl(QStringLiteral("https://example.com/a.png"))};
    EXPECT_EQ(AuthUser::fromJson(full.toJson()), full);
    const AuthUser bare{QStringLiteral("stub-apple"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.toJson(), (QJsonObject{{"id", "stub-apple"}}));
    EXPECT_EQ(AuthUser::fromJson(bare.toJson()), bare);
    EXPECT_EQ(AuthUser::fromJson(QJsonObject{{"id", "x"}, {"name", QJsonValue::Null}}),
              (AuthUser{"x", {}, {}, {}}));
    EXPECT_FALSE(AuthUser::fromJson(QJsonObject{{"name", "Ada"}}).has_value());
    EXPECT_FALSE(AuthUser::fromJson(QJsonObject{{"id", "x"}, {"email", 3}}).has_value());
}

TEST(Pkce, VerifierAndChallengeFollowS256) {
    const Pkce first = Pkce::make();
    const Pkce second = Pkce::make();
    EXPECT_EQ(first.verifier.size(), 43);
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_FALSE(first.verifier.contains(u'=') || first.verifier.contains(u'+') ||
                 first.verifier.contains(u'/'));
    // RFC 7636, appendix B.
    EXPECT_EQ(Pkce::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    EXPECT_EQ(first.challenge, Pkce::challengeFor(first.verifier));
}

} // namespace
