#include "Instance_Guard.h"

#include "File_Name.h"
#include "Path_Status.h"
#include "Private_Folder.h"
#include "System_Reason.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::folderOfPath;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::systemReason;
using workspace::Unique_Fd;

namespace app {

namespace {

QString systemError(const QString &what, const QString &path)
{
    return what % u" \""_s % path % u"\": "_s % systemReason(errno);
}

// A folder of ours that no one else may write: what is made in it stays ours.
// Followed if a link (a cache folder moved to another disk by its owner).
bool isOwnFolder(const QByteArray &path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 022) == 0;
}

// <cache>/Verlinta, made private, where the cache folder is ours alone to
// write; made if missing, in a folder of ours (a fresh home has no ~/.cache).
QByteArray privateFolderIn(const QByteArray &cache)
{
    if (!cache.startsWith('/'))
        return {};
    struct stat st = {};
    if (::stat(cache.constData(), &st) != 0) {
        const qsizetype slash = cache.lastIndexOf('/');
        const QByteArray parent = slash > 0 ? cache.first(slash) : QByteArray("/");
        if (errno != ENOENT || !isOwnFolder(parent)
            || (::mkdir(cache.constData(), 0700) != 0 && errno != EEXIST))
            return {};
    }
    if (!isOwnFolder(cache))
        return {};
    const QByteArray folder = cache + "/Verlinta";
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Ours but open to others (made under a loose umask): close it.
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(folder.constData(), 0700);
    return isPrivateFolder(folder) ? folder : QByteArray();
}

} // namespace

QString Instance_Guard::lockPathFor(const QByteArray &runtimeDir, const QByteArrayList &cacheDirs)
{
    // A relative runtime folder is invalid by the XDG rules; one that is not
    // ours (root started with a user's environment) would let our lock file
    // lock that user out of the program.
    if (runtimeDir.startsWith('/') && isPrivateFolder(runtimeDir))
        return nameFromBytes(runtimeDir) % u"/Verlinta.lock"_s;
    // Never a name in a shared folder such as /tmp: another user could make
    // it first and lock us out. Only we can make folders in our cache folder.
    for (const QByteArray &cache : cacheDirs) {
        const QByteArray folder = privateFolderIn(cache);
        if (!folder.isEmpty())
            return nameFromBytes(folder) % u"/Verlinta.lock"_s;
    }
    return QString();
}

QString Instance_Guard::defaultLockPath()
{
    QByteArrayList caches;
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    if (cacheHome.startsWith('/'))
        caches << cacheHome;
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        caches << home + "/.cache";
    return lockPathFor(qgetenv("XDG_RUNTIME_DIR"), caches);
}

Instance_Guard::Instance_Guard(const QString &lockPath)
{
    if (lockPath.isEmpty()) {
        state_ = State::Unguarded;
        error_ = u"No private folder of this user for the lock file (XDG_RUNTIME_DIR, "
                 u"XDG_CACHE_HOME and HOME give none)"_s;
        return;
    }
    const QByteArray name = nameToBytes(lockPath).value_or(QByteArray());
    const std::optional<QByteArray> folder = nameToBytes(folderOfPath(absolutePath(lockPath)));
    if (name.isEmpty() || !folder || !isPrivateFolder(*folder)) {
        error_ = u"Lock file \""_s % lockPath % u"\" is not in a private folder of this user"_s;
        return;
    }
    // O_NOFOLLOW: in a shared temp folder a planted symlink must not make us
    // create or lock some other file. O_CLOEXEC: a page viewer started from the
    // program must not inherit the lock and keep the guard alive after we end.
    fd_ = Unique_Fd(::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.isOpen()) {
        error_ = systemError(u"Cannot open lock file"_s, lockPath);
        return;
    }

    // A file planted by someone else in a shared folder is not ours to trust.
    struct stat st = {};
    if (::fstat(fd_.get(), &st) != 0) {
        error_ = systemError(u"Cannot examine lock file"_s, lockPath);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error_ = u"Lock file \""_s % lockPath % u"\" is not a regular file of this user"_s;
        return;
    }

    int rc;
    do {
        rc = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::Already_Running;
    } else {
        error_ = systemError(u"Cannot lock"_s, lockPath);
    }
}

} // namespace app
