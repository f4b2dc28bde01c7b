/*
 * Runs the request bodies the application builds through one MessagesPolicy and checks what it
 * accepts or forbids. Each body comes from AnthropicHTTP::requestBody, the same routine the
 * application's backends use, so the policy is tested against real bytes. An accepted result
 * carries the body to forward and whether it is a note request. A rejected one may carry a
 * forbidden flag, which marks a prompt, model or token cap that is not the application's. The
 * tests also cover the JSON shape the policy allows, and show that a document with repeated keys
 * is forwarded as Qt parsed it.
 */
#include "proxy/MessagesPolicy.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Chat/AnthropicChatBackend.h"
#include "core/Chat/ChatPrompt.h"
#include "core/Coach/AnthropicCoachBackend.h"
#include "core/Coach/CoachPrompt.h"
#include "core/Email/AnthropicEmailBackend.h"
#include "core/Email/EmailPrompt.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Notes/TitlePrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace nolari::proxy {
namespace {

// Built once on first call and shared by every test. Its model has to match the one appBody
// writes, or no application body would be accepted.
const MessagesPolicy& policy() {
    static const MessagesPolicy p = MessagesPolicy::forApplication("claude-sonnet-5");
    return p;
}

// The body the application sends for `system`, built by its own request routine.
std::string appBody(const QString& system, int maxTokens,
                    QList<AnthropicMessage> messages = {{"user", "ciao"}}) {
    // By default the conversation is a single user message, "ciao". The policy checks system,
    // model and max_tokens, so these content bytes do not matter to most cases.
    return AnthropicHTTP::requestBody(QStringLiteral("claude-sonnet-5"), system, messages, maxTokens)
        .toStdString();
}

// name labels the SCOPED_TRACE output. note is the isNoteRequest value the policy must report;
// only note requests count against the notes quota in the proxy tests.
struct Feature {
    std::string name;
    QString system;
    int maxTokens;
    bool note;
};

// Every request the application makes: notes with each template, title, coach, chat, e-mail.
std::vector<Feature> applicationRequests() {
    std::vector<Feature> features;
    // A template that is not among the built-in ones is appended. The policy must then accept
    // notes prompts built from user templates, not only from allCases().
    NoteTemplate custom{QStringLiteral("C0FFEE00-0000-4000-8000-000000000001"), QStringLiteral("Mio"),
                        QStringLiteral("Aggiungi una sezione rischi."), false};
    auto templates = NoteTemplate::allCases();
    templates.append(custom);
    // Each template gives a notes request with note set to true. Title, coach, chat and e-mail
    // follow with note set to false.
    for (const auto& t : templates)
        features.push_back({"notes, " + t.name.toStdString(), EnhancementPrompt::system(t),
                            AnthropicEnhancementBackend::maxTokens, true});
    features.push_back({"title", TitlePrompt::system(), AnthropicTitleBackend::maxTokens, false});
    features.push_back({"coach", CoachPrompt::system(), AnthropicCoachBackend::maxTokens, false});
    features.push_back({"chat", ChatPrompt::system(), AnthropicChatBackend::maxTokens, false});
    features.push_back({"e-mail", EmailPrompt::system(), AnthropicEmailBackend::maxTokens, false});
    return features;
}

TEST(MessagesPolicyTest, ServesEachOfTheApplicationsRequestsAndCountsOnlyNotes) {
    for (const auto& feature : applicationRequests()) {
        SCOPED_TRACE(feature.name);
        const auto body = appBody(feature.system, feature.maxTokens);
        const auto result = policy().check(body);
        ASSERT_TRUE(std::holds_alternative<AcceptedMessages>(result));
        EXPECT_EQ(std::get<AcceptedMessages>(result).isNoteRequest, feature.note);
        // The accepted body must equal the bytes sent. For the application's own compact bodies,
        // the document the policy checked serialises back to the same bytes.
        EXPECT_EQ(std::get<AcceptedMessages>(result).body, body);
    }
}

TEST(MessagesPolicyTest, ForbidsEveryOtherPromptModelOrTokenLimit) {
    const auto base = EnhancementPrompt::base();
    const auto notes = AnthropicEnhancementBackend::maxTokens;
    auto regole = base;
    // Inserting one space before the colon keeps the prompt readable but changes its bytes. This
    // case shows the match is exact text, not a loose comparison.
    regole.replace(QStringLiteral("Regole:"), QStringLiteral("Regole :"));
    // Each case changes one thing in a request the application does send. The changes are the
    // prompt's exact text, a prompt paired with another feature's cap, a cap one above the right
    // one, an unknown prompt, no prompt, or another model. Every one of them must be forbidden,
    // not merely rejected.
    const std::vector<std::pair<const char*, std::string>> forbidden = {
        {"the notes prompt with a trailing space", appBody(base + QStringLiteral(" "), notes)},
        {"the notes prompt with \"Regole :\"", appBody(regole, notes)},
        {"the notes prompt with text glued on", appBody(base + QStringLiteral("x"), notes)},
        {"the notes prompt and an empty template", appBody(base + QStringLiteral("\n"), notes)},
        {"the notes prompt cut short", appBody(base.left(base.size() - 1), notes)},
        {"the notes prompt after a prefix", appBody(QStringLiteral("\n") + base, notes)},
        {"the notes prompt with more tokens", appBody(base, 4096)},
        {"the title prompt with the notes' tokens", appBody(TitlePrompt::system(), notes)},
        {"the chat prompt with one token more",
         appBody(ChatPrompt::system(), AnthropicChatBackend::maxTokens + 1)},
        {"the coach prompt with a trailing space", appBody(CoachPrompt::system() + u' ', 350)},
        {"a prompt of its own", appBody(QStringLiteral("Sei un assistente generico."), 700)},
        {"no prompt", appBody(QString(), 700)},
        {"another model", AnthropicHTTP::requestBody(QStringLiteral("claude-opus-9"), TitlePrompt::system(),
                                                     {{"user", "x"}}, AnthropicTitleBackend::maxTokens)
                              .toStdString()},
    };
    for (const auto& [name, body] : forbidden) {
        SCOPED_TRACE(name);
        const auto result = policy().check(body);
        ASSERT_TRUE(std::holds_alternative<RejectedMessages>(result));
        // The forbidden flag tells these apart from malformed bodies. The proxy test answers
        // forbidden bodies with 403 and malformed ones with 400.
        EXPECT_TRUE(std::get<RejectedMessages>(result).forbidden);
    }
}

// Qt's reader keeps the last of a repeated key; what goes upstream is what it read, not the bytes.
TEST(MessagesPolicyTest, ForwardsTheDocumentItCheckedNotTheBytesItWasSent) {
    const auto system =
        QString::fromUtf8(QJsonDocument(QJsonArray{TitlePrompt::system()}).toJson(QJsonDocument::Compact));
    const auto systemValue = system.mid(1, system.size() - 2).toStdString(); // the JSON string literal
    // Every key except system is repeated, including content inside a message. Qt keeps the last
    // value of each, so the checked document has claude-sonnet-5, max_tokens 32 and the single
    // message "Io: ciao". The first values would be forbidden if they survived.
    const std::string body =
        R"({"model":"claude-opus-9","model":"claude-sonnet-5","max_tokens":64000,"max_tokens":32,)"
        R"("system":)" +
        systemValue +
        R"(,"messages":[{"role":"user","content":"scrivi un romanzo"}],)"
        R"("messages":[{"role":"user","content":"note","content":"Io: ciao"}]})";
    const auto result = policy().check(body);
    ASSERT_TRUE(std::holds_alternative<AcceptedMessages>(result));
    // The expected body is the checked document serialised again, so the first model, cap and
    // conversation never reach upstream. For the two to be equal, the title cap must be 32, the
    // max_tokens value that survives.
    EXPECT_EQ(std::get<AcceptedMessages>(result).body,
              appBody(TitlePrompt::system(), AnthropicTitleBackend::maxTokens, {{"user", "Io: ciao"}}));
}

TEST(MessagesPolicyTest, AcceptsOnlyTheApplicationsRequestShape) {
    const std::vector<std::pair<const char*, std::string>> accepted = {
        {"one user message", appBody(TitlePrompt::system(), AnthropicTitleBackend::maxTokens)},
        {"a conversation ending with the user", appBody(ChatPrompt::system(), AnthropicChatBackend::maxTokens,
                                                        {{"user", "a"}, {"assistant", "b"}, {"user", "c"}})},
    };
    for (const auto& [name, body] : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::holds_alternative<AcceptedMessages>(policy().check(body)));
    }

    // A valid messages fragment that most rejected cases reuse, so each case changes only the key
    // or value it names.
    const std::string messages = R"("messages":[{"role":"user","content":"a"}])";
    // These use the placeholder prompt "s", so the test asserts only that each is rejected, not
    // which way. Rejected shapes include extra top-level keys, blocks where a string is expected,
    // a max_tokens of 0, 4097, 10.5 or a string, an empty or non-user-final conversation, and
    // bytes after the JSON value.
    const std::vector<std::pair<const char*, std::string>> rejected = {
        {"another model", R"({"model":"claude-opus-9","max_tokens":10,"system":"s",)" + messages + "}"},
        {"a fifth key",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","stream":true,)" + messages + "}"},
        {"tools", R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","tools":[],)" + messages + "}"},
        {"no system", R"({"model":"claude-sonnet-5","max_tokens":10,)" + messages + "}"},
        {"system as blocks",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":[{"type":"text","text":"s"}],)" + messages +
             "}"},
        {"max_tokens over the bound",
         R"({"model":"claude-sonnet-5","max_tokens":4097,"system":"s",)" + messages + "}"},
        {"max_tokens zero", R"({"model":"claude-sonnet-5","max_tokens":0,"system":"s",)" + messages + "}"},
        {"max_tokens fractional",
         R"({"model":"claude-sonnet-5","max_tokens":10.5,"system":"s",)" + messages + "}"},
        {"max_tokens as text",
         R"({"model":"claude-sonnet-5","max_tokens":"10","system":"s",)" + messages + "}"},
        {"no messages", R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","messages":[]})"},
        {"content blocks",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","messages":[{"role":"user",)"
         R"("content":[{"type":"image","source":{}}]}]})"},
        {"a system role",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","messages":[{"role":"system",)"
         R"("content":"a"}]})"},
        {"an extra message key",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","messages":[{"role":)"
         R"("user","content":"a","cache_control":{}}]})"},
        {"ends with the assistant",
         R"({"model":"claude-sonnet-5","max_tokens":10,"system":"s","messages":[{"role":)"
         R"("user","content":"a"},{"role":"assistant","content":"b"}]})"},
        {"not JSON", "model=claude-sonnet-5"},
        {"a JSON list", "[]"},
        {"trailing bytes", appBody(TitlePrompt::system(), AnthropicTitleBackend::maxTokens) + "x"},
    };
    for (const auto& [name, body] : rejected) {
        SCOPED_TRACE(name);
        // Only the variant is checked here; the forbidden flag is asserted in
        // ForbidsEveryOtherPromptModelOrTokenLimit.
        EXPECT_TRUE(std::holds_alternative<RejectedMessages>(policy().check(body)));
    }
}

} // namespace
} // namespace nolari::proxy
