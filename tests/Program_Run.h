// A program run to its end as a real process: standard input given and
// closed, its exit code and all it wrote collected, killed if it overstays.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Program_Run
{
    int code = -1; // -1: did not start, crashed, or was killed for overstaying
    QByteArray out;
    QByteArray err;
};

constexpr int Program_Timeout_Ms = 120000;

// No display, and a platform that does not exist: a mode that made a GUI
// application would abort instead of running headless.
inline QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    return env;
}

// Waits for a started process's end, killing it after timeoutMs. A process
// that never started counts as one that crashed: its exit code says nothing.
inline Program_Run awaitEnd(QProcess &process, int timeoutMs = Program_Timeout_Ms)
{
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    process.waitForFinished();
    Program_Run result;
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart)
        result.code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Gives a process just started its input, closes it, and waits for its end.
inline Program_Run feedToEnd(QProcess &process, const QByteArray &input,
                             int timeoutMs = Program_Timeout_Ms)
{
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    return awaitEnd(process, timeoutMs);
}

// Runs a program to its end in `folder` (empty: this one) with `env`.
inline Program_Run
runToEnd(const QString &program, const QStringList &arguments, const QByteArray &input = {},
         const QString &folder = {},
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
         int timeoutMs = Program_Timeout_Ms)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return feedToEnd(process, input, timeoutMs);
}
