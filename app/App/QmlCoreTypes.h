#pragma once

// QML access to the value types of the core that the application's objects publish: their
// properties (state.kind, state.message, ...) and their enums (AuthState.SignedIn,
// CallState.Recording, CoachState.Loading, LibraryScope.Folder, SyncStore.Ready).

#include "app/App/AuthStore.h"
#include "app/App/LibraryScope.h"
#include "app/Sync/SyncStore.h"
#include "core/Auth/AuthState.h"
#include "core/Coach/CoachState.h"
#include "core/Session/CallState.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace nolari::qml {

struct AuthStateValue {
    Q_GADGET
    QML_FOREIGN(nolari::AuthState)
    QML_VALUE_TYPE(authState)
};

struct CallStateValue {
    Q_GADGET
    QML_FOREIGN(nolari::CallState)
    QML_VALUE_TYPE(callState)
};

struct CoachStateValue {
    Q_GADGET
    QML_FOREIGN(nolari::CoachState)
    QML_VALUE_TYPE(coachState)
};

namespace AuthStateEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(nolari::AuthState)
QML_NAMED_ELEMENT(AuthState)
} // namespace AuthStateEnums

namespace CallStateEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(nolari::CallState)
QML_NAMED_ELEMENT(CallState)
} // namespace CallStateEnums

namespace CoachStateEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(nolari::CoachState)
QML_NAMED_ELEMENT(CoachState)
} // namespace CoachStateEnums

namespace LibraryScopeEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(nolari::LibraryScope)
QML_NAMED_ELEMENT(LibraryScope)
} // namespace LibraryScopeEnums

struct SyncStoreForeign {
    Q_GADGET
    QML_FOREIGN(nolari::SyncStore)
    QML_NAMED_ELEMENT(SyncStore)
    QML_UNCREATABLE("published by AppContainer.sync")
};

struct AuthStoreForeign {
    Q_GADGET
    QML_FOREIGN(nolari::AuthStore)
    QML_NAMED_ELEMENT(AuthStore)
    QML_UNCREATABLE("published by AppContainer.auth")
};

} // namespace nolari::qml
