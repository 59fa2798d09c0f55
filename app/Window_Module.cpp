// The window's half of the program, built as a module that the program loads
// only to open the window: the command line then starts without the widget,
// multimedia and editor libraries, which take most of a start's time.
#include "Start_Up.h"

extern "C" __attribute__((visibility("default"))) int verlintaWindowMain(int argc, char **argv)
{
    return app::runVerlinta(argc, argv);
}
