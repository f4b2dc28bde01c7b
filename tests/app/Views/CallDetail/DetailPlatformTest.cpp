#include "Views/CallDetail/DetailPlatform.h"

#include "Design/Palette.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "support/Gui/QuickHarness.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;

namespace {

QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The export's save dialog: proposes the name, offers Markdown files, blocks the application
// until the user answers, and reports the chosen path once (or never, when cancelled).
TEST(DetailPlatform, TheSaveDialogProposesTheNameAndIsModal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DetailPlatform platform = DetailPlatform::system();
    QStringList chosen;
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        platform.chooseSaveFile(QStringLiteral("Call 3 4  piano.md"),
                                [&](const QString& path) { chosen.append(path); });
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }));
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Markdown (*.md)")});
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("md"));
        EXPECT_EQ(dialog->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                  QStringLiteral("Call 3 4  piano.md"));
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(QStringLiteral("piano"));
            static_cast<QDialog*>(dialog)->accept(); // runs the file dialog's own accept
        } else {
            dialog->reject();
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return openDialog() == nullptr; }));
    }
    EXPECT_EQ(chosen, QStringList{dir.filePath(QStringLiteral("piano.md"))});
}

// The save dialog the application draws takes the appearance of the application: dark in the
// dark appearance (it stayed light), light in the light one.
TEST(DetailPlatform, TheSaveDialogFollowsTheAppearance) {
    AppearanceMonitor* monitor = AppearanceMonitor::shared();
    ASSERT_NE(monitor, nullptr);
    const QString folder = nolari::test::QuickHarness::screensDir() + QStringLiteral("/detail");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        monitor->forceDark(dark);
        const DetailPlatform platform = DetailPlatform::system();
        platform.chooseSaveFile(QStringLiteral("Call 3 4  piano.md"), [](const QString&) {});
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }));
        const QPalette palette = dialog->palette();
        EXPECT_EQ(palette.color(QPalette::Window), nolari::Theme::resolved(nolari::Palette::bg, dark));
        EXPECT_EQ(palette.color(QPalette::Text), nolari::Theme::resolved(nolari::Palette::ink, dark));
        EXPECT_EQ(palette.color(QPalette::Window).lightness() < 128, dark);
        EXPECT_EQ(palette.color(QPalette::Base).lightness() < 128, dark);
        dialog->resize(640, 420);
        QTest::qWait(50);
        dialog->grab().save(folder + (dark ? QStringLiteral("/export-dialog-dark.png")
                                           : QStringLiteral("/export-dialog-light.png")));
        dialog->reject();
        EXPECT_TRUE(QTest::qWaitFor([] { return openDialog() == nullptr; }));
    }
    monitor->forceDark(std::nullopt);
}

} // namespace
