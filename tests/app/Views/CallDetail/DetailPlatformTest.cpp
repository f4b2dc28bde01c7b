/*
 * Tests the save dialog that `DetailPlatform::system()` opens for an export. `chooseSaveFile`
 * returns while the dialog is still open, so each test polls `openDialog` until one shows. It then
 * inspects the dialog, rejects or accepts it and waits until no visible file dialog is left, so
 * the next round starts clean. The checks cover modality, filter and suffix, the single path
 * reported back, Italian texts, the starting folder chosen from the XDG user directories, and a
 * palette that follows the forced appearance. Screenshots go under the harness's screens folder.
 */
#include "Views/CallDetail/DetailPlatform.h"

#include "App/Application.h"
#include "Design/Palette.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "support/Gui/QuickHarness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;

namespace {

// Returns the first visible file dialog among the top-level widgets, or null. Hidden ones are
// skipped, so a closed dialog not yet deleted counts as gone.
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
    // The first round accepts and the second cancels. The callback appends to the shared `chosen`
    // list, which is checked only after both rounds.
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
        // The proposed name is the last '/' section of the first selected file.
        EXPECT_EQ(dialog->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                  QStringLiteral("Call 3 4  piano.md"));
        if (accept) {
            dialog->setDirectory(dir.path());
            // Chosen without a suffix: the dialog's default suffix "md" completes it.
            dialog->selectFile(QStringLiteral("piano"));
            static_cast<QDialog*>(dialog)->accept(); // runs the file dialog's own accept
        } else {
            dialog->reject();
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return openDialog() == nullptr; }));
    }
    // Exactly one entry, "piano" completed to "piano.md" in the temporary folder. The cancelled
    // round reported nothing.
    EXPECT_EQ(chosen, QStringList{dir.filePath(QStringLiteral("piano.md"))});
}

// Every text the save dialog shows: labels, buttons and their tooltips, the choices of its lists,
// the column headings and the cells of its views (the kind of each entry among them).
struct DialogTexts {
    QStringList texts;
};
// Labels and buttons count only when visible, and each button gives both its text and its tooltip.
// Combo box entries count whatever their visibility. Of item views, only visible ones with a model
// count, and only the rows under their root index, that is the folder currently shown. A view that
// is neither a list nor a tree adds no cells, because its column list stays empty. Empty strings
// are removed at the end, so a button without a tooltip adds nothing.
DialogTexts dialogTexts(QFileDialog* dialog) {
    DialogTexts seen;
    seen.texts.append(dialog->windowTitle());
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            seen.texts.append(label->text());
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        seen.texts.append(button->text());
        seen.texts.append(button->toolTip());
    }
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            seen.texts.append(box->itemText(i));
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model())
            continue;
        QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        // The columns the view draws: a list one, a table or tree those not hidden, with their
        // headings.
        QList<int> columns;
        if (auto* list = qobject_cast<QListView*>(view)) {
            // A list view draws a single model column.
            columns.append(list->modelColumn());
        } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
            for (int column = 0; column < model->columnCount(root); ++column) {
                if (tree->isColumnHidden(column))
                    continue;
                columns.append(column);
                if (!tree->isHeaderHidden())
                    seen.texts.append(model->headerData(column, Qt::Horizontal).toString());
            }
        }
        for (int row = 0; row < model->rowCount(root); ++row)
            for (const int column : columns)
                seen.texts.append(model->index(row, column, root).data().toString());
    }
    seen.texts.removeAll(QString());
    return seen;
}

// The export's dialog speaks Italian throughout, also for the kind of a folder, and opens in the
// user's documents folder (the home folder where there is none), never in the folder the process
// was started from.
TEST(DetailPlatform, TheSaveDialogIsItalianAndOpensInTheDocumentsFolder) {
    // HOME and XDG_CONFIG_HOME point into a temporary folder, whose user-dirs file names
    // "Documenti" as the documents folder. Both variables are set back at the end of the test.
    installItalianLocale();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n");
    dirs.close();
    const QString documents = home.filePath(QStringLiteral("Documenti"));
    // English words of Qt's own dialog, none of which may show.
    const QStringList english{"Look in:",
                              "File name:",
                              "Files of type:",
                              "Save",
                              "Cancel",
                              "Name",
                              "Size",
                              "Type",
                              "Kind",
                              "Date Modified",
                              "Folder",
                              "File Folder",
                              "Back",
                              "Forward",
                              "Parent Directory",
                              "Create New Folder",
                              "List View",
                              "Detail View",
                              "Save As",
                              "Computer",
                              "Documents",
                              "Markdown document"};
    // The first round expects the dialog in the documents folder. The second removes that folder
    // and expects the home folder instead. Each round creates a "Riunioni" folder in the expected
    // place, so the listing has a folder entry whose kind must also read in Italian.
    for (const bool withDocuments : {true, false}) {
        SCOPED_TRACE(withDocuments ? "a documents folder" : "no documents folder");
        if (withDocuments) {
            QDir(home.path()).mkpath(QStringLiteral("Documenti/Riunioni"));
            QFile old(documents + QStringLiteral("/vecchie note.md"));
            // Opening for writing creates an empty file, so the listing also shows a file entry.
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        } else {
            QDir(documents).removeRecursively();
            QDir(home.path()).mkpath(QStringLiteral("Riunioni"));
        }
        const DetailPlatform platform = DetailPlatform::system();
        platform.chooseSaveFile(QStringLiteral("Call 3 4  piano.md"), [](const QString&) {});
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }));
        ASSERT_EQ(dialog->directory().absolutePath().toStdString(),
                  (withDocuments ? documents : QDir(home.path()).absolutePath()).toStdString());
        EXPECT_EQ(dialog->viewMode(), QFileDialog::List) << "no detailed view to switch to";
        // The folder is listed by a thread of the dialog's.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialogTexts(dialog).texts.contains(QStringLiteral("Riunioni")); }));
        QTest::qWait(100);
        const DialogTexts seen = dialogTexts(dialog);
        for (const QString& text : seen.texts)
            EXPECT_FALSE(english.contains(text.trimmed())) << text.toStdString();
        if (withDocuments) {
            // Only the round with a documents folder saves a screenshot.
            const QString folder = nolari::test::QuickHarness::screensDir() + QStringLiteral("/detail");
            QDir().mkpath(folder);
            dialog->grab().save(folder + QStringLiteral("/export-dialog-italian.png"));
        }
        dialog->reject();
        EXPECT_TRUE(QTest::qWaitFor([] { return openDialog() == nullptr; }));
    }
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

// The save dialog the application draws takes the appearance of the application: dark in the
// dark appearance (it stayed light), light in the light one.
TEST(DetailPlatform, TheSaveDialogFollowsTheAppearance) {
    AppearanceMonitor* monitor = AppearanceMonitor::shared();
    ASSERT_NE(monitor, nullptr);
    const QString folder = nolari::test::QuickHarness::screensDir() + QStringLiteral("/detail");
    QDir().mkpath(folder);
    // The light round runs first, then the dark one. Each compares the dialog's window and text
    // colours with the theme's resolved colours for that appearance, and checks window and base
    // lightness against the midpoint 128.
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
    // Clears the forced appearance so later tests follow the system again.
    monitor->forceDark(std::nullopt);
}

} // namespace
