#pragma once

#include "Design/Palette.h"

#include <QColor>
#include <QDateTime>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace nolari {

class AppearanceMonitor;

// The design tokens for QML: the palette resolved for the appearance in effect, the type styles,
// the two animations and the date texts. One instance per QML engine ("import Nolari", then
// Theme.ink, Theme.nolariTitle, Theme.nolariShort(date), ...).
//
// The colours re-resolve whenever the desktop switches between light and dark, so a colour
// bound in QML changes on screen without rebuilding the item.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

    Q_PROPERTY(QColor bg READ bg NOTIFY appearanceChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surfaceHover READ surfaceHover NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor inkSecond READ inkSecond NOTIFY appearanceChanged)
    Q_PROPERTY(QColor inkThird READ inkThird NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentOnSoft READ accentOnSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor recording READ recording NOTIFY appearanceChanged)
    Q_PROPERTY(QColor recordingSoft READ recordingSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor recordingOnSoft READ recordingOnSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor success READ success NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY appearanceChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onHighlight READ onHighlight NOTIFY appearanceChanged)

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QFont nolariTitle READ nolariTitle CONSTANT)
    Q_PROPERTY(QFont nolariHeading READ nolariHeading CONSTANT)
    Q_PROPERTY(QFont nolariCaption READ nolariCaption CONSTANT)
    Q_PROPERTY(QFont nolariLabel READ nolariLabel CONSTANT)

    // Changes of whole content (220 ms) and small feedback (160 ms), both ease-out. Where the
    // desktop asks for reduced motion, consumers decide what stands still (see reduceMotion).
    Q_PROPERTY(int nolariDuration READ nolariDuration CONSTANT)
    Q_PROPERTY(int nolariQuickDuration READ nolariQuickDuration CONSTANT)
    Q_PROPERTY(QEasingCurve nolariEasing READ nolariEasing CONSTANT)

public:
    static constexpr int kNolariDurationMs = 220;
    static constexpr int kNolariQuickDurationMs = 160;

    // Follows AppearanceMonitor::shared().
    explicit Theme(QObject* parent = nullptr);

    // Follows another monitor instead (tests); a null monitor means light, motion on.
    void setMonitor(AppearanceMonitor* monitor);

    bool dark() const;
    bool reduceMotion() const;

    // A token resolved for the appearance in effect.
    QColor color(const ColorToken& token) const;
    static QColor resolved(const ColorToken& token, bool dark);

    QColor bg() const { return color(Palette::bg); }
    QColor panel() const { return color(Palette::panel); }
    QColor surface() const { return color(Palette::surface); }
    QColor surfaceHover() const { return color(Palette::surfaceHover); }
    QColor ink() const { return color(Palette::ink); }
    QColor inkSecond() const { return color(Palette::inkSecond); }
    QColor inkThird() const { return color(Palette::inkThird); }
    QColor border() const { return color(Palette::border); }
    QColor borderStrong() const { return color(Palette::borderStrong); }
    QColor accent() const { return color(Palette::accent); }
    QColor accentHover() const { return color(Palette::accentHover); }
    QColor accentSoft() const { return color(Palette::accentSoft); }
    QColor accentOnSoft() const { return color(Palette::accentOnSoft); }
    QColor recording() const { return color(Palette::recording); }
    QColor recordingSoft() const { return color(Palette::recordingSoft); }
    QColor recordingOnSoft() const { return color(Palette::recordingOnSoft); }
    QColor success() const { return color(Palette::success); }
    QColor onAccent() const { return color(Palette::onAccent); }
    QColor focusRing() const { return color(Palette::focusRing); }
    QColor highlight() const { return color(Palette::highlight); }
    QColor onHighlight() const { return color(Palette::onHighlight); }

    // The application's font family (Inter) and its rounded companion (Quicksand).
    static QString fontFamily();
    static QString roundedFontFamily();

    // The application font at a size in logical pixels and a weight (QFont::Weight; regular
    // when not given), with `tracking` extra pixels between letters. Fractional sizes are kept.
    Q_INVOKABLE QFont font(qreal pixels, int weight = QFont::Normal, qreal tracking = 0) const;
    // The rounded design at a size in logical pixels and a weight.
    Q_INVOKABLE QFont roundedFont(qreal pixels, int weight = QFont::Normal) const;

    QFont nolariTitle() const { return font(17, QFont::DemiBold); }
    QFont nolariHeading() const { return font(15, QFont::DemiBold); }
    QFont nolariCaption() const { return font(11); }
    QFont nolariLabel() const { return font(10.5, QFont::DemiBold); }

    int nolariDuration() const { return kNolariDurationMs; }
    int nolariQuickDuration() const { return kNolariQuickDurationMs; }
    // Ease-out: cubic Bézier with control points (0, 0) and (0.58, 1).
    QEasingCurve nolariEasing() const;

    Q_INVOKABLE QString nolariShort(const QDateTime& at) const;
    Q_INVOKABLE QString nolariLong(const QDateTime& at) const;
    Q_INVOKABLE QString nolariTime(const QDateTime& at) const;

signals:
    void appearanceChanged();
    void reduceMotionChanged();

private:
    QPointer<AppearanceMonitor> m_monitor;
};

} // namespace nolari
