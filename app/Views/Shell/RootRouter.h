#pragma once

#include "core/Auth/AuthState.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// Which screen the main window shows. First match wins: a start-up error, then the loading
// screen while the stored sign-in is being restored, then the first-run flow while signed out
// or signed in without usable keys, else the library.
class RootRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Screen { Error, Loading, Onboarding, Library };
    Q_ENUM(Screen)

    using QObject::QObject;

    static Screen route(bool hasStartupError, AuthState::Kind auth, bool hasKeys);
    static bool needsOnboarding(AuthState::Kind auth, bool hasKeys);

    // route() for QML: `auth` is an AuthState.Kind value; gives a Screen value.
    Q_INVOKABLE int screen(bool hasStartupError, int auth, bool hasKeys) const;
};

} // namespace nolari
