/*
 * Tries the possible module places in order: the first that is a regular file is loaded, its entry
 * function looked up by name and called with the program's own arguments. Places without a file
 * are passed over, but one that is found and fails to load ends the search with status 1.
 */
#include "Window_Loader.h"

#include "Cli_Main.h"
#include "File_Name.h"
#include "Path_Status.h"
#include "Program_Place.h"
#include "Setup_Values.h"

#include <QStringList>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

using workspace::isRegularFile;
using workspace::nameFromBytes;
using workspace::nameToBytes;

using settings::Program_Dir;
using settings::windowModulePlaces;

namespace app {

int openWindow(int argc, char **argv)
{
    const QStringList places = windowModulePlaces(Program_Dir());
    for (const QString &place : places) {
        const std::optional<QByteArray> name = nameToBytes(place);
        if (!name || !isRegularFile(place))
            continue;
        // Never unloaded: Qt's statics in it live until the program ends.
        void *module = ::dlopen(name->constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            printErrorLine(u"Cannot load the window: "_s + nameFromBytes(::dlerror()));
            return 1;
        }
        using Entry = int (*)(int, char **);
        // The name must match the extern "C" function in Window_Module.cpp, and Entry its
        // signature: the cast checks neither.
        const auto entry = reinterpret_cast<Entry>(::dlsym(module, "verlintaWindowMain"));
        if (!entry) {
            printErrorLine(u"Cannot load the window: "_s + nameFromBytes(::dlerror()));
            return 1;
        }
        return entry(argc, argv);
    }
    printErrorLine(u"Cannot load the window: no "_s + places.constFirst());
    return 1;
}

} // namespace app
