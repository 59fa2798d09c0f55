#include "Program_Place.h"

#include "Path_Status.h"

using namespace Qt::StringLiterals;

using workspace::isRegularFile;

QStringList Window_Module_Places(const QString &programDir)
{
    return {programDir + QStringLiteral(VERLINTA_WINDOW_MODULE),
            programDir + u"verlinta-window.so"_s};
}

bool Installed_Copy(const QString &programDir)
{
    return isRegularFile(Window_Module_Places(programDir).constFirst());
}
