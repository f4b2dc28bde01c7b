#include "proxy/MessagesPolicy.h"

#include "core/Notes/EnhancementPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace nolari::proxy {

MessagesPolicy::MessagesPolicy(std::string allowedModel, int maxTokens, QString noteSystemPrompt)
    : m_model(QString::fromStdString(allowedModel)), m_maxTokens(maxTokens),
      m_noteSystemPrompt(std::move(noteSystemPrompt)) {}

MessagesPolicy MessagesPolicy::withNotesPrompt(std::string allowedModel, int maxTokens) {
    return MessagesPolicy(std::move(allowedModel), maxTokens, EnhancementPrompt::base());
}

std::variant<AcceptedMessages, RejectedMessages> MessagesPolicy::check(std::string_view body) const {
    QJsonParseError error;
    const auto document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return RejectedMessages{"the body is not a JSON object"};
    const auto request = document.object();
    for (const auto* key : {"model", "max_tokens", "system", "messages"}) {
        if (!request.contains(QLatin1String(key)))
            return RejectedMessages{std::string("\"") + key + "\" is missing"};
    }
    if (request.size() != 4)
        return RejectedMessages{"only \"model\", \"max_tokens\", \"system\" and \"messages\" are accepted"};
    if (request.value(QLatin1String("model")).toString() != m_model)
        return RejectedMessages{"this model is not offered"};
    const auto maxTokens = request.value(QLatin1String("max_tokens"));
    const double tokens = maxTokens.toDouble(-1);
    if (!maxTokens.isDouble() || tokens != std::floor(tokens) || tokens < 1 || tokens > m_maxTokens)
        return RejectedMessages{"\"max_tokens\" must be a whole number from 1 to " +
                                std::to_string(m_maxTokens)};
    const auto system = request.value(QLatin1String("system"));
    if (!system.isString())
        return RejectedMessages{"\"system\" must be text"};
    const auto messages = request.value(QLatin1String("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty())
        return RejectedMessages{"\"messages\" must be a non-empty list"};
    const auto list = messages.toArray();
    for (const auto& item : list) {
        const auto message = item.toObject();
        const auto role = message.value(QLatin1String("role")).toString();
        if (!item.isObject() || message.size() != 2 || !message.value(QLatin1String("content")).isString() ||
            (role != QLatin1String("user") && role != QLatin1String("assistant")))
            return RejectedMessages{
                "each message must be {\"role\": \"user\"|\"assistant\", \"content\": text}"};
    }
    if (list.last().toObject().value(QLatin1String("role")).toString() != QLatin1String("user"))
        return RejectedMessages{"the last message must be the user's"};

    const auto systemText = system.toString();
    const bool note =
        !m_noteSystemPrompt.isEmpty() &&
        (systemText == m_noteSystemPrompt || (systemText.startsWith(m_noteSystemPrompt) &&
                                              systemText.at(m_noteSystemPrompt.size()) == QLatin1Char('\n')));
    return AcceptedMessages{note};
}

} // namespace nolari::proxy
