#include "Instance_Guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError(const QString &what, const QString &path)
{
    return what % u" \""_s % path % u"\": "_s % QString::fromLocal8Bit(std::strerror(errno));
}

// A folder no other user can enter or plant files in: ours, not a link, and
// closed to group and others. Only there is the lock file's name safe to use.
bool Is_Private_Folder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString Instance_Guard::lockPathFor(const QByteArray &runtimeDir)
{
    // A relative runtime folder is invalid by the XDG rules; one that is not
    // ours (root started with a user's environment) would let our lock file
    // lock that user out of the program.
    if (runtimeDir.startsWith('/') && Is_Private_Folder(runtimeDir))
        return QFile::decodeName(runtimeDir) % u"/Verlinta.lock"_s;
    // Otherwise a private folder of our own in the temp folder, named by the
    // user id; if someone else made it first, the guard fails on it.
    const QString folder = QDir::tempPath() % u"/verlinta-"_s % QString::number(::geteuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder % u"/Verlinta.lock"_s;
}

QString Instance_Guard::defaultLockPath()
{
    return lockPathFor(qgetenv("XDG_RUNTIME_DIR"));
}

Instance_Guard::Instance_Guard(const QString &lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    const QString folder = QFileInfo(lockPath).absolutePath();
    if (!Is_Private_Folder(QFile::encodeName(folder))) {
        m_error = u"Lock file \""_s % lockPath % u"\" is not in a private folder of this user"_s;
        return;
    }
    // O_NOFOLLOW: in a shared temp folder a planted symlink must not make us
    // create or lock some other file. O_CLOEXEC: a page viewer started from the
    // program must not inherit the lock and keep the guard alive after we end.
    m_fd = ::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = systemError(u"Cannot open lock file"_s, lockPath);
        return;
    }

    // A file planted by someone else in a shared folder is not ours to trust.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = systemError(u"Cannot examine lock file"_s, lockPath);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        m_error = u"Lock file \""_s % lockPath % u"\" is not a regular file of this user"_s;
        return;
    }

    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_state = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        m_state = State::Already_Running;
    } else {
        m_error = systemError(u"Cannot lock"_s, lockPath);
    }
}

Instance_Guard::~Instance_Guard()
{
    // The file stays: removing it would race with a copy that has just opened it
    // and let two copies lock two different files.
    if (m_fd >= 0)
        ::close(m_fd);
}
