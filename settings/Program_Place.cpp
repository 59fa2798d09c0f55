#include "Program_Place.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QStringList Window_Module_Places(const QString &programDir)
{
    return {programDir + QStringLiteral(VERLINTA_WINDOW_MODULE),
            programDir + u"verlinta-window.so"_s};
}

bool Installed_Copy(const QString &programDir)
{
    return QFileInfo(Window_Module_Places(programDir).constFirst()).isFile();
}
