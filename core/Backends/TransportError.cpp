/*
 * Turns network failures and credentials that cannot be sent into Italian messages for the user.
 * TransportError::description maps the Qt network error codes that have their own wording and
 * falls back to the network layer's untranslated detail. UnsafeHeaderError::description chooses
 * its text from the header name alone.
 */
#include "core/Backends/TransportError.h"

namespace nolari {

std::optional<QString> TransportError::description() const {
    switch (m_code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connessione rifiutata dal server.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Il server ha chiuso la connessione prima di rispondere.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Server non trovato. Controlla la connessione a Internet.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // requests are only ever cut by their timeout
        return QStringLiteral("La richiesta è scaduta: il server non ha risposto in tempo.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Connessione sicura con il server non riuscita.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Connessione a Internet non disponibile.");
    default:
        // Any other code, a proxy failure say, shows the raw detail after a fixed prefix, so the
        // message may mix languages.
        return QStringLiteral("Errore di rete: ") + m_detail;
    }
}

std::optional<QString> UnsafeHeaderError::description() const {
    // The comparison ignores case, as HTTP header names do; any other header name is taken to be
    // the account's access token.
    if (m_headerName.compare(QStringLiteral("x-api-key"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("La chiave Anthropic contiene un a capo o un carattere non valido: "
                              "correggila nelle Impostazioni. Richiesta non inviata.");
    return QStringLiteral("Il token di accesso dell'account contiene un a capo o un carattere non valido. "
                          "Richiesta non inviata.");
}

} // namespace nolari
