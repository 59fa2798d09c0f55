#pragma once

namespace app {

// Runs the whole program: the single-copy guard, the two windows, the event loop;
// a FILE argument is loaded as the source once the window is up.
int runVerlinta(int argc, char **argv);

} // namespace app
