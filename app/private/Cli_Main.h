#pragma once
// The command-line mode's entry: no window, no display, no sound, no
// single-copy guard, no settings written.
#include <QString>
#include <QStringList>

namespace app {

// Runs verlinta --convert ... (or --help, --version) to its exit status:
// 0 done, 1 the conversion failed, 2 a usage error.
// `arguments` are argv's after the program's name.
[[nodiscard]] int runCommandLine(int argc, char **argv, const QStringList &arguments);

// "verlinta: " and the message as one line, on standard error.
void printErrorLine(const QString &message);
// A usage error's line and the short usage, on standard error; returns 2.
int reportUsageError(const QString &message);

} // namespace app
