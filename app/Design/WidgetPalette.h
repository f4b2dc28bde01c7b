#pragma once

#include <QPalette>

namespace nolari {

// The application's colours for the few widgets it shows (the save dialog), in the light or
// the dark appearance, so that they match the screens around them.
QPalette widgetPalette(bool dark);

// widgetPalette() of the appearance the desktop is in now.
QPalette currentWidgetPalette();

} // namespace nolari
