#include "Design/UrlOpener.h"

#include <QDesktopServices>

namespace nolari {

namespace {

UrlOpener::Handler& handler() {
    static UrlOpener::Handler current;
    return current;
}

} // namespace

bool UrlOpener::open(const QUrl& url) const {
    if (url.isEmpty() || !url.isValid())
        return false;
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

UrlOpener::Handler UrlOpener::setHandler(Handler next) {
    Handler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

} // namespace nolari
