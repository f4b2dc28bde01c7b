/*
 * Maps any exception to the text shown for it: a nolari::Error's description, otherwise the
 * generic error text.
 */
#include "core/Text/Error.h"

#include "core/Text/Text.h"

namespace nolari {

QString Error::displayText() const {
    return description().value_or(text::genericErrorText());
}

const char* Error::what() const noexcept {
    try {
        // The text is kept in the object so the returned pointer outlives this call; any throw
        // falls back to a literal, which keeps the method noexcept.
        m_what = displayText().toStdString();
    } catch (...) {
        return "nolari::Error";
    }
    return m_what.c_str();
}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->displayText();
    return text::genericErrorText();
}

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return text::genericErrorText();
    }
}

QString textAfterColon(const QString& displayText) {
    if (displayText != text::genericErrorText())
        return displayText;
    QString continued = displayText;
    // Example: "Si è verificato un errore imprevisto." becomes "si è verificato un errore
    // imprevisto."
    continued[0] = continued[0].toLower();
    return continued;
}

} // namespace nolari
