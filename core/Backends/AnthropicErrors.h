#pragma once

#include "core/Text/Error.h"

#include <QString>
#include <exception>
#include <functional>

namespace nolari {

// How a feature turns a failed answer into its own error: from an HTTP status and the body, or
// from the body of an answer that could not be read. When `emptyAnswer` is set, an answer that
// holds no text is a failure too (see AnthropicHTTP::completeAnswer), made from the answer's
// stop reason.
struct AnthropicErrorFactories {
    std::function<std::exception_ptr(int status, const QString& body)> httpError;
    std::function<std::exception_ptr(const QString& body)> malformed;
    std::function<std::exception_ptr(const QString& stopReason)> emptyAnswer;
};

// What the five AI features' errors share: an HTTP status outside 2xx with the body, an answer
// without a usable text, with the body (the whole response body), or an answer that holds no
// text at all, with its stop reason ("refusal", "max_tokens", or empty).
class AnthropicResponseError : public Error {
public:
    enum class Case { httpStatus, malformedResponse, emptyAnswer };

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_status; } // 0 unless httpStatus
    // The response body; the stop reason for emptyAnswer.
    const QString& body() const { return m_body; }

    std::optional<QString> description() const override;

protected:
    AnthropicResponseError(Case errorCase, int status, QString body)
        : m_case(errorCase), m_status(status), m_body(std::move(body)) {}

    bool sameAs(const AnthropicResponseError& other) const {
        return m_case == other.m_case && m_status == other.m_status && m_body == other.m_body;
    }

private:
    Case m_case;
    int m_status;
    QString m_body;
};

// The error type of one AI feature; each feature raises only its own.
template <typename Feature> class AnthropicFeatureError final : public AnthropicResponseError {
public:
    static AnthropicFeatureError httpStatus(int status, QString body) {
        return AnthropicFeatureError(Case::httpStatus, status, std::move(body));
    }
    static AnthropicFeatureError malformedResponse(QString body) {
        return AnthropicFeatureError(Case::malformedResponse, 0, std::move(body));
    }
    static AnthropicFeatureError emptyAnswer(QString stopReason) {
        return AnthropicFeatureError(Case::emptyAnswer, 0, std::move(stopReason));
    }

    // The first two cases as the factories a request raises through: an answer without text is
    // returned as it is.
    static AnthropicErrorFactories factories() {
        return {
            [](int status, const QString& body) { return std::make_exception_ptr(httpStatus(status, body)); },
            [](const QString& body) { return std::make_exception_ptr(malformedResponse(body)); },
            {}};
    }
    // The three cases: an answer without text is a failure.
    static AnthropicErrorFactories factoriesRequiringText() {
        AnthropicErrorFactories made = factories();
        made.emptyAnswer = [](const QString& stopReason) {
            return std::make_exception_ptr(emptyAnswer(stopReason));
        };
        return made;
    }

    bool operator==(const AnthropicFeatureError& other) const { return sameAs(other); }

private:
    using AnthropicResponseError::AnthropicResponseError;
};

using EnhancementError = AnthropicFeatureError<struct EnhancementFeature>;
using TitleError = AnthropicFeatureError<struct TitleFeature>;
using CoachError = AnthropicFeatureError<struct CoachFeature>;
using ChatError = AnthropicFeatureError<struct ChatFeature>;
using EmailError = AnthropicFeatureError<struct EmailFeature>;

} // namespace nolari
