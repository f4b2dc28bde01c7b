/*
 * Turns a usage snapshot into the text, palette tones and bar fill the usage section draws.
 * meterRow builds one meter, and usageRows builds both meters and the plan line, converting
 * transcription seconds to whole minutes first.
 */
#include "app/Usage/UsageMeter.h"

#include <algorithm>

namespace nolari {

namespace {

const QString kProTier = QStringLiteral("pro");

QString number(qint64 value) {
    return QString::number(value);
}

} // namespace

MeterRow meterRow(const QString& label, qint64 used, std::optional<qint64> limit, const QString& unit) {
    MeterRow row;
    row.label = label;
    if (!limit) {
        row.amountText = number(used) + unit + QStringLiteral(" · illimitato");
        row.amountTone = QStringLiteral("inkThird");
        return row;
    }
    row.limited = true;
    row.amountText = number(used) + unit + QStringLiteral(" / ") + number(*limit) + unit;
    // Reaching the limit, not only passing it, switches the amount to "recording": 30 of 30 notes
    // does.
    row.amountTone = used < *limit ? QStringLiteral("inkThird") : QStringLiteral("recording");
    // A zero limit draws no bar, so the division below never divides by zero.
    if (*limit > 0) {
        row.showsBar = true;
        // Example: 45 of 120 gives 0.375 and an "accent" bar; 150 of 120 clamps to 1.0 and a
        // "recording" bar.
        row.fraction = std::clamp(static_cast<double>(used) / static_cast<double>(*limit), 0.0, 1.0);
        row.barTone = row.fraction < 1.0 ? QStringLiteral("accent") : QStringLiteral("recording");
    }
    return row;
}

UsageRows usageRows(const UsageSnapshot& snapshot) {
    UsageRows rows;
    rows.isPro = snapshot.tier == kProTier;
    rows.planText = rows.isPro ? QStringLiteral("Pro") : QStringLiteral("Free");
    rows.planTone = rows.isPro ? QStringLiteral("success") : QStringLiteral("ink");
    rows.notes = meterRow(QStringLiteral("Note"), snapshot.noteUsed, snapshot.noteLimit, QString());
    std::optional<qint64> minutesLimit;
    if (snapshot.transcriptionLimit)
        minutesLimit = *snapshot.transcriptionLimit / 60;
    rows.transcription = meterRow(QStringLiteral("Trascrizione"), snapshot.transcriptionSeconds / 60,
                                  minutesLimit, QStringLiteral(" min"));
    rows.showsLimitNote = !rows.isPro;
    return rows;
}

} // namespace nolari
