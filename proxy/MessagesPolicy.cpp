/*
 * Decides whether a Messages request body is one the application itself would send. check parses
 * the body and first enforces its exact shape, refusing any deviation as not forbidden. Only then
 * does it compare the model with the allowed one and test the system prompt and max_tokens against
 * each feature in list order, where the first match wins. forApplication fills that list from the
 * core library's prompts and token limits.
 */
#include "proxy/MessagesPolicy.h"

#include "core/Chat/AnthropicChatBackend.h"
#include "core/Chat/ChatPrompt.h"
#include "core/Coach/AnthropicCoachBackend.h"
#include "core/Coach/CoachPrompt.h"
#include "core/Email/AnthropicEmailBackend.h"
#include "core/Email/EmailPrompt.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/TitlePrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace nolari::proxy {

namespace {

// max_tokens must equal the feature's value exactly. Only a notes feature also accepts its base
// prompt plus extra text. For base "ABC", the prompt "ABC\nX" matches. "ABC\n" does not, because
// its size of 4 is not above 3 + 1, so the instructions after the newline must be non-empty.
bool matches(const MessagesFeature& feature, const QString& system, double maxTokens) {
    if (maxTokens != feature.maxTokens)
        return false;
    if (system == feature.system)
        return true;
    return feature.isNotes && system.size() > feature.system.size() + 1 &&
           system.startsWith(feature.system) && system.at(feature.system.size()) == QLatin1Char('\n');
}

} // namespace

MessagesPolicy::MessagesPolicy(std::string allowedModel, std::vector<MessagesFeature> features)
    : m_model(QString::fromStdString(allowedModel)), m_features(std::move(features)) {}

MessagesPolicy MessagesPolicy::forApplication(std::string allowedModel) {
    return MessagesPolicy(
        std::move(allowedModel),
        {
            {"notes", EnhancementPrompt::base(), AnthropicEnhancementBackend::maxTokens, true},
            {"title", TitlePrompt::system(), AnthropicTitleBackend::maxTokens, false},
            {"coach", CoachPrompt::system(), AnthropicCoachBackend::maxTokens, false},
            {"chat", ChatPrompt::system(), AnthropicChatBackend::maxTokens, false},
            {"e-mail", EmailPrompt::system(), AnthropicEmailBackend::maxTokens, false},
        });
}

std::variant<AcceptedMessages, RejectedMessages> MessagesPolicy::check(std::string_view body) const {
    QJsonParseError error;
    const auto document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    // A parse error and valid JSON that is not an object, such as an array, get the same refusal.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return RejectedMessages{false, "the body is not a JSON object"};
    const auto request = document.object();
    for (const auto* key : {"model", "max_tokens", "system", "messages"}) {
        if (!request.contains(QLatin1String(key)))
            return RejectedMessages{false, std::string("\"") + key + "\" is missing"};
    }
    // The four required keys are already known to be present, so any size other than 4 means an
    // extra key.
    if (request.size() != 4)
        return RejectedMessages{false,
                                "only \"model\", \"max_tokens\", \"system\" and \"messages\" are accepted"};
    const auto model = request.value(QLatin1String("model"));
    if (!model.isString())
        return RejectedMessages{false, "\"model\" must be text"};
    const auto maxTokens = request.value(QLatin1String("max_tokens"));
    // A non-numeric value reads as -1 and fails on isDouble and on the tokens < 1 check. A value
    // of 4096.5 fails the floor test, while 4096 passes.
    const double tokens = maxTokens.toDouble(-1);
    if (!maxTokens.isDouble() || tokens != std::floor(tokens) || tokens < 1)
        return RejectedMessages{false, "\"max_tokens\" must be a whole number"};
    const auto system = request.value(QLatin1String("system"));
    if (!system.isString())
        return RejectedMessages{false, "\"system\" must be text"};
    const auto messages = request.value(QLatin1String("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty())
        return RejectedMessages{false, "\"messages\" must be a non-empty list"};
    const auto list = messages.toArray();
    for (const auto& item : list) {
        // toObject on a non-object gives an empty object, and a missing role reads as an empty
        // string. Both fail the test below, so the reads are harmless before isObject is checked.
        const auto message = item.toObject();
        const auto role = message.value(QLatin1String("role")).toString();
        // A size of exactly 2 together with a string content and a valid role leaves no room for
        // other keys in a message.
        if (!item.isObject() || message.size() != 2 || !message.value(QLatin1String("content")).isString() ||
            (role != QLatin1String("user") && role != QLatin1String("assistant")))
            return RejectedMessages{
                false, "each message must be {\"role\": \"user\"|\"assistant\", \"content\": text}"};
    }
    if (list.last().toObject().value(QLatin1String("role")).toString() != QLatin1String("user"))
        return RejectedMessages{false, "the last message must be the user's"};

    // Model and prompt mismatches come only after every shape check, so they answer 403 rather
    // than 400.
    if (model.toString() != m_model)
        return RejectedMessages{true, "this model is not offered"};
    const auto systemText = system.toString();
    for (const auto& feature : m_features) {
        if (matches(feature, systemText, tokens))
            return AcceptedMessages{feature.isNotes, feature.name,
                                    QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString()};
    }
    return RejectedMessages{true, "only the application's own requests are served"};
}

} // namespace nolari::proxy
