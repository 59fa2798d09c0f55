#include "Cli_Main.h"
#include "Cli_Options.h"
#include "File_Name.h"
#include "Standard_Descriptors.h"
#include "Window_Loader.h"

#include <QStringList>

using workspace::argumentsFrom;

using app::openClosedStandardDescriptors;
using app::openWindow;
using app::runCommandLine;
using app::wantsCommandLine;

int main(int argc, char **argv)
{
    openClosedStandardDescriptors();
    // Every byte kept: a name that is not UTF-8 must still name its own file.
    const QStringList arguments = argumentsFrom(argc, argv);
    // Decided before anything starts: the command line needs no display, and
    // runs while a window is open.
    if (wantsCommandLine(arguments))
        return runCommandLine(argc, argv, arguments);
    return openWindow(argc, argv);
}
