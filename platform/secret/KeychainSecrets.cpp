#include "platform/secret/KeychainSecrets.h"

#include "core/Secrets/KeychainError.h"

#include <QStringDecoder>

namespace nolari {

KeychainSecrets::KeychainSecrets(QString service, QByteArray collection)
    : m_items(std::move(service), std::move(collection)) {}

void KeychainSecrets::set(const QString& value, SecretKey key) {
    if (const qint32 status = m_items.replace(rawValue(key), value.toUtf8()); status != 0)
        throw KeychainError::unexpectedStatus(status);
}

std::optional<QString> KeychainSecrets::get(SecretKey key) const {
    const std::optional<QByteArray> data = m_items.find(rawValue(key));
    if (!data)
        return std::nullopt;
    // Strict decoding: the bytes come back unchanged (a leading byte order mark included) or not
    // at all.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace nolari
