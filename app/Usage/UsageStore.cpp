/*
 * Loads this month's usage and plan for the signed-in account over REST and exposes them as
 * UsageRows for the settings view. load() reads the usage row for the current UTC month, then the
 * plan row. snapshotFrom turns both into a UsageSnapshot, and setState derives the rows and the
 * unavailable text together and emits a single signal. Any error or unreadable row ends in the
 * unavailable state, with its text chosen by unavailableTextOf.
 */
#include "app/Usage/UsageStore.h"

#include "Auth/HostedErrors.h"
#include "Auth/RestClient.h"
#include "core/Backends/TransportError.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <cmath>

namespace nolari {

namespace {

const QString kNeedsAccount = QStringLiteral("Uso non disponibile (serve l'accesso).");

// What the meter says of a failed load: the account service's own words when it cannot be
// reached (the sync settings say the same), else that usage needs the account.
QString unavailableTextOf(const std::exception& error) {
    // An unreachable account service, or a transport error whose code isTransportFailure accepts,
    // gives that service's own description; every other error gives the account text.
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (dynamic_cast<const AccountUnreachableError*>(&error) ||
        (transport && isTransportFailure(transport->code())))
        return *AccountUnreachableError().description();
    return kNeedsAccount;
}

constexpr qint64 kFreeNoteLimit = 30;
constexpr qint64 kFreeTranscriptionLimit = 7200; // seconds

// A whole number within the range a double holds exactly; nothing for null, text, fractions.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double exact = 9007199254740992.0; // 2^53
    // Example: 3.5 fails the floor test, 2^53 + 2 fails the range test, and 42.0 gives 42.
    if (std::floor(number) != number || std::fabs(number) > exact)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The snapshot of the two reads; nothing when a row lacks a value or holds one of another type.
std::optional<UsageSnapshot> snapshotFrom(const QJsonArray& usage, const QJsonArray& tiers) {
    UsageSnapshot snapshot;
    // When no usage row exists for this month, the counts stay at zero notes and zero seconds;
    // that is not a failure.
    if (!usage.isEmpty()) {
        const QJsonObject row = usage.first().toObject();
        const auto seconds = wholeNumber(row.value(QStringLiteral("transcription_seconds")));
        const auto notes = wholeNumber(row.value(QStringLiteral("note_requests")));
        if (!seconds || !notes)
            return std::nullopt;
        snapshot.transcriptionSeconds = *seconds;
        snapshot.noteUsed = *notes;
    }
    // The plan is "free" only when no plan row came back; a row whose tier is not text fails the
    // whole snapshot.
    snapshot.tier = QStringLiteral("free");
    if (!tiers.isEmpty()) {
        const QJsonValue tier = tiers.first().toObject().value(QStringLiteral("tier"));
        if (!tier.isString())
            return std::nullopt;
        snapshot.tier = tier.toString();
    }
    // Every tier except exactly "pro" gets the free limits of 30 notes and 7200 seconds; "pro"
    // leaves both unlimited.
    if (snapshot.tier != QLatin1String("pro")) {
        snapshot.noteLimit = kFreeNoteLimit;
        snapshot.transcriptionLimit = kFreeTranscriptionLimit;
    }
    return snapshot;
}

} // namespace

UsageStore::UsageStore(ClientSource client, Clock clock, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_clock(std::move(clock)) {}

QString UsageStore::currentPeriod(const QDateTime& now) {
    // The time is converted to UTC first: 23:30 on a month's last day at UTC+2 is 21:30 UTC, so it
    // still falls in that month.
    const QDate date = now.toUTC().date();
    return QString::asprintf("%04d-%02d", date.year(), date.month());
}

void UsageStore::reload() {
    // The task is not awaited; load reports only through stateChanged.
    load();
}

QCoro::Task<void> UsageStore::load() {
    RestClient* client = m_client ? m_client() : nullptr;
    // No client means no backend configuration, so the state becomes unavailable at once, without
    // a loading step.
    if (!client) {
        setState(State::unavailable(), kNeedsAccount);
        co_return;
    }
    setState(State::loading());
    const QString period = currentPeriod(m_clock());
    const QPointer<UsageStore> self(this);
    std::optional<UsageSnapshot> snapshot;
    QString unavailable = kNeedsAccount;
    try {
        auto usageRead =
            client->select(QStringLiteral("usage"), QStringLiteral("transcription_seconds,note_requests"),
                           {RestFilter::equals(QStringLiteral("period"), period)}, 1);
        const QJsonArray usage = co_await std::move(usageRead);
        // The store may be destroyed during either await; after that, none of its members is
        // touched.
        if (!self)
            co_return;
        auto tierRead = client->select(QStringLiteral("user_tier"), QStringLiteral("tier"), {}, 1);
        const QJsonArray tiers = co_await std::move(tierRead);
        if (!self)
            co_return;
        snapshot = snapshotFrom(usage, tiers);
        // When a row is unreadable, snapshot stays empty, so the state below becomes unavailable
        // with the account text.
        if (!snapshot)
            logLine(QStringLiteral("[Nolari] UsageStore: a usage or plan row holds no readable value"));
    } catch (const std::exception& error) {
        logLine(QStringLiteral("[Nolari] UsageStore: usage not available: ") + errorText(error));
        unavailable = unavailableTextOf(error);
    }
    if (!self)
        co_return;
    if (snapshot)
        setState(State::loaded(*snapshot));
    else
        setState(State::unavailable(), unavailable);
}

void UsageStore::setState(State state, QString unavailableText) {
    m_state = std::move(state);
    // The rows are rebuilt with every state and stay empty unless a snapshot is held, so no
    // property can show an older load.
    m_rows = m_state.snapshot ? usageRows(*m_state.snapshot) : UsageRows{};
    m_unavailableText = m_state.kind == Kind::Unavailable ? std::move(unavailableText) : QString();
    emit stateChanged();
}

} // namespace nolari
