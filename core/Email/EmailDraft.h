#pragma once

#include <QString>

namespace nolari {

// A drafted follow-up e-mail.
struct EmailDraft {
    QString subject; // without the "Oggetto:" prefix; may be empty
    QString body;    // trimmed of whitespace and newlines

    bool operator==(const EmailDraft&) const = default;
};

} // namespace nolari
