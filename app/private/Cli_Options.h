#pragma once
// The options of the command-line mode (verlinta --convert ..., verlinta
// --bundle ...), read from the program's arguments, and the texts it prints
// about itself.
#include "Failure.h"
#include "Server_Code.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

struct Cli_Options
{
    bool help = false;
    bool version = false;

    QString source;      // "-" is standard input
    QStringList sources; // --bundle: its files and folders
    QString target;      // empty: standard output
    // Unset: the default text, or the settings' one with --settings.
    std::optional<QString> lineStart; // row 2, Edit1
    std::optional<QString> lineEnd;   // row 3, Edit4
    std::optional<QString> end;       // row 4, Edit5
    std::optional<int> codePage;
    bool settings = false;

    QString name; // empty: no declaration
    bool progmem = false;
    bool length = false;
    qsizetype maxLiteral = 0; // 0: no limit

    // --gzip: the file's own bytes compressed into a byte array; --bundle:
    // files and folders into one header of arrays and a table.
    bool gzip = false;
    bool bundle = false;
    QString root;     // empty: each folder or file named is its own root
    QString basePath; // "" or "/ui", no '/' at the end
    QStringList excludes;
    std::optional<qint64> maxSize;  // the largest data array, its NUL counted
    std::optional<qint64> maxFlash; // all stored bytes
    bool quiet = false;             // no report
    // --server: NAME_serve for that library after the table.
    std::optional<literal::Server_Engine> server;
    std::optional<qint64> cacheHtml; // seconds; unset: no-cache
    std::optional<qint64> cacheAssets;
    bool spa = false;

    bool check = false;
    bool watch = false;
    QString depfile; // empty: none
};

// A mistake in the arguments: its text is one line, without the program's name.
class Usage_Error : public workspace::Message_Error
{
public:
    using workspace::Message_Error::Message_Error;
};

// True when the arguments (without the program's name) ask for the command-line
// mode: they hold one of its options. Anything else starts the window.
[[nodiscard]] bool wantsCommandLine(const QStringList &arguments);

// Reads the arguments, without the program's name. Throws Usage_Error.
// Whether the texts suit --max-literal is checked where they are known
// (makeCliJob), as --settings may supply them.
[[nodiscard]] Cli_Options parseCliOptions(const QStringList &arguments);

// True for a C and C++ identifier that is not a keyword of either.
[[nodiscard]] bool isCIdentifier(const QString &name);

// The lines printed for --help, for --version, and after a usage error.
[[nodiscard]] QString cliHelpText();
[[nodiscard]] QString cliVersionText();
[[nodiscard]] QString cliUsageText();

} // namespace app
