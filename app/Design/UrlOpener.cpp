/*
 * Sends every open through a process-wide handler that can be replaced, or, when none is set,
 * starts xdg-open without waiting for it. The failure callback runs at once when the handler
 * returns false, or later from the run's error report.
 */
#include "Design/UrlOpener.h"

#include "core/Text/Log.h"
#include "platform/desktop/ProgramRun.h"

namespace nolari {

namespace {

UrlOpener::Handler& handler() {
    static UrlOpener::Handler current;
    return current;
}

} // namespace

bool UrlOpener::open(const QUrl& url) const {
    return open(url, {});
}

bool UrlOpener::open(const QUrl& url, std::function<void()> failed) {
    if (url.isEmpty() || !url.isValid())
        return false;
    if (handler()) {
        if (handler()(url))
            return true;
        if (failed)
            failed();
        return false;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    runProgram(QStringLiteral("xdg-open"), {address},
               [address, failed = std::move(failed)](const QString& reason) {
                   logLine(QStringLiteral("[Nolari] xdg-open %1: %2").arg(address, reason));
                   if (failed)
                       failed();
               });
    // True means xdg-open was started, not that a program opened the address.
    return true;
}

UrlOpener::Handler UrlOpener::setHandler(Handler next) {
    Handler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

} // namespace nolari
