#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// What a permission row shows.
enum class PermissionStatus { granted, denied, notDetermined };

// The same states for QML, which cannot reach lower-case enum values: PermissionStatus.Granted,
// PermissionStatus.Denied, PermissionStatus.NotDetermined. The numbers equal the C++ values.
namespace PermissionStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(PermissionStatus)

enum Value {
    Granted = int(PermissionStatus::granted),
    Denied = int(PermissionStatus::denied),
    NotDetermined = int(PermissionStatus::notDetermined),
};
Q_ENUM_NS(Value)

constexpr int toQml(PermissionStatus status) {
    return int(status);
}

// A number from QML; anything out of range reads as notDetermined.
constexpr PermissionStatus fromQml(int value) {
    switch (value) {
    case Granted:
        return PermissionStatus::granted;
    case Denied:
        return PermissionStatus::denied;
    default:
        return PermissionStatus::notDetermined;
    }
}

} // namespace PermissionStatuses

} // namespace nolari
