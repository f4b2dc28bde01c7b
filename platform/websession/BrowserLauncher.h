#pragma once

#include <QUrl>

namespace nolari {

// Opens a web address in the user's own browser with xdg-open, started directly (no shell). False
// when the launcher cannot be started; whether a browser then shows the page cannot be known.
bool openInBrowser(const QUrl& url);

} // namespace nolari
