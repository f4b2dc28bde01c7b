#include "platform/websession/CallbackRouter.h"

#include "core/Text/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nolari {

namespace {

// A callback URL is short; anything longer is not one.
constexpr qsizetype maxMessageBytes = 16 * 1024;

// A directory (not a link) of this user that nobody else may enter or write.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || !QDir::isAbsolutePath(path) ||
        ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// A directory (not a link) of this user in which nobody else may make, rename or remove entries.
bool isOwnFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & S_IWOTH) == 0;
}

// Held while a launch decides whether it runs. It is the kernel's lock on the open file, which the
// kernel lets go of however the process ends: a file left behind (empty, cut short, naming a
// process that is gone, or one that runs but is no launch) never keeps a launch out. The holder
// removes the file as it lets go; a launch that was waiting on it then finds it gone and locks
// the file at the path instead.
class ClaimLock {
public:
    explicit ClaimLock(const QString& path) : m_path(QFile::encodeName(path)) {}
    ~ClaimLock() {
        if (m_fd < 0)
            return;
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

    // Waits at most `timeoutMs` for the lock; false when another launch holds it all that while
    // or the file cannot be opened.
    bool tryLock(int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat held {};
                struct stat named {};
                if (::fstat(fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    m_fd = fd;
                    return true;
                }
                ::close(fd); // removed by the launch that held it: lock the one at the path now
                continue;
            }
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK || deadline.hasExpired())
                return false;
            const qint64 left = deadline.remainingTime(); // -1: waits for as long as it takes
            QThread::msleep(left < 0 ? 20 : std::clamp<qint64>(left, 1, 20));
        }
    }

private:
    const QByteArray m_path;
    int m_fd = -1;
};

// Without a usable runtime directory: a folder in the user's own cache folder ("~/.cache/Nolari/
// run"), which no other user can make first, as one could a fixed name in the shared temporary
// folder. Made with mode 0700; used only when it is private and lies in a folder of this user.
QString fallbackFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        return QString();
    const QString parent = QDir(cache).filePath(QStringLiteral("Nolari"));
    const QString folder = QDir(parent).filePath(QStringLiteral("run"));
    QDir().mkpath(parent);
    // Made private from the start; one that exists already is used only when it is private.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isPrivateFolder(folder) || !isOwnFolder(parent)) {
        logLine(QStringLiteral("[Nolari] la cartella %1 non è privata: nessun canale per gli avvii "
                               "successivi")
                    .arg(folder));
        return QString();
    }
    return folder;
}

} // namespace

QString CallbackRouter::socketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(folder))
        folder = fallbackFolder();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("nolari.sock"));
}

bool CallbackRouter::isCallbackArgument(const QString& argument) {
    return argument.startsWith(QStringLiteral("nolari:"), Qt::CaseInsensitive);
}

QByteArray CallbackRouter::messageFor(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isCallbackArgument(arguments[i]))
            return arguments[i].toUtf8();
    }
    return QByteArray(openRequest);
}

bool CallbackRouter::send(const QByteArray& message, int timeoutMs) {
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message + '\n');
    socket.flush();
    bool sent = true;
    while (socket.bytesToWrite() > 0 && sent)
        sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    if (!sent)
        logLine(QStringLiteral("[Nolari] avvio non consegnato all'istanza in esecuzione"));
    // An instance answered: this launch must not become a second one, delivered or not.
    return true;
}

std::optional<int> CallbackRouter::handOff(const QStringList& arguments, int timeoutMs) {
    if (send(messageFor(arguments), timeoutMs))
        return 0;
    // Nobody listens: a socket file left behind by an instance that ended goes.
    if (const QString path = socketPath(); !path.isEmpty())
        QLocalServer::removeServer(path);
    if (messageFor(arguments) != openRequest)
        logLine(QStringLiteral("[Nolari] nessuna istanza in esecuzione: URL di ritorno ignorato"));
    return std::nullopt;
}

CallbackRouter::Claim CallbackRouter::claim(const QStringList& arguments, int timeoutMs) {
    const QString path = socketPath();
    if (path.isEmpty())
        return Claim::Unavailable;
    // Held only while deciding: between the probe and listen() no other launch may decide too.
    ClaimLock lock(path + QStringLiteral(".lock"));
    if (m_hooks.beforeLock)
        m_hooks.beforeLock();
    if (!lock.tryLock(timeoutMs)) {
        logLine(QStringLiteral("[Nolari] impossibile verificare se Nolari è già in esecuzione"));
        return Claim::Unavailable;
    }
    if (send(messageFor(arguments), timeoutMs))
        return Claim::HandedOver;
    if (m_hooks.beforeListen)
        m_hooks.beforeListen();
    // A socket file nobody answers on is left by an instance that ended.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        logLine(QStringLiteral("[Nolari] impossibile ricevere gli avvii successivi: ") +
                m_server.errorString());
        return Claim::Unavailable;
    }
    return Claim::Running;
}

CallbackRouter::CallbackRouter(QObject* parent) : QObject(parent) {
    // No socket options: the runtime directory is the user's own (0700), and with options Qt would
    // silently replace the socket of an instance that is still running.
    connect(&m_server, &QLocalServer::newConnection, this, &CallbackRouter::onNewConnection);
}

CallbackRouter::~CallbackRouter() = default;

bool CallbackRouter::listen() {
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    // An instance that answers owns the socket; a file nobody answers on is left by one that ended.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
        probe.disconnectFromServer();
        logLine(QStringLiteral("[Nolari] un'altra istanza riceve già gli URL di ritorno"));
        return false;
    }
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        logLine(QStringLiteral("[Nolari] impossibile ricevere gli URL di ritorno: ") +
                m_server.errorString());
        return false;
    }
    return true;
}

void CallbackRouter::onNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto deliver = [this, socket, buffer](bool atEnd) {
            *buffer += socket->readAll();
            qsizetype end = buffer->indexOf('\n');
            if (end < 0 && !atEnd) {
                if (buffer->size() > maxMessageBytes)
                    socket->abort();
                return;
            }
            if (end < 0)
                end = buffer->size();
            const QByteArray text = buffer->left(end).trimmed();
            buffer->clear();
            socket->disconnect(this);
            socket->disconnectFromServer();
            if (text.isEmpty() || text.size() > maxMessageBytes)
                return;
            if (text == openRequest) {
                emit openRequested();
                return;
            }
            if (!isCallbackArgument(QString::fromUtf8(text)))
                return;
            const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
            if (url.isValid())
                emit callbackReceived(url);
        };
        connect(socket, &QLocalSocket::readyRead, this, [deliver] { deliver(false); });
        connect(socket, &QLocalSocket::disconnected, this, [deliver] { deliver(true); });
    }
}

} // namespace nolari
