#pragma once

#include "core/Text/Error.h"

namespace nolari {

// Why an AI action on a stored call, or saving its edited notes, could not run.
class RegenerateError : public Error {
public:
    enum class Kind { NotReady, NotFound, RepoUnavailable };

    // No local database, or no Anthropic configuration for the current mode.
    static RegenerateError notReady() { return RegenerateError(Kind::NotReady); }
    // The call is missing or deleted, or could not be read.
    static RegenerateError notFound() { return RegenerateError(Kind::NotFound); }
    // Saving edited notes without a local database.
    static RegenerateError repoUnavailable() { return RegenerateError(Kind::RepoUnavailable); }

    Kind kind() const { return m_kind; }

    std::optional<QString> description() const override {
        switch (m_kind) {
        case Kind::NotReady:
            return QStringLiteral("Chiave Anthropic mancante.");
        case Kind::NotFound:
            return QStringLiteral("Call non trovata.");
        case Kind::RepoUnavailable:
            return QStringLiteral("Database locale non disponibile.");
        }
        return std::nullopt;
    }

    bool operator==(const RegenerateError& other) const { return m_kind == other.m_kind; }

private:
    explicit RegenerateError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
};

} // namespace nolari
