#pragma once

#include <array>
#include <string_view>

namespace nolari {

// One sRGB colour: three components between 0 and 1; alpha is always 1.
struct Rgb {
    double r;
    double g;
    double b;
};

// A named colour with one value for the light appearance and one for the dark appearance.
// Which one is drawn is decided each time the colour is resolved (see Theme).
struct ColorToken {
    std::string_view name;
    Rgb light;
    Rgb dark;
};

// The application's colours. Screens name these tokens, never raw colour values.
namespace Palette {

// Window background.
inline constexpr ColorToken bg{"bg", {0.992, 0.990, 0.986}, {0.118, 0.114, 0.107}};
// Sidebar and the header bars of the screens.
inline constexpr ColorToken panel{"panel", {0.960, 0.955, 0.948}, {0.156, 0.150, 0.142}};
// Cards, fields and bubbles.
inline constexpr ColorToken surface{"surface", {1.000, 1.000, 1.000}, {0.190, 0.184, 0.175}};
// Hovered controls.
inline constexpr ColorToken surfaceHover{"surfaceHover", {0.972, 0.968, 0.962}, {0.223, 0.216, 0.206}};
// Three grades of text and icon colour. In the light appearance inkThird is only slightly
// lighter than inkSecond; the values are deliberate.
inline constexpr ColorToken ink{"ink", {0.165, 0.150, 0.135}, {0.955, 0.950, 0.940}};
inline constexpr ColorToken inkSecond{"inkSecond", {0.395, 0.375, 0.350}, {0.735, 0.720, 0.695}};
inline constexpr ColorToken inkThird{"inkThird", {0.410, 0.392, 0.368}, {0.560, 0.545, 0.522}};
// Strokes and dividers; a stronger grey (also the fill of a disabled primary button).
inline constexpr ColorToken border{"border", {0.898, 0.890, 0.878}, {0.270, 0.262, 0.250}};
inline constexpr ColorToken borderStrong{"borderStrong", {0.835, 0.825, 0.810}, {0.340, 0.330, 0.315}};
// The warm accent, its pressed or hovered form, a pale accent background and text on it.
inline constexpr ColorToken accent{"accent", {0.808, 0.435, 0.302}, {0.860, 0.520, 0.400}};
inline constexpr ColorToken accentHover{"accentHover", {0.735, 0.378, 0.258}, {0.795, 0.462, 0.348}};
inline constexpr ColorToken accentSoft{"accentSoft", {0.968, 0.912, 0.888}, {0.250, 0.190, 0.165}};
inline constexpr ColorToken accentOnSoft{"accentOnSoft", {0.560, 0.250, 0.150}, {0.900, 0.620, 0.520}};
// The red of a running recording, its pale background and the text on that background.
inline constexpr ColorToken recording{"recording", {0.808, 0.272, 0.230}, {0.870, 0.365, 0.315}};
inline constexpr ColorToken recordingSoft{"recordingSoft", {0.972, 0.900, 0.892}, {0.270, 0.160, 0.150}};
inline constexpr ColorToken recordingOnSoft{"recordingOnSoft", {0.640, 0.150, 0.120}, {0.920, 0.500, 0.450}};
// Granted and done states.
inline constexpr ColorToken success{"success", {0.235, 0.590, 0.435}, {0.400, 0.760, 0.580}};
// Text and icons on accent.
inline constexpr ColorToken onAccent{"onAccent", {0.998, 0.992, 0.988}, {0.100, 0.070, 0.055}};
// The keyboard focus ring: at least 3:1 against every fill it is drawn on or beside (bg, panel,
// surface, surfaceHover, border, accentSoft, recordingSoft) in both appearances. In the light
// appearance the accent itself is too pale for that beside a selected row (accentSoft).
inline constexpr ColorToken focusRing{"focusRing", {0.660, 0.320, 0.205}, {0.860, 0.520, 0.400}};
// The entry of a menu or list that the keyboard (or the pointer) is on, and the text on it: the
// fill at least 3:1 against the menu's surface, the text at least 4.5:1 on the fill.
inline constexpr ColorToken highlight{"highlight", {0.660, 0.320, 0.205}, {0.860, 0.520, 0.400}};
inline constexpr ColorToken onHighlight{"onHighlight", {0.998, 0.992, 0.988}, {0.100, 0.070, 0.055}};

// Every token, in the order of declaration.
inline constexpr std::array all{
    bg,           panel,     surface,       surfaceHover,    ink,         inkSecond,
    inkThird,     border,    borderStrong,  accent,          accentHover, accentSoft,
    accentOnSoft, recording, recordingSoft, recordingOnSoft, success,     onAccent,
    focusRing,    highlight, onHighlight};

} // namespace Palette

} // namespace nolari
