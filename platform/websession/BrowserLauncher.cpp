/*
 * Starts xdg-open, found on the PATH, detached with the fully percent-encoded URL as its one
 * argument; false on an invalid URL or a missing launcher.
 */
#include "platform/websession/BrowserLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace nolari {

bool openInBrowser(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)});
}

} // namespace nolari
