#include "platform/desktop/ProgramRun.h"

#include <QProcess>
#include <QSet>
#include <memory>

namespace nolari {

namespace {

// The processes under way. Never freed: a program still running when the application ends is
// not killed by the destruction of its QProcess.
QSet<QProcess*>& running() {
    static auto* processes = new QSet<QProcess*>;
    return *processes;
}

} // namespace

void runProgram(const QString& program, const QStringList& arguments,
                std::function<void(const QString& reason)> failed) {
    auto* process = new QProcess;
    running().insert(process);
    process->setProgram(program);
    process->setArguments(arguments);
    // Its messages go to this process's error output; it reads nothing and its output is not kept.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // Called once, whichever of the process's signals comes first; an empty reason is success.
    const auto end = [process, failed = std::make_shared<std::function<void(const QString&)>>(
                                   std::move(failed))](const QString& reason) {
        if (!running().remove(process))
            return;
        process->deleteLater();
        if (!reason.isEmpty() && *failed)
            (*failed)(reason);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, end](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             end(QStringLiteral("could not start: ") + process->errorString());
                     });
    QObject::connect(process, &QProcess::finished, process, [end](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            end(QStringLiteral("crashed"));
        else if (exitCode != 0)
            end(QStringLiteral("ended with status %1").arg(exitCode));
        else
            end(QString());
    });
    process->start();
}

int runningPrograms() {
    return int(running().size());
}

} // namespace nolari
