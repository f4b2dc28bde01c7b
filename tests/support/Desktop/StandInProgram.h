#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace nolari::test {

// A program of the test's own, first on PATH while this object lives: a script named `name` that
// writes its arguments, one line per run, to a log the test reads, then ends with `exitStatus`
// (a desktop opener that finds no program to hand the address to ends with a non-zero status).
// With `alone`, PATH holds only its folder, so that no program of the machine is found; an empty
// `name` then leaves PATH without any program.
class StandInProgram {
public:
    explicit StandInProgram(const QString& name, int exitStatus = 0, bool alone = false);
    ~StandInProgram();
    StandInProgram(const StandInProgram&) = delete;
    StandInProgram& operator=(const StandInProgram&) = delete;

    // The arguments of each run so far, joined by spaces.
    QStringList runs() const;
    // The folder on PATH that holds the program.
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_savedPath;
};

} // namespace nolari::test
