/*
 * Gives each capture failure kind an Italian message for the user; a stream failure adds its
 * detail in parentheses when one was given.
 */
#include "app/Audio/AudioCaptureError.h"

namespace nolari {

std::optional<QString> AudioCaptureError::description() const {
    switch (m_kind) {
    case Kind::soundServerUnreachable:
        return QStringLiteral("server audio non raggiungibile");
    case Kind::noMicrophone:
        return QStringLiteral("nessun microfono disponibile");
    case Kind::noOutputDevice:
        return QStringLiteral("nessuna uscita audio disponibile per l'audio di sistema");
    case Kind::streamFailed:
        if (m_detail.isEmpty())
            return QStringLiteral("il server audio ha rifiutato la registrazione");
        return QStringLiteral("il server audio ha rifiutato la registrazione (%1)").arg(m_detail);
    }
    // Reached only for a Kind value outside the enumerators, which then has no description.
    return std::nullopt;
}

} // namespace nolari
