/*
 * Implements the shared components' display rules as free functions and as DesignRules methods for
 * QML. Each method converts QML integers and variants to the C++ types, calls the free function of
 * the same rule and converts the answer back. The permission and calendar rows map a status to
 * their button and pill, and statusPillLook gives each pill's symbol, text and tone.
 */
#include "Design/DesignRules.h"

#include "core/Text/Text.h"

#include <QJSValue>
#include <QStringList>
#include <algorithm>

namespace nolari {

QString elapsedText(const QDateTime& start, const QDateTime& now) {
    // Whole seconds toward zero; anything below one second (or negative) counts as zero.
    qint64 seconds = start.msecsTo(now) / 1000;
    // Example: 125.9 s gives 125 seconds and "02:05", and 6000 s gives "100:00".
    if (seconds < 1)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

int nextTickDelayMs(qint64 startMs, qint64 nowMs) {
    // The double modulo keeps the remainder within 0..999 even for negative differences. Example:
    // with start 0, now 2300 gives 300 and a delay of 700, while now -300 gives 700 and a delay of
    // 300.
    const qint64 intoSecond = ((nowMs - startMs) % 1000 + 1000) % 1000;
    return int(1000 - intoSecond);
}

std::optional<QSizeF> minSizeAdjust(QSizeF frame, QSizeF minimum) {
    if (frame.width() >= minimum.width() && frame.height() >= minimum.height())
        return std::nullopt;
    // Example: a frame of 800×500 with a minimum of 640×600 gives 800×600.
    return QSizeF(std::max(frame.width(), minimum.width()), std::max(frame.height(), minimum.height()));
}

QString accountDisplayName(const std::optional<QString>& name) {
    return name ? *name : QStringLiteral("Account");
}

QString initials(const QString& displayName) {
    const QStringList pieces = displayName.split(QChar(u' '), Qt::SkipEmptyParts);
    QString result;
    // Example: "blue  sky day" splits into three pieces and gives "BS". A first character made of
    // several code points is taken whole.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, pieces.size()); ++i)
        result += text::graphemeLeft(pieces.at(i), 1);
    result = result.toUpper();
    // An empty name, or one of only spaces, gives "?".
    return result.isEmpty() ? QStringLiteral("?") : result;
}

DesignRules::PermissionRowAction permissionRowAction(PermissionStatus status, bool hasGrant) {
    // Only an undetermined status with a way to ask gets Grant; an undetermined status without
    // one, and a denied one, lead to the settings.
    if (status == PermissionStatus::notDetermined && hasGrant)
        return DesignRules::PermissionRowAction::Grant;
    if (status != PermissionStatus::granted)
        return DesignRules::PermissionRowAction::OpenSettings;
    return DesignRules::PermissionRowAction::None;
}

DesignRules::CalendarRowTrailing calendarRowTrailing(bool enabled, PermissionStatus status) {
    // Enabled but not granted falls through: denied offers the settings, and any other status
    // offers Connect.
    if (enabled && status == PermissionStatus::granted)
        return DesignRules::CalendarRowTrailing::Disable;
    if (status == PermissionStatus::denied)
        return DesignRules::CalendarRowTrailing::OpenSettings;
    return DesignRules::CalendarRowTrailing::Connect;
}

std::optional<PermissionStatus> calendarRowPill(DesignRules::CalendarRowTrailing trailing) {
    // Connect has no pill, hence nullopt, which the QML face turns into -1.
    switch (trailing) {
    case DesignRules::CalendarRowTrailing::Disable:
        return PermissionStatus::granted;
    case DesignRules::CalendarRowTrailing::OpenSettings:
        return PermissionStatus::denied;
    case DesignRules::CalendarRowTrailing::Connect:
        break;
    }
    return std::nullopt;
}

// notDetermined, and any value the switch does not name, get the "Da concedere" look.
StatusPillLook statusPillLook(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::granted:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Concesso"),
                QStringLiteral("success")};
    case PermissionStatus::denied:
        return {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("Negato"),
                QStringLiteral("recording")};
    case PermissionStatus::notDetermined:
        break;
    }
    return {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("Da concedere"),
            QStringLiteral("inkThird")};
}

// QML faces.

QString DesignRules::elapsedText(const QDateTime& start, const QDateTime& now) const {
    return nolari::elapsedText(start, now);
}

QVariant DesignRules::minSizeAdjust(const QSizeF& frame, const QSizeF& minimum) const {
    const std::optional<QSizeF> size = nolari::minSizeAdjust(frame, minimum);
    // A null QVariant tells QML the window is already large enough.
    return size ? QVariant(*size) : QVariant();
}

QString DesignRules::initials(const QString& displayName) const {
    return nolari::initials(displayName);
}

QString DesignRules::accountDisplayName(const QVariant& user) const {
    QVariant name;
    // A JavaScript object, a variant map and a QObject are each read for "name". Anything else,
    // including null or undefined, leaves the name invalid.
    if (user.canConvert<QJSValue>() && user.value<QJSValue>().isObject())
        name = user.value<QJSValue>().property(QStringLiteral("name")).toVariant();
    else if (user.metaType().id() == QMetaType::QVariantMap)
        name = user.toMap().value(QStringLiteral("name"));
    else if (auto* object = user.value<QObject*>())
        name = object->property("name");
    // A missing or null name shows "Account"; any other value is converted to text and shown as it
    // is, even when empty.
    if (!name.isValid() || name.isNull())
        return nolari::accountDisplayName(std::nullopt);
    return nolari::accountDisplayName(name.toString());
}

int DesignRules::permissionRowAction(int status, bool hasGrant) const {
    // fromQml maps the QML integer to a status, and the enum result goes back to QML as its
    // integer.
    return int(nolari::permissionRowAction(PermissionStatuses::fromQml(status), hasGrant));
}

int DesignRules::calendarRowTrailing(bool enabled, int status) const {
    return int(nolari::calendarRowTrailing(enabled, PermissionStatuses::fromQml(status)));
}

int DesignRules::calendarRowPill(int trailing) const {
    const std::optional<PermissionStatus> pill = nolari::calendarRowPill(CalendarRowTrailing(trailing));
    return pill ? PermissionStatuses::toQml(*pill) : -1;
}

QString DesignRules::statusSymbol(int status) const {
    return statusPillLook(PermissionStatuses::fromQml(status)).symbol;
}

QString DesignRules::statusText(int status) const {
    return statusPillLook(PermissionStatuses::fromQml(status)).text;
}

QString DesignRules::statusTone(int status) const {
    return statusPillLook(PermissionStatuses::fromQml(status)).tone;
}

} // namespace nolari
