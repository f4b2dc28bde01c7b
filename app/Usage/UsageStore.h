#pragma once

#include "app/Usage/UsageMeter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace nolari {

class RestClient;

// This month's proxy usage of the signed-in account, read from the hosted tables "usage" and
// "user_tier" (row-level security gives each user only their own rows). Main thread only.
//
// The view that shows it owns it and calls reload() each time it is shown; a load still under
// way when the store goes away ends without touching it.
class UsageStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window for its usage section")
    Q_PROPERTY(Kind kind READ kind NOTIFY stateChanged)
    // The loaded state's rows; empty rows in the other states.
    Q_PROPERTY(bool isPro READ isPro NOTIFY stateChanged)
    Q_PROPERTY(QString planText READ planText NOTIFY stateChanged)
    Q_PROPERTY(QString planTone READ planTone NOTIFY stateChanged)
    Q_PROPERTY(nolari::MeterRow noteMeter READ noteMeter NOTIFY stateChanged)
    Q_PROPERTY(nolari::MeterRow transcriptionMeter READ transcriptionMeter NOTIFY stateChanged)
    Q_PROPERTY(bool showsLimitNote READ showsLimitNote NOTIFY stateChanged)
    // What the unavailable state says: the account service cannot be reached (no network, a
    // time-out), or else that usage needs the account; empty in the other states.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY stateChanged)

public:
    // Nothing loaded yet; a load under way; the last load succeeded; no backend configuration,
    // or the last load failed.
    enum class Kind { Idle, Loading, Loaded, Unavailable };
    Q_ENUM(Kind)

    struct State {
        Kind kind = Kind::Idle;
        // Only when loaded.
        std::optional<UsageSnapshot> snapshot;

        static State idle() { return {}; }
        static State loading() { return {Kind::Loading, std::nullopt}; }
        static State loaded(UsageSnapshot snapshot) { return {Kind::Loaded, std::move(snapshot)}; }
        static State unavailable() { return {Kind::Unavailable, std::nullopt}; }
        bool operator==(const State&) const = default;
    };

    // The REST client of the hosted service, or null without a backend configuration.
    using ClientSource = std::function<RestClient*()>;
    using Clock = std::function<QDateTime()>;

    // Idle.
    UsageStore(ClientSource client, Clock clock, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    Kind kind() const { return m_state.kind; }
    bool isPro() const { return m_rows.isPro; }
    QString planText() const { return m_rows.planText; }
    QString planTone() const { return m_rows.planTone; }
    MeterRow noteMeter() const { return m_rows.notes; }
    MeterRow transcriptionMeter() const { return m_rows.transcription; }
    bool showsLimitNote() const { return m_rows.showsLimitNote; }
    QString unavailableText() const { return m_unavailableText; }

    // Reads the month's usage, then the plan, and sets the state. Never raises: every failure,
    // and a missing backend configuration, gives unavailable. After the service refused the
    // session nothing is asked.
    QCoro::Task<void> load();
    // Starts load() without waiting for it (the view, each time it is shown).
    Q_INVOKABLE void reload();

    // "YYYY-MM" of `now` in UTC: the month turns at midnight UTC.
    static QString currentPeriod(const QDateTime& now);

signals:
    void stateChanged();

private:
    // `unavailableText` only for the unavailable state.
    void setState(State state, QString unavailableText = QString());

    ClientSource m_client;
    Clock m_clock;
    State m_state;
    UsageRows m_rows;
    QString m_unavailableText;
};

} // namespace nolari
