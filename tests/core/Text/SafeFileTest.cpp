/*
 * Checks that writeFileSafely returns no error on success, returns an error text on failure, and
 * leaves an existing file at the path unchanged when a write fails. Directory listings confirm
 * that no extra files remain beside the target.
 */
#include "core/Text/SafeFile.h"

#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Returns a sentinel instead of an empty array when the file cannot be opened, so a missing file
// never compares equal to empty content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

TEST(SafeFileTest, WritesAndReplacesWholeContent) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.md"));
    ASSERT_EQ(writeFileSafely(path, "first version, longer than the second"), std::nullopt);
    // The shorter second write must replace the whole file, not overwrite the start of the longer
    // first one.
    ASSERT_EQ(writeFileSafely(path, "second"), std::nullopt);
    EXPECT_EQ(readAll(path), QByteArray("second"));
    // Only the target remains in the folder, so no leftover files from the writes stay behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("note.md")});
}

TEST(SafeFileTest, MissingFolderIsAnError) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent/note.md"));
    // The parent folder is not created, so the write fails and the path is never made.
    EXPECT_NE(writeFileSafely(path, "x"), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
}

// A size limit below the data: the write fails and an earlier file stays as it was.
TEST(SafeFileTest, FileSizeLimitKeepsEarlierFile) {
    QTemporaryDir dir;
    const QString earlier = dir.filePath(QStringLiteral("earlier.md"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.md"));
    ASSERT_EQ(writeFileSafely(earlier, "good earlier export"), std::nullopt);
    const QByteArray big(256 * 1024, 'a');
    // writeFileSafely returns an error when it fails, so a return of 1 or 2 means a 256 KiB write
    // succeeded under the 64 KiB limit; 0 means both failed as expected.
    const int code = test::runWithFileSizeLimit(64 * 1024, [&] {
        if (!writeFileSafely(earlier, big))
            return 1;
        if (!writeFileSafely(fresh, big))
            return 2;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAll(earlier), QByteArray("good earlier export"));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("earlier.md")});
}

// A full file system: the failure is named in Italian and nothing at the path changes.
TEST(SafeFileTest, FullDiskIsNamedAndKeepsEarlierFile) {
    // Each nonzero return marks the first step that went wrong: 1 the first write, 2 an unexpected
    // success on the full disk, 3 the wrong message, 4 changed content, 5 a failed write after
    // space is freed.
    const auto code = test::runOnSmallDisk(256 * 1024, [](const QString& folder) {
        const QString path = folder + QStringLiteral("/note.md");
        if (writeFileSafely(path, "earlier"))
            return 1;
        test::fillDisk(folder);
        const auto error = writeFileSafely(path, QByteArray(64 * 1024, 'b'));
        if (!error)
            return 2;
        if (*error != QStringLiteral("Spazio su disco esaurito."))
            return 3;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != "earlier")
            return 4;
        // Once this file is deleted, the same path must accept a write again, so the failure left
        // no blocking state behind.
        QFile::remove(folder + QStringLiteral("/filler"));
        if (writeFileSafely(path, "after freeing space"))
            return 5;
        return 0;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}
