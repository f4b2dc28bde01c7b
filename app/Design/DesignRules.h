#pragma once

#include "Permissions/PermissionStatus.h"

#include <QDateTime>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

// The rules of the shared components, as pure functions (C++) and as the QML singleton
// DesignRules (DesignRules.elapsedText(start, now), DesignRules.Grant, ...).
class DesignRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Two enums share a key (OpenSettings): QML names them DesignRules.<Enum>.<Value>.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    // The one button of a permission row.
    enum class PermissionRowAction { Grant, OpenSettings, None };
    Q_ENUM(PermissionRowAction)

    // The trailing part of the calendar row: "Disattiva" after a granted pill, "Apri
    // Impostazioni" after a denied pill, or "Collega" alone.
    enum class CalendarRowTrailing { Disable, OpenSettings, Connect };
    Q_ENUM(CalendarRowTrailing)

    using QObject::QObject;

    // See the free functions below; statuses are PermissionStatus values from QML.
    Q_INVOKABLE QString elapsedText(const QDateTime& start, const QDateTime& now) const;
    // The adjusted size, or null when the window is large enough.
    Q_INVOKABLE QVariant minSizeAdjust(const QSizeF& frame, const QSizeF& minimum) const;
    Q_INVOKABLE QString initials(const QString& displayName) const;
    // `user` is null/undefined or an object whose `name` may be missing.
    Q_INVOKABLE QString accountDisplayName(const QVariant& user) const;
    // A PermissionRowAction value.
    Q_INVOKABLE int permissionRowAction(int status, bool hasGrant) const;
    // A CalendarRowTrailing value.
    Q_INVOKABLE int calendarRowTrailing(bool enabled, int status) const;
    // The status pill shown before a CalendarRowTrailing value's button, or -1 for none.
    Q_INVOKABLE int calendarRowPill(int trailing) const;
    // The status pill's symbol name, text and colour token name ("success", "recording",
    // "inkThird").
    Q_INVOKABLE QString statusSymbol(int status) const;
    Q_INVOKABLE QString statusText(int status) const;
    Q_INVOKABLE QString statusTone(int status) const;
};

// "%02d:%02d" of the whole seconds from `start` to `now` (fraction dropped, negative counted as
// zero); minutes are not capped and there is no hour field.
QString elapsedText(const QDateTime& start, const QDateTime& now);

// Milliseconds until the next whole second counted from `start` (1000 when `now` is exactly on
// one); a start in the future gives the time until the start's own second boundary.
int nextTickDelayMs(qint64 startMs, qint64 nowMs);

// The content size a window of size `frame` must grow to so that it is at least `minimum` on
// each axis (the larger of the two per axis), or nothing when it is already large enough.
std::optional<QSizeF> minSizeAdjust(QSizeF frame, QSizeF minimum);

// The name an account row shows: the user's name, or "Account" without user or name.
QString accountDisplayName(const std::optional<QString>& name);

// Up to two initials of a display name: split at U+0020 only, empty pieces dropped, the first
// user-perceived character of each of the first two pieces, upper-cased; "?" when none.
QString initials(const QString& displayName);

DesignRules::PermissionRowAction permissionRowAction(PermissionStatus status, bool hasGrant);
DesignRules::CalendarRowTrailing calendarRowTrailing(bool enabled, PermissionStatus status);
// The pill shown before the calendar row's button, if any.
std::optional<PermissionStatus> calendarRowPill(DesignRules::CalendarRowTrailing trailing);

struct StatusPillLook {
    QString symbol;
    QString text;
    QString tone; // a Theme colour name
};
StatusPillLook statusPillLook(PermissionStatus status);

} // namespace nolari
