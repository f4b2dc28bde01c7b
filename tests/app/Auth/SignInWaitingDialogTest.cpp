/*
 * Checks the sign-in waiting dialog. With a plain window exposed, show makes the dialog a
 * window-modal child of that window, with its text and its cancel button. The theme is switched to
 * light and then dark: each time the corner pixel must match the panel colour, and a screenshot is
 * saved. Clicking the button must call the cancel callback once, after close window() must be
 * null, and Qt must log no warning throughout.
 */
#include "Auth/SignInWaitingDialog.h"

#include "Design/Palette.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "support/QtMessageLog.h"

#include <QDBusConnection>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QtMessageLog;

namespace {

// Searches by objectName through every child of the window. Returns null when nothing matches,
// which the callers assert against.
QQuickItem* findItem(QQuickWindow* window, const char* name) {
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

TEST(SignInWaitingDialog, ShowsOverTheActiveWindowAndAnnullaCancels) {
    QtMessageLog::Scope log;
    // A real exposed window, so the dialog has a window to attach to. The transientParent check
    // compares against it.
    QWindow main;
    main.resize(600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    SignInWaitingDialog dialog;
    int cancelled = 0;
    // The callback only counts its calls, so the click below must produce exactly one.
    dialog.show([&] { ++cancelled; });
    QQuickWindow* window = dialog.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->transientParent(), &main);
    EXPECT_EQ(window->modality(), Qt::WindowModal);
    auto* text = findItem(window, "signInWaitingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Completa l'accesso nel browser…"));
    auto* button = findItem(window, "signInCancelButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Annulla"));

    // The review images, light and dark.
    auto* monitor = new AppearanceMonitor(QDBusConnection(QStringLiteral("nolari-no-bus")), dialog.engine());
    auto* theme = dialog.engine()->singletonInstance<Theme*>(qmlTypeId("Nolari", 1, 0, "Theme"));
    ASSERT_NE(theme, nullptr);
    theme->setMonitor(monitor);
    // Creates the screenshot directory first, so that the saves below do not fail for a missing
    // path.
    QDir().mkpath(QStringLiteral(NOLARI_SCREENS_DIR));
    for (bool dark : {false, true}) {
        monitor->forceDark(dark);
        // Gives the scene time to repaint in the new mode before grabWindow reads it.
        QTest::qWait(50);
        const QImage image = window->grabWindow();
        // Pixel (4, 4) lies on the dialog's background, which must be the panel colour resolved
        // for the current mode.
        EXPECT_EQ(image.pixelColor(4, 4).rgb(), Theme::resolved(Palette::panel, dark).rgb());
        EXPECT_TRUE(image.save(QStringLiteral(NOLARI_SCREENS_DIR "/SignInWaitingDialog-%1.png")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }

    // mapToScene gives the button's centre in window coordinates, which is what mouseClick on the
    // window expects.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(cancelled, 1);
    dialog.close();
    // After close the dialog gives no window back.
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
