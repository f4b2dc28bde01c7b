#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nolari::proxy {

// One feature of the application that asks the Messages API: its system prompt and max_tokens.
struct MessagesFeature {
    std::string name;
    QString system;
    int maxTokens = 0;
    // Notes: the system prompt is `system` alone or followed by "\n" and a template's (non-empty)
    // instructions, and the request counts against the month's notes.
    bool isNotes = false;
};

// A Messages request the proxy accepted.
struct AcceptedMessages {
    bool isNoteRequest = false; // counted as a note request against the plan
    std::string feature;        // the feature's name
    // What goes upstream: the checked document serialised again (compact JSON), so that nothing
    // the check did not see (a repeated key, bytes another reader takes differently) goes on.
    std::string body;
};

// Why a Messages request was refused; the text names the broken rule, never the content.
struct RejectedMessages {
    // false: 400, the request is not of the accepted shape; true: 403, a well-formed request that
    // is none of the application's features.
    bool forbidden = false;
    std::string reason;
};

// Serves only what the application sends: a JSON object with exactly "model" (the allowed model),
// "max_tokens" (a whole number), "system" (text) and "messages" (a non-empty list of
// {"role": "user"|"assistant", "content": text}, the last one the user's), whose system prompt
// and max_tokens are those of one of the application's features.
class MessagesPolicy {
public:
    MessagesPolicy(std::string allowedModel, std::vector<MessagesFeature> features);

    std::variant<AcceptedMessages, RejectedMessages> check(std::string_view body) const;

    // The application's features (notes, title, coach, chat, e-mail), from the core library's own
    // prompts and token limits.
    static MessagesPolicy forApplication(std::string allowedModel);

private:
    QString m_model;
    std::vector<MessagesFeature> m_features;
};

} // namespace nolari::proxy
