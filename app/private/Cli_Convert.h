#pragma once
// One conversion of the command-line mode: read the source as the window's
// source command does, convert as «Преобразовать» does, shape the literal as
// the options ask, and put it out where they say.
#include "Cli_Options.h"
#include "Code_Page.h"
#include "Literal_Shape.h"
#include "Work_Text.h"

#include <QString>

#include <optional>

namespace app {

// What a run of the options works with: the texts and the code page, from the
// options, the settings file or the defaults.
struct Cli_Job
{
    QString source; // "-" is standard input
    QString target; // empty: standard output
    literal::Literal_Texts texts;
    workspace::Code_Page page;
    literal::Literal_Shape shape;
};

// Resolves the options into a job, reading the settings file when asked (never
// writing it). Throws Usage_Error when --max-literal cannot work with the texts.
[[nodiscard]] Cli_Job makeCliJob(const Cli_Options &options);

// All of standard input, which may be a pipe of unknown length; nothing once
// more than `limit` bytes are there. Throws Failure when it cannot be read.
[[nodiscard]] std::optional<QByteArray> readStandardInput(qsizetype limit);

// The text to write. Bytes that loading replaced are said in one warning line
// on standard error. Throws Failure with the window's error text. Standard
// input, where given, is the bytes read from it already.
[[nodiscard]] workspace::Work_Text makeLiteral(const Cli_Job &job,
                                               std::optional<QByteArray> standardInput = {});

// True when the file at path is a regular file holding exactly the bytes that
// writing text in the page would give.
[[nodiscard]] bool fileHolds(const QString &path, QStringView text,
                             const workspace::Code_Page &page);

enum class Output { Written, Unchanged };
// Replaces the target atomically with the text, or leaves it alone when it
// already holds those bytes. Throws Failure.
Output putToTarget(const workspace::Work_Text &text, const QString &target,
                   const workspace::Code_Page &page);
// Writes the text's bytes to standard output. Throws Failure.
void putToStandardOutput(QStringView text, const workspace::Code_Page &page);

// The same for output that is bytes already (C source the command line makes
// alone, with LF line ends).
[[nodiscard]] bool fileHoldsBytes(const QString &path, QByteArrayView bytes);
Output putBytesToTarget(QByteArrayView bytes, const QString &target);
void putBytesToStandardOutput(QByteArrayView bytes);

// A message as one line: control characters (a line break in a path) become
// '?'; a byte of a name that is not UTF-8 is shown as \xFE.
[[nodiscard]] QString oneLine(QString message);

} // namespace app
