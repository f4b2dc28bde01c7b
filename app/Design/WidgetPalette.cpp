/*
 * Builds a QPalette by mapping Qt's colour roles onto palette tokens resolved for light or dark.
 * The Active and Inactive groups get the same colours, and the Disabled group gets muted ones. The
 * current palette asks the shared appearance monitor and treats its absence as light.
 */
#include "Design/WidgetPalette.h"

#include "Design/Palette.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"

namespace nolari {

QPalette widgetPalette(bool dark) {
    const auto c = [dark](const ColorToken& token) { return Theme::resolved(token, dark); };
    QPalette palette;
    // Active and Inactive match, so the widgets of an unfocused window look unchanged.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, c(Palette::bg));
        palette.setColor(group, QPalette::WindowText, c(Palette::ink));
        palette.setColor(group, QPalette::Base, c(Palette::surface));
        palette.setColor(group, QPalette::AlternateBase, c(Palette::panel));
        palette.setColor(group, QPalette::Text, c(Palette::ink));
        palette.setColor(group, QPalette::PlaceholderText, c(Palette::inkThird));
        palette.setColor(group, QPalette::Button, c(Palette::surface));
        palette.setColor(group, QPalette::ButtonText, c(Palette::ink));
        palette.setColor(group, QPalette::BrightText, c(Palette::onAccent));
        palette.setColor(group, QPalette::Highlight, c(Palette::accent));
        palette.setColor(group, QPalette::HighlightedText, c(Palette::onAccent));
        palette.setColor(group, QPalette::ToolTipBase, c(Palette::surface));
        palette.setColor(group, QPalette::ToolTipText, c(Palette::ink));
        palette.setColor(group, QPalette::Link, c(Palette::accent));
        palette.setColor(group, QPalette::Light, c(Palette::surfaceHover));
        // The frame roles from Light to Shadow take the hover surface and the two border tokens,
        // so bevels and frames follow the palette's borders.
        palette.setColor(group, QPalette::Midlight, c(Palette::border));
        palette.setColor(group, QPalette::Mid, c(Palette::borderStrong));
        palette.setColor(group, QPalette::Dark, c(Palette::borderStrong));
        palette.setColor(group, QPalette::Shadow, c(Palette::border));
    }
    // Only these Disabled roles are set; the others stay as QPalette() has them.
    palette.setColor(QPalette::Disabled, QPalette::Window, c(Palette::bg));
    palette.setColor(QPalette::Disabled, QPalette::Base, c(Palette::bg));
    palette.setColor(QPalette::Disabled, QPalette::Button, c(Palette::panel));
    // Every kind of disabled text drops to the third ink.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c(Palette::inkThird));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c(Palette::border));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, c(Palette::inkThird));
    return palette;
}

QPalette currentWidgetPalette() {
    const AppearanceMonitor* monitor = AppearanceMonitor::shared();
    // No monitor counts as the light appearance.
    return widgetPalette(monitor && monitor->dark());
}

} // namespace nolari
