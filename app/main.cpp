#include "Cli_Main.h"
#include "Cli_Options.h"
#include "File_Name.h"
#include "Standard_Descriptors.h"
#include "Window_Loader.h"

#include <QStringList>

using workspace::argumentsFrom;

using app::Open_Closed_Standard_Descriptors;
using app::Open_Window;
using app::Run_Command_Line;
using app::Wants_Command_Line;

int main(int argc, char **argv)
{
    Open_Closed_Standard_Descriptors();
    // Every byte kept: a name that is not UTF-8 must still name its own file.
    const QStringList arguments = argumentsFrom(argc, argv);
    // Decided before anything starts: the command line needs no display, and
    // runs while a window is open.
    if (Wants_Command_Line(arguments))
        return Run_Command_Line(argc, argv, arguments);
    return Open_Window(argc, argv);
}
