// A launch of the application as far as the single instance goes: claims the instance, or hands
// the launch to the running one. Prints "running" or "handed-over" on its first line.
//
// The running one then optionally waits for a line on its standard input before it serves (as the
// application is busy opening its library before its event loop runs), prints each launch it is
// handed ("open", or "url <url>"), and exits once it has printed the number given after --serve.
// With --say-locking it prints "locking" just before it takes the claim's lock; with
// --hold-before-listen it prints "holding" once it has found no instance and waits for a line on
// its standard input before it listens.
// Exit status: 0 handed over or served, 4 when the instance could not be claimed.
#include "platform/websession/CallbackRouter.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

using nolari::CallbackRouter;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    CallbackRouter router;
    CallbackRouter::ClaimHooks hooks;
    if (arguments.contains(QStringLiteral("--say-locking")))
        hooks.beforeLock = [] { say(QStringLiteral("locking")); };
    if (arguments.contains(QStringLiteral("--hold-before-listen")))
        hooks.beforeListen = [] {
            say(QStringLiteral("holding"));
            std::string line;
            std::getline(std::cin, line);
        };
    router.setClaimHooks(std::move(hooks));
    switch (router.claim(arguments)) {
    case CallbackRouter::Claim::HandedOver:
        say(QStringLiteral("handed-over"));
        return 0;
    case CallbackRouter::Claim::Unavailable:
        say(QStringLiteral("unavailable"));
        return 4;
    case CallbackRouter::Claim::Running:
        say(QStringLiteral("running"));
        break;
    }
    const qsizetype serveAt = arguments.indexOf(QStringLiteral("--serve"));
    const int expected = serveAt > 0 && serveAt + 1 < arguments.size() ? arguments[serveAt + 1].toInt() : 0;
    if (arguments.contains(QStringLiteral("--wait-stdin"))) {
        std::string line;
        std::getline(std::cin, line);
    }
    int served = 0;
    const auto count = [&] {
        if (++served >= expected)
            QCoreApplication::exit(0);
    };
    QObject::connect(&router, &CallbackRouter::openRequested, &app, [&] {
        say(QStringLiteral("open"));
        count();
    });
    QObject::connect(&router, &CallbackRouter::callbackReceived, &app, [&](const QUrl& url) {
        say(QStringLiteral("url ") + url.toString(QUrl::FullyEncoded));
        count();
    });
    if (expected <= 0)
        return 0;
    return app.exec();
}
