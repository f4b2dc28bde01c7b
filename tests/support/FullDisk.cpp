/*
 * Runs test code in forked children under limited storage, either a private tmpfs of a fixed size
 * or a per-process file size limit, and hands back the child's exit code. Stdio is flushed before
 * each fork so buffered output is not written twice, and the child flushes again before _exit
 * because _exit skips that flush. The parent only waits for the child and, for the tmpfs case,
 * removes the temporary folder.
 */
#include "support/FullDisk.h"

#include <QByteArray>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nolari::test {
namespace {

// Exit code the child uses when it cannot set up its mount; the parent turns it into nullopt, so a
// body that itself returns 77 is reported the same way.
constexpr int kCannotMount = 77;

// Retries waitpid when a signal interrupts it; a normal exit gives its status, death by a signal
// gives 128 plus the signal number (SIGKILL, 9, gives 137), and a failed wait gives -1.
int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

std::optional<int> runOnSmallDisk(qint64 bytes, const std::function<int(const QString& folder)>& body) {
    char pattern[] = "/tmp/nolari-disk.XXXXXX";
    if (!::mkdtemp(pattern))
        return std::nullopt;
    const QString folder = QString::fromLocal8Bit(pattern);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::rmdir(pattern);
        return std::nullopt;
    }
    if (pid == 0) {
        // The child gets its own mount namespace, and marking "/" recursively private keeps the
        // tmpfs mounted next from propagating back to the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kCannotMount);
        }
        // For bytes = 65536 the options read "size=65536", capping the tmpfs at that many bytes.
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", pattern, "tmpfs", 0, options.constData()) != 0)
            ::_exit(kCannotMount);
        const int code = body(folder);
        std::fflush(nullptr);
        ::_exit(code);
    }
    // By now the tmpfs has gone with the child's namespace, so the folder seen here is the empty
    // one mkdtemp made.
    const int code = waitChild(pid);
    ::rmdir(pattern);
    if (code == kCannotMount)
        return std::nullopt;
    return code;
}

void fillDisk(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    // Whole blocks are written until one fails or writes nothing; the byte-by-byte loop below then
    // uses up the last space smaller than a block.
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    // The last partial block: fill byte by byte until nothing fits.
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
}

int runWithFileSizeLimit(qint64 bytes, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(99);
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    return waitChild(pid);
}

} // namespace nolari::test
