/*
 * Exposes the palette tokens, fonts, easing and date texts to QML. Each colour is resolved when it
 * is read, from the current monitor's dark flag. The monitor's signals are forwarded as the
 * theme's own change signals, and a QPointer lets a destroyed monitor read as null, meaning light
 * with motion on. Font sizes are given in logical pixels and set as points.
 */
#include "Design/Theme.h"

#include "Design/DateText.h"
#include "platform/desktop/AppearanceMonitor.h"

#include <QPointF>

namespace nolari {

namespace {

// Sizes are logical pixels; Qt's logical resolution is 96 dpi, 72 points to the inch. Setting
// points keeps fractional sizes and follows a user's enlarged font resolution.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

QFont sizedFont(const QString& family, qreal pixels, int weight) {
    QFont font(family);
    // Example: 17 px × 0.75 = 12.75 pt.
    font.setPointSizeF(pixels * kPointsPerPixel);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace

Theme::Theme(QObject* parent) : QObject(parent) {
    setMonitor(AppearanceMonitor::shared());
}

void Theme::setMonitor(AppearanceMonitor* monitor) {
    if (m_monitor == monitor)
        return;
    // The values are captured before the switch, so the change signals fire only when the visible
    // result differs.
    const bool previousDark = dark();
    const bool previousReduce = reduceMotion();
    if (m_monitor)
        disconnect(m_monitor, nullptr, this, nullptr);
    m_monitor = monitor;
    if (m_monitor) {
        connect(m_monitor, &AppearanceMonitor::darkChanged, this, &Theme::appearanceChanged);
        connect(m_monitor, &AppearanceMonitor::reduceMotionChanged, this, &Theme::reduceMotionChanged);
        // Emits both signals so bindings read again once the monitor is gone and the getters fall
        // back to false.
        connect(m_monitor, &QObject::destroyed, this, [this] {
            emit appearanceChanged();
            emit reduceMotionChanged();
        });
    }
    if (dark() != previousDark)
        emit appearanceChanged();
    if (reduceMotion() != previousReduce)
        emit reduceMotionChanged();
}

bool Theme::dark() const {
    return m_monitor && m_monitor->dark();
}

bool Theme::reduceMotion() const {
    return m_monitor && m_monitor->reduceMotion();
}

QColor Theme::color(const ColorToken& token) const {
    return resolved(token, dark());
}

QColor Theme::resolved(const ColorToken& token, bool dark) {
    const Rgb& rgb = dark ? token.dark : token.light;
    QColor color;
    // The token's channels are taken as fractions from 0 to 1; alpha is always opaque.
    color.setRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b), 1.0f);
    return color;
}

QString Theme::fontFamily() {
    return QStringLiteral("Inter");
}

QString Theme::roundedFontFamily() {
    return QStringLiteral("Quicksand");
}

QFont Theme::font(qreal pixels, int weight, qreal tracking) const {
    QFont font = sizedFont(fontFamily(), pixels, weight);
    // Zero tracking leaves the font's default letter spacing untouched.
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont Theme::roundedFont(qreal pixels, int weight) const {
    return sizedFont(roundedFontFamily(), pixels, weight);
}

QEasingCurve Theme::nolariEasing() const {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QString Theme::nolariShort(const QDateTime& at) const {
    return nolari::nolariShort(at);
}

QString Theme::nolariLong(const QDateTime& at) const {
    return nolari::nolariLong(at);
}

QString Theme::nolariTime(const QDateTime& at) const {
    return nolari::nolariTime(at);
}

} // namespace nolari
