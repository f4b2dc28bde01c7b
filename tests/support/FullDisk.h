#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace nolari::test {

// Runs `body` in a forked child that has a private mount namespace with a tmpfs of `bytes` bytes
// mounted on a fresh folder; the folder's path is passed to `body`, whose return value becomes the
// child's exit code (0 = pass). Whatever `body` writes there is gone when the child ends. Returns
// the exit code, or nullopt when this machine cannot mount (not root): the caller skips then,
// except in CI. `body` must not touch Qt objects created before the fork.
std::optional<int> runOnSmallDisk(qint64 bytes, const std::function<int(const QString& folder)>& body);

// Fills the file system holding `folder` until a write fails, using a file named "filler".
void fillDisk(const QString& folder);

// Runs `body` in a forked child whose regular-file writes are limited to `bytes` (RLIMIT_FSIZE,
// with SIGXFSZ ignored so that a write past the limit fails with EFBIG). Returns the exit code.
int runWithFileSizeLimit(qint64 bytes, const std::function<int()>& body);

} // namespace nolari::test

// Ends a test body with the exit code of runOnSmallDisk: 0 passes; no code (this machine cannot
// mount) skips locally and fails in CI, where the fixture must work.
#define NOLARI_EXPECT_SMALL_DISK_PASSED(code)                                                                \
    do {                                                                                                     \
        if (!(code)) {                                                                                       \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                         \
                FAIL() << "cannot mount a tmpfs in a private mount namespace";                               \
            GTEST_SKIP() << "cannot mount a tmpfs here";                                                     \
        }                                                                                                    \
        EXPECT_EQ(*(code), 0);                                                                               \
    } while (false)
