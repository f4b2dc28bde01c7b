#pragma once

#include <QString>

namespace nolari {

// Turns off keyboard mnemonics for the whole process: an "&" in a button, menu or label text
// never makes an Alt shortcut, so names taken from data ("R&D") never act as one. Needs a
// QGuiApplication; call once at start-up.
void disableMnemonics();

// `text` for a QAction or another widget that draws mnemonics: every "&" doubled, so it shows
// as written.
QString plainMenuText(QString text);

} // namespace nolari
