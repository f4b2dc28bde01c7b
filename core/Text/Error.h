#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace nolari {

// Base of every feature's error type. An error either carries an Italian description of its own
// or none; the text shown for it is then the generic error text.
class Error : public std::exception {
public:
    ~Error() override = default;

    // The error's own Italian description, when it has one.
    virtual std::optional<QString> description() const { return std::nullopt; }

    // The description, or the generic error text when there is none.
    QString displayText() const;

    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// The display text of any exception: a nolari::Error's description or the generic error text.
QString errorText(const std::exception& error);

// The display text of the exception being handled; call only inside a catch block.
QString currentErrorText();

// A display text as it reads after the colon of a longer message ("Salvataggio fallito: …"):
// the generic error text, a sentence of its own elsewhere, goes on in lower case there; an
// error's own description stays as written.
QString textAfterColon(const QString& displayText);

} // namespace nolari
