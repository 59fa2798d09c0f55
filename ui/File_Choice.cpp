#include "File_Choice.h"

#include <QDir>
#include <QFileInfo>

QString Directory_Part(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return path.left(1);
    return path.left(slash);
}

QString File_Name_Part(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

Open_File_Start Plan_Open_File(const QString &currentPath)
{
    Open_File_Start start;
    const QString dir = Directory_Part(currentPath);
    // An empty directory part counts as missing, like a folder that is gone.
    const bool dirExists = !dir.isEmpty() && QFileInfo(dir).isDir();
    if (dirExists && QFileInfo(currentPath).isFile())
        start.current = currentPath;
    start.folder = dirExists ? dir : QDir::homePath();
    if (!start.current.isEmpty())
        start.fileName = File_Name_Part(start.current);
    return start;
}
