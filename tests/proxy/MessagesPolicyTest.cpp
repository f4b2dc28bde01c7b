#include "proxy/MessagesPolicy.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Chat/ChatPrompt.h"
#include "core/Coach/CoachPrompt.h"
#include "core/Email/EmailPrompt.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Notes/TitlePrompt.h"

#include <gtest/gtest.h>

namespace nolari::proxy {
namespace {

const MessagesPolicy& policy() {
    static const MessagesPolicy p = MessagesPolicy::withNotesPrompt("claude-sonnet-5", 4096);
    return p;
}

// The body the application sends for `system`, built by its own request routine.
std::string appBody(const QString& system, QList<AnthropicMessage> messages = {{"user", "ciao"}},
                    int maxTokens = 2000) {
    return AnthropicHTTP::requestBody(QStringLiteral("claude-sonnet-5"), system, messages, maxTokens)
        .toStdString();
}

TEST(MessagesPolicyTest, RecognisesNotesRequestsByTheirSystemPromptOnly) {
    NoteTemplate custom{QStringLiteral("C0FFEE00-0000-4000-8000-000000000001"), QStringLiteral("Mio"),
                        QStringLiteral("Aggiungi una sezione rischi."), false};
    std::vector<std::pair<std::string, QString>> notes;
    for (const auto& t : NoteTemplate::allCases())
        notes.emplace_back(t.id.toStdString(), EnhancementPrompt::system(t));
    notes.emplace_back("custom template", EnhancementPrompt::system(custom));
    for (const auto& [name, system] : notes) {
        SCOPED_TRACE(name);
        const auto result = policy().check(appBody(system));
        ASSERT_TRUE(std::holds_alternative<AcceptedMessages>(result));
        EXPECT_TRUE(std::get<AcceptedMessages>(result).isNoteRequest);
    }

    const auto base = EnhancementPrompt::base();
    const std::vector<std::pair<const char*, QString>> others = {
        {"title", TitlePrompt::system()},
        {"coach", CoachPrompt::system()},
        {"chat", ChatPrompt::system()},
        {"e-mail", EmailPrompt::system()},
        {"base with text glued on", base + QStringLiteral("x")},
        {"base cut short", base.left(base.size() - 1)},
        {"base after a prefix", QStringLiteral("\n") + base},
        {"empty", QString()},
    };
    for (const auto& [name, system] : others) {
        SCOPED_TRACE(name);
        const auto result = policy().check(appBody(system));
        ASSERT_TRUE(std::holds_alternative<AcceptedMessages>(result));
        EXPECT_FALSE(std::get<AcceptedMessages>(result).isNoteRequest);
    }
}

TEST(MessagesPolicyTest, AcceptsOnlyTheApplicationsRequestShape) {
    const std::vector<std::pair<const char*, std::string>> accepted = {
        {"one user message", appBody(QStringLiteral("s"))},
        {"a conversation ending with the user",
         appBody(QStringLiteral("s"), {{"user", "a"}, {"assistant", "b"}, {"user", "c"}}, 700)},
        {"the bound of max_tokens", appBody(QStringLiteral("s"), {{"user", "a"}}, 4096)},
    };
    for (const auto& [name, body] : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::holds_alternative<AcceptedMessages>(policy().check(body)));
    }

    const std::string messages = R"("messages":[{"role":"user","content":"a"}])";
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
        {"trailing bytes", appBody(QStringLiteral("s")) + "x"},
    };
    for (const auto& [name, body] : rejected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::holds_alternative<RejectedMessages>(policy().check(body)));
    }
}

} // namespace
} // namespace nolari::proxy
