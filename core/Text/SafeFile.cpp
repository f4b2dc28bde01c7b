#include "core/Text/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nolari {
namespace {

QString describe(const QSaveFile& file) {
    // Qt reports ENOSPC as a resource error; a quota or size limit arrives as a write error with
    // the system's text.
    if (file.error() == QFileDevice::ResourceError)
        return QStringLiteral("Spazio su disco esaurito.");
    return file.errorString();
}

QString describeErrno(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Spazio su disco esaurito.");
    return QString::fromLocal8Bit(strerror(error));
}

void syncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<QString> writeFileSafely(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile fails only at the flush inside commit(), which Qt 6.4 can
    // still report as success after renaming an empty file into place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return describe(file);
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0) {
            const QString error = n < 0 ? describe(file) : QStringLiteral("Scrittura interrotta.");
            file.cancelWriting();
            return error;
        }
        written += n;
    }
    if (file.size() != data.size()) {
        file.cancelWriting();
        return QStringLiteral("Scrittura incompleta.");
    }
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return describeErrno(error);
    }
    if (!file.commit())
        return describe(file);
    if (QFileInfo(path).size() != data.size())
        return QStringLiteral("Scrittura incompleta.");
    syncFolder(path);
    return std::nullopt;
}

} // namespace nolari
