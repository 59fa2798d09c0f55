#include "File_Replace.h"

#include "File_Io.h"
#include "File_Name.h"
#include "System_Reason.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace {

// A file descriptor that is closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }
    // Closes now; the error close gives (some filesystems report late write
    // errors there), or 0.
    int close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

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

qint64 contentSize(const Byte_Source &content)
{
    qint64 size = 0;
    content([&size](QByteArrayView piece) {
        size += piece.size();
        return true;
    });
    return size;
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
int makeTemp(const QByteArray &folder, const QByteArray &base, mode_t mode, int &fd,
             QByteArray &name)
{
    name.clear();
    // An unnamed file gets its name through /proc/self/fd, which a chroot or
    // a container may not have mounted.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (canName) {
        fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0)
            return 0;
        // Filesystems without unnamed files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    for (int tries = 0; tries < 100; ++tries) {
        name = tempName(folder, base);
        fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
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

// Room for size bytes from the start, reserved without changing the file, so
// that a full disk, a quota or a size limit shows before the old content is
// touched. Where the filesystem cannot reserve, the writing goes ahead.
int reserve(int fd, qint64 size)
{
    if (size > fileSizeLimit())
        return EFBIG;
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// Gives the new file the owner, group and mode of the old one; errno, or 0.
// The owner first: changing it clears the set-user-ID and set-group-ID bits.
int takeOwnerAndMode(int fd, const struct stat &old)
{
    struct stat made = {};
    if (::fstat(fd, &made) != 0)
        return errno;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return errno;
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// For a target whose folder takes no new file: written over from the start,
// and cut to the new length only after.
QString rewriteInPlace(const QByteArray &target, const Byte_Source &content)
{
    Fd file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.isOpen())
        return systemReason(errno);
    struct stat st = {};
    if (::fstat(file.get(), &st) != 0)
        return systemReason(errno);
    if (!S_ISREG(st.st_mode))
        return notARegularFile();
    const qint64 size = contentSize(content);
    int error = reserve(file.get(), size);
    if (error == 0)
        error = writeContent(file.get(), content, No_Limit);
    if (error == 0 && size < st.st_size && ::ftruncate(file.get(), size) != 0)
        error = errno;
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0)
        error = file.close();
    return error == 0 ? QString() : systemReason(error);
}

// A device is written as it is; an open file named by a kernel link is
// written at its end (`append`), as the shell's `>>` or a pipe would take it.
// Non-blocking, so one that would wait for a reader (a terminal, a
// pseudo-terminal) fails instead of hanging the program.
QString writeDevice(const QByteArray &target, const Byte_Source &content, bool append = false)
{
    Fd file(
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
        // A file that may not be written is not replaced either.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return systemReason(errno);
    }

    const QByteArray folder = folderOf(target);
    const QByteArray base = nameOf(target);
    int fd = -1;
    QByteArray name;
    // While it is written the new file is ours alone; it takes the old one's
    // owner, group and mode before it takes its place. A new target is made
    // as open() would make it.
    int error = makeTemp(folder, base, exists ? 0600 : 0666, fd, name);
    if (exists && (error == EACCES || error == EPERM))
        return rewriteInPlace(target, content);
    if (error != 0)
        return systemReason(error);
    Fd file(fd);
    if (exists) {
        error = takeOwnerAndMode(file.get(), st);
        // Someone else's file, or a group we are not in: only the old file
        // itself keeps them, so it is rewritten in place.
        if (error == EPERM) {
            if (!name.isEmpty())
                ::unlink(name.constData());
            return rewriteInPlace(target, content);
        }
    }
    if (error == 0)
        error = writeContent(file.get(), content, fileSizeLimit());
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0)
        error = publish(file.get(), folder, base, target, name);
    if (error != 0) {
        if (!name.isEmpty())
            ::unlink(name.constData());
        return systemReason(error);
    }
    return {};
}
