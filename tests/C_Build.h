// Small C and C++ programs built by the system's compilers in strict ISO
// modes, for tests that take generated source at its word.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <utility>

struct C_Compiler
{
    const char *name;
    const char *suffix; // of the sources it is given
    QStringList flags;
};

// C11 and C++11 with every warning an error, -pedantic included: trigraphs
// are on in both, so a `??` in a literal would show.
inline const QList<C_Compiler> &strictCompilers()
{
    static const QList<C_Compiler> compilers{
        {"gcc",
         ".c",
         {QStringLiteral("-std=c11"), QStringLiteral("-pedantic"), QStringLiteral("-Wall"),
          QStringLiteral("-Wextra"), QStringLiteral("-Werror")}},
        {"g++",
         ".cpp",
         {QStringLiteral("-std=c++11"), QStringLiteral("-pedantic"), QStringLiteral("-Wall"),
          QStringLiteral("-Wextra"), QStringLiteral("-Werror")}},
    };
    return compilers;
}

// A source file: its name without the suffix, and its text.
using C_Source = std::pair<QString, QByteArray>;

// Writes the sources into folder with the compiler's suffix and links them
// into one program; its path, or empty (with the compiler's words in the log).
inline QString buildProgram(const C_Compiler &compiler, const QString &folder,
                            const QList<C_Source> &sources, const QStringList &extra = {})
{
    const QString cc = QStandardPaths::findExecutable(QString::fromLatin1(compiler.name));
    if (cc.isEmpty()) {
        qWarning("%s is not installed", compiler.name);
        return {};
    }
    QStringList arguments = compiler.flags + extra;
    for (const C_Source &source : sources) {
        const QString path = folder + u'/' + source.first + QString::fromLatin1(compiler.suffix);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source.second) != source.second.size())
            return {};
        arguments << path;
    }
    const QString program =
        folder + QStringLiteral("/program-") + QString::fromLatin1(compiler.name);
    QProcess build;
    build.setProcessChannelMode(QProcess::MergedChannels);
    build.setWorkingDirectory(folder);
    build.start(cc, arguments + QStringList{QStringLiteral("-o"), program});
    if (!build.waitForFinished(300000) || build.exitStatus() != QProcess::NormalExit
        || build.exitCode() != 0) {
        qWarning("%s: %s", compiler.name, build.readAll().left(3000).constData());
        return {};
    }
    return program;
}

// What the program writes to standard output; a note in its place when it fails.
inline QByteArray runProgram(const QString &program, const QStringList &arguments = {},
                             const QString &folder = {})
{
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start(program, arguments);
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit
        || run.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + run.readAllStandardError() + ">";
    return run.readAllStandardOutput();
}
