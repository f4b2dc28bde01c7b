/*
 * Installs a process-wide message handler that appends warning, critical and fatal messages to one
 * shared list and then passes every message on to the handler it replaced. A Scope records the
 * list's length when it is created. Later, it reports the messages added since then, minus any
 * that contain an ignored fragment. The list only grows, so scopes that are nested or in sequence
 * each see just their own stretch.
 */
#include "support/QtMessageLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace nolari::test {

namespace {

QMutex logMutex;
QStringList& logged() {
    static QStringList list;
    return list;
}
QtMessageHandler previousHandler = nullptr;

} // namespace

void QtMessageLog::install() {
    previousHandler = qInstallMessageHandler(&QtMessageLog::handler);
}

void QtMessageLog::handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&logMutex);
        // Under the mutex, because messages can come from any thread.
        logged().append(message);
    }
    // Passing messages on keeps them printed as before.
    if (previousHandler)
        previousHandler(type, context, message);
}

QtMessageLog::Scope::Scope() {
    QMutexLocker lock(&logMutex);
    m_start = logged().size();
}

QtMessageLog::Scope::~Scope() = default;

void QtMessageLog::Scope::ignore(const QString& fragment) {
    m_ignored.append(fragment);
}

QStringList QtMessageLog::Scope::warnings() const {
    QMutexLocker lock(&logMutex);
    QStringList result;
    // Reads only the entries added after this scope began; the mutex is held for the whole scan.
    for (qsizetype i = m_start; i < logged().size(); ++i) {
        const QString& message = logged().at(i);
        bool expected = false;
        for (const QString& fragment : m_ignored)
            expected = expected || message.contains(fragment);
        if (!expected)
            result.append(message);
    }
    return result;
}

} // namespace nolari::test
