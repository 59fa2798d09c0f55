#pragma once
// --watch: convert, then convert again each time what the conversion reads
// changes, until SIGINT or SIGTERM. The folders are watched as well as the
// files, so an editor that saves by writing a new file and renaming it over
// the old one is seen like one that writes in place, and a file added to or
// removed from a bundled folder is seen too.
#include "Cli_Convert.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// What a conversion reads, as found before it.
struct Watched_Paths
{
    QStringList files;   // a new version of any of these is converted
    QStringList folders; // where files come and go, or are saved anew
    QString problem;     // why the files could not all be found, or empty
};

struct Watch_Task
{
    // Asked again after every change: a folder may have gained a file.
    std::function<Watched_Paths()> look;
    // One conversion, and its one line on standard error.
    std::function<void()> convert;
};

// Runs in the application's event loop. Returns the exit status (0 once
// interrupted).
[[nodiscard]] int watchPaths(const Watch_Task &task);

// The watch of one source converted as the job says.
[[nodiscard]] int watchSource(const Cli_Job &job);

} // namespace app
