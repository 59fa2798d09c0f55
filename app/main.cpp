#include "Cli_Main.h"
#include "Cli_Options.h"
#include "Standard_Descriptors.h"
#include "Window_Loader.h"

#include <QStringList>

int main(int argc, char **argv)
{
    Open_Closed_Standard_Descriptors();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Decided before anything starts: the command line needs no display, and
    // runs while a window is open.
    if (Wants_Command_Line(arguments))
        return Run_Command_Line(argc, argv, arguments);
    return Open_Window(argc, argv);
}
