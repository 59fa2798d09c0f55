#pragma once
// --watch: convert, then convert again each time the source changes, until
// SIGINT or SIGTERM. The source's folder is watched as well as the file, so
// an editor that saves by writing a new file and renaming it over the old one
// is seen like one that writes in place.
#include "Cli_Convert.h"

// Runs in the application's event loop; one line on standard error per
// conversion. Returns the exit status (0 once interrupted).
[[nodiscard]] int Watch_Source(const Cli_Job &job);
