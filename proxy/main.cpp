// nolari-proxy: configured from the environment (see proxy/README.md), serves until SIGINT or
// SIGTERM, then closes its open sockets (counting their time) and exits.
#include "proxy/Config.h"
#include "proxy/ProxyServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>

int main() {
    using namespace nolari::proxy;
    // The signals are taken by sigwait below, never by a serving thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        ProxyServer server(ProxyConfig::fromEnvironment([](const char* name) { return std::getenv(name); }));
        server.start();
        std::fprintf(stderr, "[nolari-proxy] listening on port %u\n", static_cast<unsigned>(server.port()));
        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "[nolari-proxy] stopping\n");
        server.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[nolari-proxy] cannot start: %s\n", error.what());
        return 1;
    }
    return 0;
}
