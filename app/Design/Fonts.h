#pragma once

#include <QStringList>

namespace nolari {

// Registers the fonts bundled in the application's resources (Inter, Quicksand and the icon
// font), so text renders the same on every machine whatever the system has installed. Safe to
// call more than once; needs a QGuiApplication. Returns the families registered.
QStringList registerBundledFonts();

} // namespace nolari
