/*
 * Measures colour contrast in grabbed window images for GUI tests, using the WCAG relative
 * luminance and contrast ratio of sRGB colours. measureRing walks the outline of a ring item,
 * mapped from scene coordinates to image pixels, sampling the stroke and its neighbours along the
 * straight edges and the rounded corners, and keeps the tenth-percentile ratio of each side.
 * focusRingSeen requires exactly one shown ring, enough samples and a minimum ratio;
 * focusRingSeenSettled retries that on fresh grabs until it holds or the time runs out.
 */
#include "support/Gui/Contrast.h"

#include "support/Gui/QuickHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace nolari::test {

namespace {

// sRGB gamma expansion of a channel in 0..1: 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The ratios measured on one side of a ring, and the ratio that nine points in ten reach.
struct Side {
    struct Point {
        double ratio;
        QColor ring;
        QColor neighbour;
    };
    std::vector<Point> points;

    void add(QColor stroke, QColor next) { points.push_back({contrastRatio(stroke, next), stroke, next}); }
    bool measured() const { return !points.empty(); }
    // The point at the tenth percentile: a few points where the ring's antialiased curve meets
    // another edge do not decide; a part of the ring that lies on the wrong colour does.
    Point typicalLowest() {
        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.ratio < b.ratio; });
        // The index is size / 10: with 25 sorted points it is the third lowest, and with fewer
        // than 10 points it is the lowest.
        return points[points.size() / 10];
    }
};

bool inside(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

} // namespace

double relativeLuminance(QColor color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(QColor a, QColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 offsets keep the ratio finite: white against black gives 1.05 / 0.05 = 21, the
    // maximum, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString RingContrast::describe() const {
    return QStringLiteral("outside %1, inside %2 over %3 points (ring %4 next to %5)")
        .arg(outside, 0, 'f', 2)
        .arg(inside, 0, 'f', 2)
        .arg(samples)
        .arg(ring.name(), worstNeighbour.name());
}

RingContrast measureRing(const QImage& image, QQuickItem* ring) {
    RingContrast result;
    if (!ring || image.isNull())
        return result;
    // Scene coordinates are logical pixels; at a device pixel ratio of 2 every position and length
    // doubles in the image.
    const double scale = image.devicePixelRatio();
    const QRectF box = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const QRectF edge(box.topLeft() * scale, box.size() * scale);
    // A stroke of 2 logical pixels is assumed when the item exposes no border object.
    double stroke = 2;
    if (auto* border = ring->property("border").value<QObject*>())
        stroke = border->property("width").toReal();
    stroke *= scale;
    // The radius is clamped to half the edge so the corner centres never cross, even for a pill or
    // circle shape.
    const double corner =
        std::min({ring->property("radius").toReal() * scale, edge.width() / 2, edge.height() / 2});

    Side outer;
    Side inner;
    auto pixel = [&](QPointF point, QColor* color) {
        const int x = int(std::floor(point.x()));
        const int y = int(std::floor(point.y()));
        if (!inside(image, x, y))
            return false;
        *color = image.pixelColor(x, y);
        return true;
    };
    // One point of the outer edge with its outward direction: the stroke against what lies
    // 1.5 px beyond it on either side. The renderer draws at fractional positions with
    // antialiasing, so each of the three is looked for within a pixel of its point: the stroke
    // pixel and the two neighbours that set it off best (a stroke or a gap two pixels wide always
    // has one whole pixel there; a ring lying on its own colour has none).
    auto window = [&](QPointF centre) {
        std::vector<QColor> colors;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                QColor color;
                if (pixel(centre + QPointF(dx, dy), &color))
                    colors.push_back(color);
            }
        }
        return colors;
    };
    auto bestAgainst = [](QColor stroke, const std::vector<QColor>& around, QColor* chosen) {
        double best = 0;
        for (const QColor& color : around) {
            const double ratio = contrastRatio(stroke, color);
            if (ratio > best) {
                best = ratio;
                *chosen = color;
            }
        }
        return best;
    };
    auto measure = [&](QPointF point, QPointF outward) {
        const std::vector<QColor> strokes = window(point - outward * (stroke / 2));
        const std::vector<QColor> outs = window(point + outward * 1.5);
        const std::vector<QColor> ins = window(point - outward * (stroke + 1.5));
        // A point whose stroke window is off the image, or whose neighbour windows are both off
        // it, is skipped and not counted in samples.
        if (strokes.empty() || (outs.empty() && ins.empty()))
            return;
        // The chosen stroke pixel is the one whose weaker side is strongest; a side with no pixels
        // counts as 21 so it never limits the choice.
        double bestScore = -1;
        QColor bestStroke, bestOut, bestIn;
        for (const QColor& candidate : strokes) {
            QColor out, in;
            const double toOut = outs.empty() ? 21.0 : bestAgainst(candidate, outs, &out);
            const double toIn = ins.empty() ? 21.0 : bestAgainst(candidate, ins, &in);
            if (std::min(toOut, toIn) > bestScore) {
                bestScore = std::min(toOut, toIn);
                bestStroke = candidate;
                bestOut = out;
                bestIn = in;
            }
        }
        // samples counts each measured point, even when only one side could be sampled there.
        ++result.samples;
        if (!outs.empty())
            outer.add(bestStroke, bestOut);
        if (!ins.empty())
            inner.add(bestStroke, bestIn);
    };

    // The straight parts, one point per pixel, then the rounded corners, one point per degree
    // or per pixel of arc, whichever is more.
    const double left = edge.left();
    const double right = edge.right();
    const double top = edge.top();
    const double bottom = edge.bottom();
    // Straight runs stop short of the corners and step one pixel at a time, starting half a pixel
    // inside the corner's end.
    for (double x = left + corner + 0.5; x < right - corner; x += 1) {
        measure(QPointF(x, top), QPointF(0, -1));
        measure(QPointF(x, bottom), QPointF(0, 1));
    }
    for (double y = top + corner + 0.5; y < bottom - corner; y += 1) {
        measure(QPointF(left, y), QPointF(-1, 0));
        measure(QPointF(right, y), QPointF(1, 0));
    }
    if (corner >= 1) {
        const QPointF centres[] = {{left + corner, top + corner},
                                   {right - corner, top + corner},
                                   {right - corner, bottom - corner},
                                   {left + corner, bottom - corner}};
        // Image y grows downward, so the top-left corner sweeps from 180° (pointing left) to 270°
        // (pointing up), and so on clockwise.
        const double starts[] = {180, 270, 0, 90};
        // At least 90 steps, one per degree; larger radii get one per pixel of arc, for example a
        // 100 px corner gives ceil(157.08) = 158 steps. The first and last angles are skipped
        // because the straight runs end there.
        const int steps = std::max(90, int(std::ceil(corner * M_PI / 2)));
        for (int quarter = 0; quarter < 4; ++quarter) {
            for (int step = 1; step < steps; ++step) {
                const double angle = (starts[quarter] + 90.0 * step / steps) * M_PI / 180;
                const QPointF outward(std::cos(angle), std::sin(angle));
                measure(centres[quarter] + outward * corner, outward);
            }
        }
    }

    // Unless both sides were measured, outside and inside keep their default values.
    if (!outer.measured() || !inner.measured())
        return result;
    const Side::Point out = outer.typicalLowest();
    const Side::Point in = inner.typicalLowest();
    result.outside = out.ratio;
    result.inside = in.ratio;
    // The reported colours come from the weaker side; a tie goes to the outside.
    const Side::Point& worst = out.ratio <= in.ratio ? out : in;
    result.ring = worst.ring;
    result.worstNeighbour = worst.neighbour;
    return result;
}

::testing::AssertionResult focusRingSeen(const QImage& image, QQuickItem* root, double minimum) {
    const QList<QQuickItem*> rings = shownRings(root);
    // Zero rings or several rings both fail, and the message gives how many were shown.
    if (rings.size() != 1)
        return ::testing::AssertionFailure() << rings.size() << " rings shown";
    const RingContrast contrast = measureRing(image, rings.constFirst());
    // Fewer than 20 measured points fails even when the ratio is high, since so few samples cannot
    // show a visible ring.
    if (contrast.samples < 20 || contrast.lowest() < minimum)
        return ::testing::AssertionFailure() << contrast.describe().toStdString();
    return ::testing::AssertionSuccess() << contrast.describe().toStdString();
}

::testing::AssertionResult focusRingSeenSettled(QQuickWindow* window, double minimum, int timeoutMs) {
    ::testing::AssertionResult seen = ::testing::AssertionFailure() << "no window";
    if (!window)
        return seen;
    // Each try grabs a new frame, because the ring may still be animating; on timeout the last
    // attempt's message is returned with the wait appended.
    const bool settled = QTest::qWaitFor(
        [&] {
            seen = focusRingSeen(window->grabWindow(), window->contentItem(), minimum);
            return bool(seen);
        },
        timeoutMs);
    return settled ? seen : seen << " (waited " << timeoutMs << " ms)";
}

// The area is in logical pixels; the aligned rect rounds outward and is clipped to the image. The
// result starts at 1, so an empty area or one matching the background gives 1.
double strongestContrastIn(const QImage& image, QRectF area, QColor background) {
    const double scale = image.devicePixelRatio();
    const QRect pixels =
        QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect().intersected(image.rect());
    double strongest = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), background));
    return strongest;
}

// Maps the item-local point through the scene into image pixels and floors it to the pixel that
// contains it.
QColor pixelAt(const QImage& image, QQuickItem* item, QPointF local) {
    const QPointF point = item->mapToScene(local) * image.devicePixelRatio();
    return image.pixelColor(int(std::floor(point.x())), int(std::floor(point.y())));
}

} // namespace nolari::test
