#pragma once
// --bundle, and --convert --gzip: C headers of byte arrays made from files'
// own bytes (never from a text), as a web server sends them.
#include "Bundle.h"
#include "Bundle_Walk.h"
#include "Cli_Options.h"
#include "Cli_Watch.h"
#include "Server_Code.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

struct Byte_Job
{
    bool bundle = false;
    literal::Bundle_Sources sources; // --bundle
    QString source;                  // --convert --gzip; "-" is standard input
    QString target;                  // empty: standard output
    QString name;
    bool progmem = false;
    bool length = false;
    bool gzip = false;
    std::optional<qint64> maxSize;
    std::optional<qint64> maxFlash;
    std::optional<literal::Server_Options> server; // --server: NAME_serve after the table
};

struct Byte_Header
{
    QByteArray bytes;
    literal::Bundle bundle;          // --bundle: what the header holds
    literal::Bundle_Listing listing; // --bundle: the files and folders read
};

[[nodiscard]] Byte_Job makeByteJob(const Cli_Options &options);

// Reads the files and makes the header. Throws Failure (a file, a budget)
// or literal::Bundle_Names_Error (paths that cannot be made, or collide).
[[nodiscard]] Byte_Header makeByteHeader(const Byte_Job &job);

// Each file's path, size, stored size, gzip or not and type, a line each,
// then the flash the bundle takes.
[[nodiscard]] QString bundleReport(const literal::Bundle &bundle);

// What a watch of the job looks at.
[[nodiscard]] Watched_Paths watchedPaths(const Byte_Job &job);
// The source or sources as the watch's line names them.
[[nodiscard]] QString sourcesShown(const Byte_Job &job);

} // namespace app
