// A second launch of the application as the desktop starts it for a "nolari:" URL: hands the URL
// to the running instance. Exits 0 when handed off, 3 when it would start as usual.
#include "platform/websession/CallbackRouter.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const std::optional<int> status = nolari::CallbackRouter::handOff(app.arguments());
    return status ? *status : 3;
}
