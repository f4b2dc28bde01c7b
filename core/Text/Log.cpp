/*
 * Sends log lines to a replaceable sink guarded by a mutex, or to stderr when no sink is set.
 */
#include "core/Text/Log.h"

#include <QByteArray>
#include <cstdio>
#include <mutex>

namespace nolari {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

} // namespace

void logLine(const QString& line) {
    // The sink is copied under the lock and called outside it, so a sink that logs or swaps sinks
    // cannot deadlock.
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

} // namespace nolari
