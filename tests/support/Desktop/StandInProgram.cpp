/*
 * Writes a shell script into a temporary folder and puts that folder on PATH while the object
 * lives. Each time the script runs, it appends one line to a log that runs() reads back. The
 * constructor saves PATH and the destructor puts it back, so objects that overlap must be
 * destroyed in the reverse order of their creation. An empty name writes no script, but the folder
 * still goes on PATH.
 */
#include "support/Desktop/StandInProgram.h"

#include <QDir>
#include <QFile>

namespace nolari::test {

StandInProgram::StandInProgram(const QString& name, int exitStatus, bool alone) {
    m_log = QDir(m_dir.path()).filePath(QStringLiteral("runs.log"));
    QFile script(QDir(m_dir.path()).filePath(name));
    if (!name.isEmpty() && script.open(QIODevice::WriteOnly)) {
        // Each run is one line, also a run without arguments.
        script.write("#!/bin/sh\necho \">$*\" >> '" + m_log.toUtf8() + "'\nexit " +
                     QByteArray::number(exitStatus) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", alone ? m_dir.path().toUtf8() : m_dir.path().toUtf8() + ':' + m_savedPath);
}

StandInProgram::~StandInProgram() {
    qputenv("PATH", m_savedPath);
}

QStringList StandInProgram::runs() const {
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList runs;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        runs.append(line.mid(1));
    return runs;
}

} // namespace nolari::test
