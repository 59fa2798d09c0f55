/*
 * Asks the system about paths by their byte names: the three tests go through statOf, and
 * makeFolders ends with one of them. The other functions build path strings.
 */
#include "Path_Status.h"

#include "File_Name.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace workspace {

namespace {

bool statOf(const QString &path, struct stat &st)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    // A path without a byte form counts as not there, and so does one stat fails on for whatever
    // reason.
    return name && ::stat(name->constData(), &st) == 0;
}

} // namespace

bool pathExists(const QString &path)
{
    struct stat st = {};
    return statOf(path, st);
}

bool isFolder(const QString &path)
{
    struct stat st = {};
    return statOf(path, st) && S_ISDIR(st.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat st = {};
    return statOf(path, st) && S_ISREG(st.st_mode);
}

QString workingFolder()
{
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? nameFromBytes(here) : QString();
}

QString absolutePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString whole = path;
    if (!path.startsWith(u'/')) {
        const QString here = workingFolder();
        // Without a working folder, "." becomes empty and other relative paths stay relative.
        if (path == u".")
            whole = here;
        else if (!here.isEmpty())
            whole = here + (here.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
    }
    // QDir::cleanPath works on the QString alone, so it keeps every escaped byte.
    QString clean = QDir::cleanPath(whole);
    // cleanPath drops a trailing slash: "/a/b/../" comes back as "/a" and gets its '/' again.
    if (whole.endsWith(u'/') && !clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

QString folderOfPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.first(slash);
}

bool makeFolders(const QString &path)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    if (!name || name->isEmpty())
        return false;
    // The search starts at 1 to skip the root's slash: "/a/b" makes "/a", then the whole. mkdir
    // also fails for a folder already there, so only isFolder decides.
    for (qsizetype slash = name->indexOf('/', 1); slash >= 0; slash = name->indexOf('/', slash + 1))
        ::mkdir(name->first(slash).constData(), 0777);
    ::mkdir(name->constData(), 0777);
    return isFolder(path);
}

} // namespace workspace
