#pragma once

namespace nolari {

// Sets the process-wide Italian locale and installs Qt's Italian translations for the
// standard dialogs. Safe to call more than once; needs a QCoreApplication.
void installItalianLocale();

// Makes Inter the application's default font (QML text included). Needs a QGuiApplication.
void installApplicationFont();

} // namespace nolari
