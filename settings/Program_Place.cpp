/*
 * Builds the window module's candidate paths and tells an installed copy by the first.
 */
#include "Program_Place.h"

#include "Path_Status.h"

using namespace Qt::StringLiterals;

using workspace::isRegularFile;

namespace settings {

QStringList windowModulePlaces(const QString &programDir)
{
    // installedCopy tests only the first entry, so the order must stay.
    return {programDir + QStringLiteral(VERLINTA_WINDOW_MODULE),
            programDir + u"verlinta-window.so"_s};
}

bool installedCopy(const QString &programDir)
{
    return isRegularFile(windowModulePlaces(programDir).constFirst());
}

} // namespace settings
