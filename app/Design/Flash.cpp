/*
 * Sets a boolean QML property of an object to true and, after the given seconds, back to false.
 * The timer has the object as its context, so it is dropped if the object is destroyed first. A
 * failed write is only logged.
 */
#include "Design/Flash.h"

#include "core/Text/Log.h"

#include <QQmlProperty>
#include <QTimer>
#include <algorithm>

namespace nolari {

namespace {

void write(QObject* owner, const QString& property, bool value) {
    if (!QQmlProperty::write(owner, property, value))
        logLine(QStringLiteral("[Nolari] Flash: la proprietà \"%1\" non si può scrivere").arg(property));
}

} // namespace

void Flash::run(QObject* owner, const QString& property, double seconds) {
    if (!owner)
        return;
    write(owner, property, true);
    // Negative seconds count as zero, so the reset comes as soon as the event loop runs, and any
    // fraction of a millisecond is dropped.
    const auto ms = static_cast<long long>(std::max(0.0, seconds) * 1000);
    // Precise: a coarse timer may fire up to 5 % early.
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, owner,
                       [owner, property] { write(owner, property, false); });
}

void FlashQml::run(QObject* owner, const QString& property, double seconds) const {
    Flash::run(owner, property, seconds);
}

} // namespace nolari
