#include "File_Choice.h"

#include "File_Name.h"
#include "Path_Status.h"

#include <QDir>

using workspace::isFolder;
using workspace::isRegularFile;
using workspace::qtKeepsName;

namespace ui {

QString directoryPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return path.left(1);
    return path.left(slash);
}

QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

Open_File_Start planOpenFile(const QString &currentPath)
{
    Open_File_Start start;
    const QString dir = directoryPart(currentPath);
    // An empty directory part counts as missing, like a folder that is gone.
    const bool dirExists = !dir.isEmpty() && isFolder(dir);
    if (dirExists && isRegularFile(currentPath))
        start.current = currentPath;
    // Qt's dialog would show, and offer, another name's folder or file for a
    // name that is not UTF-8 (it lists no such file): such a folder is not
    // shown, such a file not preselected; a cancel still gives it back.
    start.folder = dirExists && qtKeepsName(dir) ? dir : QDir::homePath();
    if (!start.current.isEmpty() && qtKeepsName(start.current))
        start.fileName = fileNamePart(start.current);
    return start;
}

} // namespace ui
