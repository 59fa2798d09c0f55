#include "File_Replace.h"

#include "File_Io.h"
#include "File_Name.h"
#include "System_Reason.h"
#include "Unique_Fd.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <limits>
#include <thread>

namespace workspace {

namespace {

constexpr qint64 No_Limit = std::numeric_limits<qint64>::max();

// The largest file this process may write (RLIMIT_FSIZE). Going past it would
// raise SIGXFSZ, which ends the program, so writes stop short of it instead.
qint64 fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(No_Limit))
        return No_Limit;
    return qint64(limit.rlim_cur);
}

// Writes the content at the file's offset; errno of the first failure, or 0.
int writeContent(int fd, const Byte_Source &content, qint64 limit)
{
    qint64 written = 0;
    int error = 0;
    const bool done = content([&](QByteArrayView piece) {
        if (piece.size() > limit - written) {
            error = EFBIG;
            return false;
        }
        error = writeAll(fd, piece);
        written += piece.size();
        return error == 0;
    });
    if (error == 0 && !done)
        error = EIO;
    return error;
}

int writeAt(int fd, QByteArrayView bytes, qint64 offset)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), size_t(bytes.size()), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        bytes = bytes.sliced(n);
        offset += n;
    }
    return 0;
}

// Writes the bytes of the content that lie from `from` to `to` at their own
// offsets, and stops the content there; errno, or 0.
int writeRange(int fd, const Byte_Source &content, qint64 from, qint64 to)
{
    qint64 at = 0;
    int error = 0;
    content([&](QByteArrayView piece) {
        const qint64 start = qMax(at, from);
        const qint64 end = qMin(at + piece.size(), to);
        if (start < end)
            error = writeAt(fd, piece.sliced(start - at, end - start), start);
        at += piece.size();
        return error == 0 && at < to;
    });
    return error == 0 && at < to ? EIO : error;
}

// The content's length, or -1 when the content fails to give itself whole
// (a source read from a file can): nothing may be written over then.
qint64 contentSize(const Byte_Source &content)
{
    qint64 size = 0;
    const bool whole = content([&size](QByteArrayView piece) {
        size += piece.size();
        return true;
    });
    return whole ? size : -1;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.first(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.sliced(path.lastIndexOf('/') + 1);
}

// The file a path names once the symbolic links at its end are followed, as
// open() would follow them; errno, or 0. A missing file is no error: it is
// the new file to make. The folders on the way are the kernel's to resolve.
//
// A link followed here, in user space, never meets the kernel's
// protected_symlinks rule, so the rule is kept here: in a sticky folder that
// everyone may write (/tmp), a link is followed only when it is ours or the
// folder owner's; else anyone could plant one there and send our write to a
// file of their choosing.
//
// A link of the kernel's own under /proc (/dev/stdout is one, through
// /proc/self/fd/1) names an open file, not a path: its text ("pipe:[…]", or a
// file the shell opened for appending) must not be followed. `stream` is set
// and `path` left at the link, to be written as a stream.
int resolveLinks(QByteArray &path, bool &stream)
{
    stream = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link = {};
        if (::lstat(path.constData(), &link) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(link.st_mode))
            return 0;
        const QByteArray folder = folderOf(path);
        char real[PATH_MAX];
        if (::realpath(folder.constData(), real) && std::strncmp(real, "/proc/", 6) == 0) {
            stream = true;
            return 0;
        }
        struct stat dir = {};
        if (::stat(folder.constData(), &dir) != 0)
            return errno;
        constexpr mode_t Shared = S_ISVTX | S_IWOTH;
        if ((dir.st_mode & Shared) == Shared && link.st_uid != ::geteuid()
            && link.st_uid != dir.st_uid)
            return EACCES;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        if (n >= target.size())
            return ENAMETOOLONG;
        target.truncate(n);
        path = target.startsWith('/') ? target : folder + '/' + target;
    }
    return ELOOP;
}

// A name in folder for the new file, hidden and unlikely to be taken. The
// target's name is cut so the whole stays within the longest name allowed.
QByteArray tempName(const QByteArray &folder, const QByteArray &base)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = folder + "/." + base.first(qMin<qsizetype>(base.size(), 200)) + '.';
    for (int i = 0; i < 6; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))];
    return name;
}

// The new file that takes the content; errno, or 0. Unnamed where the
// filesystem allows, so a crash while writing leaves nothing behind; `name`
// stays empty then.
int makeTemp(const QByteArray &folder, const QByteArray &base, mode_t mode, Unique_Fd &fd,
             QByteArray &name)
{
    name.clear();
    // An unnamed file gets its name through /proc/self/fd, which a chroot or
    // a container may not have mounted.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (canName) {
        fd = Unique_Fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd.isOpen())
            return 0;
        // Filesystems without unnamed files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    for (int tries = 0; tries < 100; ++tries) {
        name = tempName(folder, base);
        fd = Unique_Fd(
            ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.isOpen())
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    name.clear();
    return EEXIST;
}

// Gives the written file a name (if it has none) and renames it over the
// target; errno, or 0. `name` holds the name it was given, for the clean-up.
int publish(int fd, const QByteArray &folder, const QByteArray &base, const QByteArray &target,
            QByteArray &name)
{
    if (name.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int tries = 0;; ++tries) {
            const QByteArray candidate = tempName(folder, base);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(),
                         AT_SYMLINK_FOLLOW)
                == 0) {
                name = candidate;
                break;
            }
            if (errno != EEXIST || tries == 100)
                return errno;
        }
    }
    return ::rename(name.constData(), target.constData()) == 0 ? 0 : errno;
}

// A renamed name is on the disk only once its folder is: without this a
// crash soon after the save can bring the old file back (ext4, XFS). A folder
// we may not read cannot be opened to be synced, nor can some file systems
// sync one (EINVAL); the new file stands all the same.
int syncFolder(const QByteArray &folder)
{
    const Unique_Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        return 0;
    return ::fsync(dir.get()) == 0 || errno == EINVAL ? 0 : errno;
}

// Gives the new file the owner and group of the old one; errno, or 0.
int takeOwner(int fd, const struct stat &old)
{
    struct stat made = {};
    if (::fstat(fd, &made) != 0)
        return errno;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return errno;
    return 0;
}

// The kernel's protected_regular rule, kept for every write of ours: a file
// of another user in a folder others may write may have been put there for
// us to write into, and what we wrote would be theirs to read and change.
// The folder's owner's own files are theirs to keep wherever they like (root
// saving a user's file in the user's home, also one the user's group may
// write); writing into such a folder gives the owner our bytes anyway.
bool plantedFile(const struct stat &file, const struct stat &folder)
{
    return file.st_uid != ::geteuid() && file.st_uid != folder.st_uid
           && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Far longer than a save takes; short enough that a lock held for ever ends
// in a clear error, not a hang.
constexpr auto Lock_Wait = std::chrono::seconds(5);

// The lock every in-place save of ours takes on its target, so that two at
// once write one after the other; empty, or the reason. Other programs that
// take no lock are not held off by it.
QString lockForRewrite(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + Lock_Wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An NFS mount without its lock service: written unlocked.
        if (errno == ENOLCK)
            return {};
        if (errno != EWOULDBLOCK && errno != EINTR)
            return systemReason(errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return lockedByAnotherProgram();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// File systems that write over a file's blocks where they lie, so that
// overwriting bytes the file has needs no room. Copy-on-write ones (and those
// of other machines, which may be) need room for every write.
bool overwritesInPlace(int fd)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT2_SUPER_MAGIC: // also ext3 and ext4
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Where the file system cannot reserve room (ext2 has no fallocate), the
// part of the new content past the old end is written first, at its place:
// its blocks are then taken, and on a full disk the file is cut back to its
// old length, its old bytes untouched. Overwriting the rest then needs no
// room, unless the file has holes (fewer blocks than its length) or the file
// system copies what is written over: refused there.
QString claimRoomByWriting(int fd, const Byte_Source &content, const struct stat &old, qint64 size)
{
    if (!overwritesInPlace(fd) || qint64(old.st_blocks) * 512 < qint64(old.st_size))
        return cannotReserveRoom();
    if (size <= old.st_size)
        return {};
    int error = writeRange(fd, content, old.st_size, size);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, old.st_size);
        return systemReason(error);
    }
    return {};
}

// Puts the content over the file's old bytes, the room for it taken first,
// so that a full disk, a quota or a file-size limit fails before a byte
// changes; the file is cut to the new length only after.
QString writeOver(int fd, const Byte_Source &content, const struct stat &old)
{
    const qint64 size = contentSize(content);
    if (size < 0)
        return systemReason(EIO);
    if (size > fileSizeLimit())
        return systemReason(EFBIG);
    qint64 rest = size;
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            return systemReason(errno);
        if (const QString reason = claimRoomByWriting(fd, content, old, size); !reason.isEmpty())
            return reason;
        rest = qMin<qint64>(size, old.st_size);
    }
    int error = writeRange(fd, content, 0, rest);
    if (error == 0 && size < old.st_size && ::ftruncate(fd, size) != 0)
        error = errno;
    return error == 0 ? QString() : systemReason(error);
}

// For a target whose folder takes no new file, or another user's file in a
// folder only its owner may write: rewritten over its old bytes, under the
// lock. The checks are made on the open file, whatever took its name since.
QString rewriteInPlace(const QByteArray &folder, const QByteArray &base, const Byte_Source &content)
{
    const Unique_Fd dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        return systemReason(errno);
    // Non-blocking: a FIFO put in the file's place would wait for a reader
    // (with none, the open fails with ENXIO).
    Unique_Fd file(::openat(dir.get(), base.constData(),
                            O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENXIO ? notARegularFile() : systemReason(errno);
    struct stat st = {};
    struct stat where = {};
    if (::fstat(file.get(), &st) != 0 || ::fstat(dir.get(), &where) != 0)
        return systemReason(errno);
    if (!S_ISREG(st.st_mode))
        return notARegularFile();
    if (plantedFile(st, where))
        return ownedByAnotherUser();
    if (st.st_nlink > 1)
        return hasOtherHardLinks();
    if (const QString reason = lockForRewrite(file.get()); !reason.isEmpty())
        return reason;
    // The length another save may have left while we waited.
    if (::fstat(file.get(), &st) != 0)
        return systemReason(errno);
    QString reason = writeOver(file.get(), content, st);
    if (reason.isEmpty() && ::fsync(file.get()) != 0)
        reason = systemReason(errno);
    if (reason.isEmpty()) {
        if (const int error = file.close())
            reason = systemReason(error);
    }
    return reason;
}

// A device is written as it is; an open file named by a kernel link is
// written at its end (`append`), as the shell's `>>` or a pipe would take it.
// Non-blocking, so one that would wait for a reader (a terminal, a
// pseudo-terminal) fails instead of hanging the program.
QString writeDevice(const QByteArray &target, const Byte_Source &content, bool append = false)
{
    Unique_Fd file(
        ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0)));
    if (!file.isOpen())
        return systemReason(errno);
    int error = writeContent(file.get(), content, No_Limit);
    if (error == 0)
        error = file.close();
    return error == 0 ? QString() : systemReason(error);
}

} // namespace

QString replaceFile(const QString &path, const Byte_Source &content, Device_Target devices)
{
    const std::optional<QByteArray> bytes = nameToBytes(path);
    if (!bytes)
        return notAFileName();
    QByteArray target = *bytes;
    bool stream = false;
    if (const int error = resolveLinks(target, stream))
        return systemReason(error);
    if (stream)
        return devices == Device_Target::Write_In_Place ? writeDevice(target, content, true)
                                                        : notARegularFile();
    const QByteArray folder = folderOf(target);
    const QByteArray base = nameOf(target);
    struct stat st = {};
    const bool exists = ::lstat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return systemReason(errno);
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return systemReason(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            if (devices == Device_Target::Write_In_Place
                && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
                return writeDevice(target, content);
            return notARegularFile();
        }
        struct stat where = {};
        if (::stat(folder.constData(), &where) != 0)
            return systemReason(errno);
        if (plantedFile(st, where))
            return ownedByAnotherUser();
        // A file that may not be written is not replaced either.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return systemReason(errno);
    }

    Unique_Fd file;
    QByteArray name;
    // While it is written the new file is ours alone; it takes the old one's
    // owner and group first, its mode once written. A new target is made as
    // open() would make it.
    int error = makeTemp(folder, base, exists ? 0600 : 0666, file, name);
    if (exists && (error == EACCES || error == EPERM))
        return rewriteInPlace(folder, base, content);
    if (error != 0)
        return systemReason(error);
    if (exists) {
        error = takeOwner(file.get(), st);
        // Someone else's file, or a group we are not in: only the old file
        // itself keeps them, so it is rewritten in place.
        if (error == EPERM) {
            if (!name.isEmpty())
                ::unlink(name.constData());
            return rewriteInPlace(folder, base, content);
        }
    }
    if (error == 0)
        error = writeContent(file.get(), content, fileSizeLimit());
    // A new owner clears the set-user-ID and set-group-ID bits, and so does a
    // write by a user without CAP_FSETID: the mode comes last.
    if (error == 0 && exists && ::fchmod(file.get(), st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0)
        error = publish(file.get(), folder, base, target, name);
    if (error != 0) {
        if (!name.isEmpty())
            ::unlink(name.constData());
        return systemReason(error);
    }
    // Nothing to undo here: the new file is already the target.
    if (const int synced = syncFolder(folder))
        return systemReason(synced);
    return {};
}

} // namespace workspace
