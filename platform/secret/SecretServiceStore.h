#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace nolari {

// The items of one service name in the freedesktop Secret Service (GNOME Keyring, KWallet,
// KeePassXC): at most one item per account, found by the attributes "service" and "account",
// through libsecret's blocking calls.
//
// Before every call the service is pinged with a short timeout, so that a missing or hung Secret
// Service fails within about two seconds instead of blocking the caller for D-Bus's 25 s default
// (twice over, for a hung one). An unlock prompt of a locked keyring still waits for the user.
class SecretServiceStore {
public:
    // The "xdg:schema" attribute that libsecret adds to every item written and looked up here.
    static constexpr const char* schemaName = "srl.velzio.nolari.Password";

    // Items are written to `collection` (an object path or an alias); the default collection
    // when empty.
    explicit SecretServiceStore(QString service, QByteArray collection = {});

    const QString& service() const { return m_service; }

    // Stores the data in the item of this service and account of the collection (the Secret
    // Service replaces an item with the same attributes), so a failed store leaves the earlier item
    // as it was. When several items of the account exist (left by an older writer), they are all
    // deleted first, so that exactly one remains. When the service does not answer, nothing is
    // touched. 0 when the data was stored, else the status of the failure.
    qint32 replace(const QString& account, const QByteArray& data) const;

    // Deletes every item of this service and account. True when the service answered and nothing
    // of the account is left (there may have been nothing to delete).
    bool remove(const QString& account) const;

    // The data of an item of this service and account; nothing when there is none, when it cannot
    // be unlocked, and on any failure.
    std::optional<QByteArray> find(const QString& account) const;

private:
    QString m_service;
    QByteArray m_collection;
};

} // namespace nolari
