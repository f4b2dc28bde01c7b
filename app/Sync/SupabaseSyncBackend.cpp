#include "Sync/SupabaseSyncBackend.h"

#include "Auth/HostedClient.h"
#include "Auth/HostedErrors.h"
#include "core/Sync/StrictBase64.h"
#include "core/Text/Uuid.h"

#include <cmath>

namespace nolari {

namespace {

const QString notesTable = QStringLiteral("sync_notes");
const QString keysTable = QStringLiteral("sync_keys");

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// One column of a row: present, not null, of the given JSON type.
QJsonValue column(const QJsonObject& row, const QString& name, QJsonValue::Type type) {
    const QJsonValue value = row.value(name);
    if (value.type() != type)
        throw HostedDecodingError(QStringLiteral("colonna ") + name);
    return value;
}

QString textColumn(const QJsonObject& row, const QString& name) {
    return column(row, name, QJsonValue::String).toString();
}

qint64 integerColumn(const QJsonObject& row, const QString& name) {
    const double number = column(row, name, QJsonValue::Double).toDouble();
    // Whole numbers that a double carries exactly.
    if (number != std::trunc(number) || std::fabs(number) > 9007199254740992.0)
        throw HostedDecodingError(QStringLiteral("colonna ") + name);
    return qint64(number);
}

HostedClient& clientOf(const QPointer<HostedClient>& client) {
    if (!client)
        throw NotSignedInError();
    return *client;
}

} // namespace

SupabaseSyncBackend::SupabaseSyncBackend(HostedClient* client) : m_client(client) {}

std::shared_ptr<SupabaseSyncBackend> SupabaseSyncBackend::make() {
    HostedClient* client = SupabaseClientFactory::shared();
    if (!client)
        return nullptr;
    return std::make_shared<SupabaseSyncBackend>(client);
}

QCoro::Task<QString> SupabaseSyncBackend::currentUserID() {
    const QPointer<HostedClient> client = m_client;
    std::optional<HostedUser> user;
    try {
        auto fetching = clientOf(client).auth()->user();
        user = co_await std::move(fetching);
    } catch (...) {
        // A session the service refused (while fetching or before) asks the user to sign in again.
        if (client && client->auth()->sessionWasRefused())
            throw SessionRefusedError();
        throw;
    }
    const auto id = parseUuid(QStringView(user->id));
    if (!id)
        throw HostedDecodingError(QStringLiteral("id dell'utente"));
    co_return uuidText(*id);
}

std::optional<QString> SupabaseSyncBackend::accountID() {
    if (!m_client)
        return std::nullopt;
    const auto session = m_client->auth()->storedSession();
    if (!session)
        return std::nullopt;
    const auto id = parseUuid(QStringView(session->user.id));
    if (!id)
        return std::nullopt;
    return uuidText(*id);
}

QCoro::Task<void> SupabaseSyncBackend::push(QList<EncryptedRow> rows) {
    if (rows.isEmpty())
        co_return;
    auto lookup = currentUserID();
    const QString userID = co_await std::move(lookup);
    QJsonArray body;
    for (const EncryptedRow& row : rows) {
        body.append(QJsonObject{{QStringLiteral("id"), row.id},
                                {QStringLiteral("user_id"), userID},
                                {QStringLiteral("updated_at"), RestClient::bodyDateText(row.updatedAt)},
                                {QStringLiteral("deleted"), row.deleted},
                                {QStringLiteral("ciphertext"), base64(row.ciphertext)}});
    }
    auto writing = clientOf(m_client).rest()->upsert(notesTable, body, QStringLiteral("user_id,id"));
    co_await std::move(writing);
}

QCoro::Task<QList<EncryptedRow>> SupabaseSyncBackend::pull(std::optional<QDateTime> since) {
    // The service answers a select with at most its own row cap, so the whole set is read page by
    // page in the order of the ids, each page asking for the rows after the last id of the one
    // before. Every page is checked before it is taken (checkedPage), and the set ends only where
    // the answers prove it whole: at an empty page, or at a page that holds every row its count
    // says remain; a page with fewer rows than asked is no end by itself (the service's cap may
    // be lower). Anything else fails the whole pull: a set one row short would let the run push
    // this device's older copy over the row it missed.
    QList<RestFilter> filters;
    if (since)
        filters.append(
            RestFilter::greaterThan(QStringLiteral("updated_at"), RestClient::filterDateText(*since)));
    QList<EncryptedRow> result;
    std::optional<QString> after;
    for (;;) {
        QList<RestFilter> pageFilters = filters;
        if (after)
            pageFilters.append(RestFilter::greaterThan(QStringLiteral("id"), *after));
        auto reading = clientOf(m_client).rest()->selectPage(
            notesTable, QStringLiteral("id,updated_at,deleted,ciphertext"), pageFilters,
            QStringLiteral("id.asc"), pullPageSize);
        const RestPage page = co_await std::move(reading);
        const QList<EncryptedRow> rows = checkedPage(pulledRows(page.rows), after, page.total);
        if (rows.isEmpty())
            break;
        result.append(rows);
        if (page.total && rows.size() == *page.total)
            break;
        after = rows.last().id.toLower();
    }
    co_return result;
}

QList<EncryptedRow> SupabaseSyncBackend::checkedPage(QList<EncryptedRow> rows,
                                                     const std::optional<QString>& after,
                                                     std::optional<qint64> total) {
    if (rows.size() > pullPageSize)
        throw HostedDecodingError(QStringLiteral("una pagina di note con più righe di quante chieste"));
    if (rows.isEmpty() && total && *total > 0)
        throw HostedDecodingError(
            QStringLiteral("una pagina di note vuota mentre ne restano %1").arg(*total));
    // The ids are uuid text, whose order in the table is that of their lower-case form.
    std::optional<QString> previous = after;
    for (const EncryptedRow& row : std::as_const(rows)) {
        const QString id = row.id.toLower();
        if (previous && !(*previous < id))
            throw HostedDecodingError(QStringLiteral("note ripetute o non in ordine"));
        previous = id;
    }
    return rows;
}

QCoro::Task<std::optional<WrappedKey>> SupabaseSyncBackend::fetchWrappedKey() {
    auto reading =
        clientOf(m_client).rest()->select(keysTable, QStringLiteral("salt,iterations,wrapped_dek"), {}, 1);
    const QJsonArray answer = co_await std::move(reading);
    co_return fetchedKey(answer);
}

// The row of the keys table that holds `key` for the user.
static QJsonObject keyRow(const QString& userID, const WrappedKey& key) {
    return QJsonObject{{QStringLiteral("user_id"), userID},
                       {QStringLiteral("salt"), base64(key.salt)},
                       {QStringLiteral("iterations"), key.iterations},
                       {QStringLiteral("wrapped_dek"), base64(key.wrappedDEK)}};
}

QCoro::Task<void> SupabaseSyncBackend::storeWrappedKey(WrappedKey key) {
    auto lookup = currentUserID();
    const QString userID = co_await std::move(lookup);
    const QJsonObject row = keyRow(userID, key);
    auto writing = clientOf(m_client).rest()->upsert(keysTable, row, QStringLiteral("user_id"));
    co_await std::move(writing);
}

QCoro::Task<std::optional<WrappedKey>> SupabaseSyncBackend::createWrappedKey(WrappedKey key) {
    auto lookup = currentUserID();
    const QString userID = co_await std::move(lookup);
    const QJsonObject row = keyRow(userID, key);
    // A plain insert: the table's unique user refuses it when another device stored a key first.
    bool conflict = false;
    try {
        auto writing = clientOf(m_client).rest()->insert(keysTable, row);
        co_await std::move(writing);
    } catch (const HostedHTTPError& error) {
        if (error.status() != 409)
            throw;
        conflict = true;
    }
    if (!conflict)
        co_return std::nullopt;
    auto reading = fetchWrappedKey();
    const std::optional<WrappedKey> stored = co_await std::move(reading);
    if (!stored)
        throw HostedDecodingError(QStringLiteral("chiave del sync illeggibile"));
    co_return stored;
}

QList<EncryptedRow> SupabaseSyncBackend::pulledRows(const QJsonArray& rows) {
    QList<EncryptedRow> result;
    result.reserve(rows.size());
    for (const QJsonValue& value : rows) {
        if (!value.isObject())
            throw HostedDecodingError(QStringLiteral("attesa una lista di righe"));
        const QJsonObject row = value.toObject();
        EncryptedRow pulled;
        pulled.id = textColumn(row, QStringLiteral("id"));
        const auto updatedAt = RestClient::parseDate(textColumn(row, QStringLiteral("updated_at")));
        if (!updatedAt)
            throw HostedDecodingError(QStringLiteral("colonna updated_at"));
        pulled.updatedAt = *updatedAt;
        pulled.deleted = column(row, QStringLiteral("deleted"), QJsonValue::Bool).toBool();
        // A ciphertext that is not base64 comes back empty: the engine then skips that record.
        pulled.ciphertext =
            decodeStrictBase64(textColumn(row, QStringLiteral("ciphertext"))).value_or(QByteArray());
        result.append(std::move(pulled));
    }
    return result;
}

std::optional<WrappedKey> SupabaseSyncBackend::fetchedKey(const QJsonArray& rows) {
    if (rows.isEmpty())
        return std::nullopt;
    if (!rows.first().isObject())
        throw HostedDecodingError(QStringLiteral("attesa una lista di righe"));
    const QJsonObject row = rows.first().toObject();
    const QString saltText = textColumn(row, QStringLiteral("salt"));
    const qint64 iterations = integerColumn(row, QStringLiteral("iterations"));
    const QString wrappedText = textColumn(row, QStringLiteral("wrapped_dek"));
    const auto salt = decodeStrictBase64(saltText);
    const auto wrapped = decodeStrictBase64(wrappedText);
    if (!salt || !wrapped)
        return std::nullopt;
    return WrappedKey{*salt, iterations, *wrapped};
}

} // namespace nolari
