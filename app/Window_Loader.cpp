#include "Window_Loader.h"

#include "Cli_Main.h"
#include "Program_Place.h"
#include "Setup_Values.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

int Open_Window(int argc, char **argv)
{
    const QStringList places = Window_Module_Places(Program_Dir());
    for (const QString &place : places) {
        if (!QFileInfo(place).isFile())
            continue;
        // Never unloaded: Qt's statics in it live until the program ends.
        void *module = ::dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            Print_Error_Line(u"Cannot load the window: "_s + QString::fromLocal8Bit(::dlerror()));
            return 1;
        }
        using Entry = int (*)(int, char **);
        const auto entry = reinterpret_cast<Entry>(::dlsym(module, "Verlinta_Window_Main"));
        if (!entry) {
            Print_Error_Line(u"Cannot load the window: "_s + QString::fromLocal8Bit(::dlerror()));
            return 1;
        }
        return entry(argc, argv);
    }
    Print_Error_Line(u"Cannot load the window: no "_s + places.constFirst());
    return 1;
}
