/*
 * Checks writeTextAtomically, which writes text to a path and returns no value on success or an
 * error text on failure. The tests require the exact UTF-8 bytes with no byte-order mark, and that
 * an existing file is replaced with no other file left beside it. Empty text must give an empty
 * file. A folder that cannot be written must give a non-empty error and leave any old file
 * unchanged.
 */
#include "Views/CallDetail/NoteExport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace nolari::detail;

namespace {

// A file that cannot be opened reads as empty bytes, so a missing file never passes an equality
// check against real content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(NoteExport, WritesUtf8AndReplacesAnExistingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name contains spaces, including a double one, and must be used exactly as given.
    const QString path = dir.filePath(QStringLiteral("Call 3 4  piano.md"));
    const QString text = QStringLiteral("## Azioni\n- [x] Caffè €\n\U0001F600\n");
    ASSERT_EQ(writeTextAtomically(path, text), std::nullopt);
    EXPECT_EQ(readAll(path), text.toUtf8()); // no byte-order mark, exact bytes

    ASSERT_EQ(writeTextAtomically(path, QStringLiteral("corto")), std::nullopt);
    EXPECT_EQ(readAll(path), QByteArray("corto"));
    // Hidden is included so that a leftover dot-named temporary file would show up in the listing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Call 3 4  piano.md")});

    ASSERT_EQ(writeTextAtomically(path, QString()), std::nullopt);
    EXPECT_EQ(QFile(path).size(), 0);
}

TEST(NoteExport, AFolderThatCannotBeWrittenGivesAnErrorAndKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Places no user can create a file in; /proc refuses even the superuser.
    const QString targets[] = {QStringLiteral("/proc/nolari-export.md"),
                               dir.filePath(QStringLiteral("missing/Note.md"))};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const std::optional<QString> error = writeTextAtomically(target, QStringLiteral("x"));
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->isEmpty());
        EXPECT_FALSE(QFile::exists(target));
    }

    const QString readOnly = dir.filePath(QStringLiteral("sola-lettura"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    const QString existing = readOnly + QStringLiteral("/Note.md");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("vecchio");
    }
    // The folder loses its write permission while the file keeps its own. The write must fail even
    // though the file itself is writable.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The superuser is not bound by these permissions, so the check runs only for other users.
    if (geteuid() != 0) {
        EXPECT_TRUE(writeTextAtomically(existing, QStringLiteral("nuovo")).has_value());
        EXPECT_EQ(readAll(existing), QByteArray("vecchio"));
    }
    // Restores write permission so that QTemporaryDir can delete the folder afterwards.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
