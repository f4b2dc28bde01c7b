// A library that is locked by another connection or sits on a full disk: writes wait for a
// passing lock, and the two failures are named in Italian instead of the generic text.
#include "StoreTestSupport.h"
#include "core/Persistence/StoreError.h"
#include "core/Text/Error.h"
#include "support/FullDisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace nolari;
using namespace nolari::test;

namespace {

// The display text of what `operation` throws; empty when it does not throw.
template <class F> QString failureText(F&& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QString();
}

class LockedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        repo = CallRepository::onDisk(path());
    }
    QString path() const { return dir.filePath(QStringLiteral("nolari.sqlite")); }

    QTemporaryDir dir;
    std::unique_ptr<CallRepository> repo;
};

TEST_F(LockedLibrary, AWriteWaitsForAnotherConnectionsWriteToEnd) {
    auto other = DbQueue::open(path());
    std::promise<void> locked;
    std::promise<void> writerStarted;
    std::future<void> started = writerStarted.get_future();
    std::thread holder([&] {
        other->write([&](Db& db) {
            db.execute("UPDATE call SET title = title");
            locked.set_value();
            started.wait();
            // Released a short while after the writer began to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    });
    locked.get_future().wait();
    writerStarted.set_value();
    const QString failure =
        failureText([&] { repo->createCall(makeCall(1, QStringLiteral("Attesa"), utc(2026, 3, 1))); });
    holder.join();
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(scalar(*repo, "SELECT title FROM call"), "Attesa");
}

TEST_F(LockedLibrary, ALockHeldForEverIsNamedAsALockedLibrary) {
    CallRepository impatient(DbQueue::open(path(), 50));
    auto other = DbQueue::open(path());
    other->write([&](Db& db) {
        db.execute("UPDATE call SET title = title");
        const QString failure =
            failureText([&] { impatient.createCall(makeCall(1, QStringLiteral("Mai"), utc(2026, 3, 1))); });
        EXPECT_EQ(failure, StoreError::text(StoreError::Kind::locked));
        EXPECT_EQ(failure,
                  QStringLiteral("La libreria è in uso o bloccata da un altro programma. Riprova tra poco."));
    });
    // Nothing was written, and once the lock is gone the same connection writes.
    EXPECT_EQ(scalar(*repo, "SELECT count(*) FROM call"), "0");
    impatient.createCall(makeCall(1, QStringLiteral("Dopo"), utc(2026, 3, 1)));
    EXPECT_EQ(scalar(*repo, "SELECT title FROM call"), "Dopo");
}

// A write that needs new pages on a full file system or beyond the file-size limit.
int writeBigNote(CallRepository& repo) {
    const QString failure = failureText([&] {
        repo.upsertNote(Note{uuid(2), uuid(1), QString(256 * 1024, QLatin1Char('x')), std::nullopt});
    });
    if (failure != StoreError::text(StoreError::Kind::diskFull)) {
        std::fprintf(stderr, "failure: %s\n", qPrintable(failure));
        return 10;
    }
    return 0;
}

TEST(FullLibraryDisk, AFullFileSystemIsNamedAndFreeingSpaceLetsTheWriteThrough) {
    const auto code = runOnSmallDisk(512 * 1024, [](const QString& folder) {
        auto repo = CallRepository::onDisk(folder + QStringLiteral("/nolari.sqlite"));
        repo->createCall(makeCall(1, QStringLiteral("Pieno"), utc(2026, 3, 1)));
        fillDisk(folder);
        if (const int failed = writeBigNote(*repo))
            return failed;
        if (!repo->loadCall(uuid(1)) || repo->loadCall(uuid(1))->note)
            return 20;
        QFile::remove(folder + QStringLiteral("/filler"));
        repo->upsertNote(Note{uuid(2), uuid(1), QStringLiteral("- dopo"), std::nullopt});
        return repo->loadCall(uuid(1))->note ? 0 : 30;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

TEST(FullLibraryDisk, AFileSizeLimitIsNamedAsAFullDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nolari.sqlite"));
    CallRepository::onDisk(path)->createCall(makeCall(1, QStringLiteral("Limite"), utc(2026, 3, 1)));
    const qint64 limit = QFile(path).size() + QFile(path + QStringLiteral("-wal")).size() + 8 * 1024;
    const int code = runWithFileSizeLimit(limit, [&] {
        auto repo = CallRepository::onDisk(path);
        return writeBigNote(*repo);
    });
    EXPECT_EQ(code, 0);
}

} // namespace
