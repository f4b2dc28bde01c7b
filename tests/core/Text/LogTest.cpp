/*
 * Checks that logLine delivers lines from several threads to the installed sink as whole strings,
 * and that setLogSink returns the sink it replaces so a caller can put it back.
 */
#include "core/Text/Log.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace nolari;

TEST(LogTest, LinesFromManyThreadsReachTheSinkWholeAndTheSinkCanBeRestored) {
    std::mutex mutex;
    QStringList lines;
    // The sink may be called from any of the threads, so appends to the shared list are serialized
    // by the mutex.
    const LogSink previous = setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                logLine(QStringLiteral("[Nolari] thread %1 line %2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    // Reinstalling the earlier sink returns the one this test installed, which must be non-empty.
    const LogSink mine = setLogSink(previous);
    EXPECT_TRUE(mine);
    // Four threads each log 50 lines, so exactly 200 must arrive, none lost or merged.
    ASSERT_EQ(lines.size(), 200);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(lines.contains(QStringLiteral("[Nolari] thread %1 line 49").arg(t)));
}
