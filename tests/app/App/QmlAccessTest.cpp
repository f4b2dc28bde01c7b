/*
 * Checks from inside a QML engine that the container's state, the enum values it exposes and its
 * operations are all reachable from a view, and that bindings follow later changes. A world with
 * one stored call is started, and a QML object reads properties through the AppContainer
 * singleton. It then calls a QML function that creates a folder, moves the call into it and sets
 * the scope. The test finally asserts that the C++ side sees those changes and that no Qt warnings
 * were logged.
 */
#include "ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "core/Coach/CoachState.h"
#include "core/Session/CallState.h"
#include "core/Text/Uuid.h"
#include "support/QtMessageLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// A view reads the container's state and the enums of its values, and calls its operations
// with identifiers as texts.
TEST(AppContainerInQml, StateEnumsAndOperationsAreReachable) {
    // Collects Qt warnings for the whole test; they are checked only after the engine's scope
    // ends, so warnings raised while the engine is torn down count too.
    QtMessageLog::Scope log;
    ContainerWorld world;
    // The call is stored before the container starts, so the view's call list holds exactly one
    // row.
    world.openLibrary()->createCall(Call{uuid(1), QStringLiteral("Call"), *world.now, std::nullopt});
    auto container = world.start();
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The URL only names the inline document for error messages.
        component.setData(R"(
import QtQml
import Nolari
QtObject {
    property bool hasKeys: AppContainer.hasKeys
    property bool authLoading: AppContainer.auth.state.kind === AuthState.Loading
    property bool syncUnavailable: AppContainer.sync.state === SyncStore.Unavailable
    property bool proxy: AppContainer.apiMode === AppContainer.Proxy
    property bool folderShown: AppContainer.scope.kind === LibraryScope.Folder
    property int callRows: AppContainer.calls.rowCount()
    property int templateRows: AppContainer.templates.rowCount()
    property string defaultTemplate: AppContainer.defaultTemplateId
    property var states: [CallState.Idle, CallState.Recording, CallState.Error, CoachState.Loading,
                          AuthState.SignedIn]
    function moveIntoNewFolder(callId) {
        AppContainer.createFolder("  Clienti ")
        const folders = AppContainer.folders
        const folderId = folders.data(folders.index(0, 0), Qt.UserRole + 1)
        AppContainer.moveCall(callId, folderId)
        AppContainer.scope = AppContainer.folderScope(folderId)
        return folderId
    }
}
)",
                          QUrl(QStringLiteral("qrc:/test/Access.qml")));
        std::unique_ptr<QObject> view(component.create());
        // The component's errors are printed when creation fails.
        ASSERT_NE(view, nullptr) << component.errorString().toStdString();

        EXPECT_TRUE(view->property("hasKeys").toBool());
        EXPECT_TRUE(view->property("authLoading").toBool());
        EXPECT_TRUE(view->property("syncUnavailable").toBool());
        EXPECT_TRUE(view->property("proxy").toBool());
        EXPECT_FALSE(view->property("folderShown").toBool());
        EXPECT_EQ(view->property("callRows").toInt(), 1);
        EXPECT_EQ(view->property("templateRows").toInt(), 5);
        EXPECT_EQ(view->property("defaultTemplate").toString(), QStringLiteral("general"));
        // Enum values cross into C++ as plain ints, so each expected value is the int of its C++
        // kind.
        EXPECT_EQ(view->property("states").toList(),
                  (QVariantList{int(CallState::Kind::Idle), int(CallState::Kind::Recording),
                                int(CallState::Kind::Error), int(CoachState::Kind::Loading),
                                int(AuthState::Kind::SignedIn)}));

        QVariant folderId;
        // The QML function takes and returns var, so the identifier goes in and the folder id
        // comes back as QVariant text.
        ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "moveIntoNewFolder",
                                              Q_RETURN_ARG(QVariant, folderId),
                                              Q_ARG(QVariant, uuidText(uuid(1)))));
        ASSERT_EQ(container->folders().size(), 1);
        EXPECT_EQ(container->folders()[0].name, QStringLiteral("Clienti"));
        EXPECT_EQ(folderId.toString(), uuidText(container->folders()[0].id));
        // The scope assigned from QML is the container's own scope, equal to the folder scope
        // built in C++.
        EXPECT_EQ(container->scope(), LibraryScope::folder(container->folders()[0].id));
        EXPECT_TRUE(view->property("folderShown").toBool()) << "bindings follow the published scope";
        // With the scope now on the new folder, the one call is still listed, so it was moved
        // there.
        ASSERT_EQ(container->calls().size(), 1) << "the call is in the folder now";

        // Changed from C++, this must re-evaluate the view's proxy and hasKeys bindings.
        container->setApiMode(AppContainer::ApiMode::OwnKeys);
        EXPECT_FALSE(view->property("proxy").toBool());
        EXPECT_FALSE(view->property("hasKeys").toBool());
    }
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
