#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <gtest/gtest.h>

class QQuickItem;
class QQuickWindow;

namespace nolari::test {

// Contrast as a person sees it on screen, measured from a rendered image (QuickHarness::grab())
// with the WCAG 2 formulas: relative luminance of sRGB and the ratio (L1 + 0.05) / (L2 + 0.05),
// from 1 (the same) to 21 (black on white). Non-text parts of an interface (a focus ring, the
// highlight of a menu entry) need at least 3:1 against what is next to them; text 4.5:1.

double relativeLuminance(QColor color);
double contrastRatio(QColor a, QColor b);

// A focus ring as drawn: its stroke against the pixels just outside and just inside it.
struct RingContrast {
    // On each side, the ratio that nine points in ten along the ring reach (so that a few
    // antialiased pixels where the ring's curve meets another edge do not decide, while a part
    // of the ring lying on the wrong colour does); 0 when nothing was measured.
    double outside = 0;
    double inside = 0;
    // How many points of the ring were measured.
    int samples = 0;
    // The stroke's colour and its neighbour at the point that gave the lower of the two.
    QColor ring;
    QColor worstNeighbour;

    double lowest() const { return outside < inside ? outside : inside; }
    // "outside 4.31, inside 3.97 over 120 points (ring #a85234 next to #f7e9e3)".
    QString describe() const;
};

// Measures the ring item `ring` (a Rectangle whose edge is the outer edge of its stroke, as the
// FocusRing component draws it: its `border.width` and `radius` are read) in `image`, a grab of
// the ring's window. Points all along the outline (straight parts and rounded corners) compare
// the stroke's middle with what lies 1.5 px beyond its outer edge and beyond its inner edge;
// as the renderer antialiases at fractional positions, each is looked for within a pixel of
// its point (the pixels that set the stroke off best). Parts outside the image are skipped.
RingContrast measureRing(const QImage& image, QQuickItem* ring);

// The one focus ring shown under `root` (an item named "focusRing", see shownRings()) stands at
// least `minimum`:1 against both of its sides in `image`, over enough of its length to count.
::testing::AssertionResult focusRingSeen(const QImage& image, QQuickItem* root, double minimum = 3.0);

// focusRingSeen() in `window` as it comes to rest: measured again until it holds or `timeoutMs`
// pass (colours and a page's opacity animate); the last measure is reported.
::testing::AssertionResult focusRingSeenSettled(QQuickWindow* window, double minimum = 3.0,
                                                int timeoutMs = 3000);

// The most extreme pixel of `area` (scene coordinates, inside the image) against `background`:
// for text drawn on a plain fill, how readable it is (antialiased glyph edges lie between the
// two colours; the stems reach the text's own colour).
double strongestContrastIn(const QImage& image, QRectF area, QColor background);

// The pixel of `image` at a point of `item` (item coordinates).
QColor pixelAt(const QImage& image, QQuickItem* item, QPointF local);

} // namespace nolari::test
