#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace nolari {

// Starts a desktop program (an opener such as xdg-open, a settings panel) and returns at once.
// The program is found on PATH when its name has no slash and gets `arguments` one by one, never
// through a shell. Whether it did its work is told by how it ends: `failed`, when given, runs
// once on the calling thread (which needs an event loop) with a short English reason for the log
// when the program cannot be started, crashes, or ends with a non-zero exit status. A program that
// ends with status 0, or is still running, has done its work. A program still running when the
// application ends is left running.
void runProgram(const QString& program, const QStringList& arguments,
                std::function<void(const QString& reason)> failed = {});

// How many programs started by runProgram() have not been seen to end (tests wait for none).
int runningPrograms();

} // namespace nolari
