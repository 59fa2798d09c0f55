#pragma once
// --depfile: what a run read, written as a rule in Make's syntax
// ("TARGET: inputs"), which Ninja and Make take as the target's dependencies,
// so that a build runs the program again when any of them changes. A bundled
// folder is listed as well as its files: a file added to it or removed from
// it changes the folder's time.
#include "Cli_Bundle.h"
#include "Cli_Convert.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace app {

// The files (absolute) a conversion read: the source, and the settings file
// when --settings took it.
[[nodiscard]] QStringList literalInputs(const Cli_Options &options, const Cli_Job &job);
// The files a --bundle or --convert --gzip run read, and for a bundle every
// folder walked below the folders named (the folder a named file lies in
// is no input: what else it holds is not bundled).
[[nodiscard]] QStringList byteInputs(const Byte_Job &job, const literal::Bundle_Listing &listing);

// The rule, then an empty rule for each input, so that Make goes on when one
// is gone instead of stopping for want of a way to make it. Throws Failure
// for a name a rule cannot hold (one with a control character).
[[nodiscard]] QByteArray depfileRule(const QString &target, const QStringList &inputs);

} // namespace app
