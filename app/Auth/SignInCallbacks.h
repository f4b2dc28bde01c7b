#pragma once

#include <QStringList>
#include <optional>

class QObject;

namespace nolari {

// For main(), right after the QApplication is built: in a process the desktop started with a
// "nolari:" URL (the sign-in's redirect), hands the URL to the running instance and gives the exit
// status to end with (0). Nothing otherwise: the application starts as usual.
std::optional<int> handOffSignInCallback(const QStringList& arguments);

// For the running instance, before the main window loads: listens for the URLs handed over by
// later processes and gives them to the browser sign-in. The listener lives as long as `parent`.
void startSignInCallbackRouting(QObject* parent);

} // namespace nolari
