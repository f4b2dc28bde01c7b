#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <variant>

namespace nolari::proxy {

// A Messages request the proxy accepted: whether it asks for notes (and so counts as a note
// request against the plan).
struct AcceptedMessages {
    bool isNoteRequest = false;
};

// Why a Messages request was refused with 400; the text names the broken rule, never the content.
struct RejectedMessages {
    std::string reason;
};

// Accepts only the application's request shape: a JSON object with exactly "model" (the allowed
// model), "max_tokens" (a whole number from 1 to the bound), "system" (text) and "messages" (a
// non-empty list of {"role": "user"|"assistant", "content": text}, the last one the user's).
class MessagesPolicy {
public:
    // `noteSystemPrompt`: the base system prompt of notes enhancement; a request whose system
    // prompt is that base, alone or followed by a newline and a template's instructions, is a
    // note request.
    MessagesPolicy(std::string allowedModel, int maxTokens, QString noteSystemPrompt);

    std::variant<AcceptedMessages, RejectedMessages> check(std::string_view body) const;

    // The policy that recognises the application's own notes requests.
    static MessagesPolicy withNotesPrompt(std::string allowedModel, int maxTokens);

private:
    QString m_model;
    int m_maxTokens;
    QString m_noteSystemPrompt;
};

} // namespace nolari::proxy
