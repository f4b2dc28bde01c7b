#pragma once

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

// This month's usage as the hosted tables count it.
struct UsageSnapshot {
    // The plan as stored, "free" when the account has no plan row.
    QString tier;
    qint64 noteUsed = 0;
    qint64 transcriptionSeconds = 0;
    // Absent for the unlimited plan.
    std::optional<qint64> noteLimit;
    std::optional<qint64> transcriptionLimit;

    bool operator==(const UsageSnapshot&) const = default;
};

// One meter of the usage section: the label, the amount text and how to draw them.
struct MeterRow {
    Q_GADGET
    QML_VALUE_TYPE(meterRow)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString amountText MEMBER amountText CONSTANT)
    Q_PROPERTY(bool limited MEMBER limited CONSTANT)
    Q_PROPERTY(QString amountTone MEMBER amountTone CONSTANT)
    Q_PROPERTY(bool showsBar MEMBER showsBar CONSTANT)
    Q_PROPERTY(double fraction MEMBER fraction CONSTANT)
    Q_PROPERTY(QString barTone MEMBER barTone CONSTANT)

public:
    QString label;
    // "12 / 30", "45 min / 120 min", "3 · illimitato", "45 min · illimitato".
    QString amountText;
    // A limit applies: the amount is drawn medium, else regular.
    bool limited = false;
    // The palette colour of the amount: "inkThird", or "recording" once the limit is reached.
    QString amountTone;
    // The bar shows only under a limit greater than zero.
    bool showsBar = false;
    // How much of the bar is filled, 0 to 1.
    double fraction = 0.0;
    // The palette colour of the fill: "accent", or "recording" when the bar is full.
    QString barTone;

    bool operator==(const MeterRow&) const = default;
};

// A meter of `used` against `limit` (none: unlimited), each amount followed by `unit` (" min").
MeterRow meterRow(const QString& label, qint64 used, std::optional<qint64> limit, const QString& unit);

// What the usage section shows for a loaded snapshot.
struct UsageRows {
    bool isPro = false;          // exactly "pro"
    QString planText;            // "Pro" or "Free"
    QString planTone;            // "success" for Pro, else "ink"
    MeterRow notes;              // "Note"
    MeterRow transcription;      // "Trascrizione", in whole minutes
    bool showsLimitNote = false; // every plan but Pro

    bool operator==(const UsageRows&) const = default;
};

UsageRows usageRows(const UsageSnapshot& snapshot);

} // namespace nolari
