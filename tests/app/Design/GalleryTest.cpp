/*
 * Loads the gallery QML file, whose path comes from the NOLARI_GALLERY_QML build definition, once
 * per page with a page value and a fixed window size. It then checks that every path writeScreens
 * returns names a non-empty file.
 */
#include "support/Gui/QuickHarness.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using nolari::test::QuickHarness;

namespace {

// Writes build/<preset>/screens/design/gallery-<page>-{light,dark}.png for review by eye.
TEST(Gallery, EveryComponentInLightAndDark) {
    const QUrl gallery = QUrl::fromLocalFile(QStringLiteral(NOLARI_GALLERY_QML));
    const struct {
        const char* page;
        QSize size;
    } pages[] = {{"buttons", {820, 300}}, {"marks", {720, 560}}, {"rows", {720, 560}}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QuickHarness gui;
        ASSERT_NE(gui.load(gallery, {{QStringLiteral("page"), QString::fromLatin1(p.page)}}, p.size),
                  nullptr);
        const QStringList written = gui.writeScreens(
            QStringLiteral("design"), QStringLiteral("gallery-") + QString::fromLatin1(p.page));
        // QFileInfo reports size 0 for a missing file too, so this catches a listed screenshot
        // that was never written.
        for (const QString& path : written)
            EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    }
}

} // namespace
