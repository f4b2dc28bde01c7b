// The desktop application's process: the application object, one running instance, then the
// application itself (app/NolariApplication) until the event loop ends.
#include "App/SingleInstance.h"
#include "NolariApplication.h"
#include "platform/websession/CallbackRouter.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NolariPlugin)

using namespace nolari;

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Nolari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nolari"));
    QApplication::setOrganizationName(QStringLiteral("Nolari"));
    QApplication::setDesktopFileName(QStringLiteral("nolari"));
    QApplication app(argc, argv);

    // One instance: a later launch hands itself (or the sign-in's redirect) to this one and ends.
    // The socket opens before the library does, so the launches made meanwhile are answered too.
    CallbackRouter instance;
    if (const std::optional<int> status = endAfterClaim(instance.claim(app.arguments())))
        return *status;

    NolariApplication nolari(&instance);
    if (!nolari.start())
        return 1;
    return app.exec();
}
