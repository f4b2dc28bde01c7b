#pragma once

#include "core/Text/Error.h"

#include <QString>
#include <exception>
#include <functional>

namespace nolari {

// How a feature turns a failed answer into its own error: from an HTTP status and the body, or
// from the body of an answer that could not be read.
struct AnthropicErrorFactories {
    std::function<std::exception_ptr(int status, const QString& body)> httpError;
    std::function<std::exception_ptr(const QString& body)> malformed;
};

// What the five AI features' errors share: an HTTP status outside 2xx with the body, or an
// answer without a usable text, with the body. The body is the whole response body.
class AnthropicResponseError : public Error {
public:
    enum class Case { httpStatus, malformedResponse };

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_status; } // 0 for malformedResponse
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

    // The two cases as the factories a request raises through.
    static AnthropicErrorFactories factories() {
        return {
            [](int status, const QString& body) { return std::make_exception_ptr(httpStatus(status, body)); },
            [](const QString& body) { return std::make_exception_ptr(malformedResponse(body)); }};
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
