// Loaded into the program with LD_PRELOAD by tst_cli, to see the order in
// which a save writes, syncs and names its files. Each call appends one line
// to the file $VERLINTA_SAVE_TRACE names:
//   call <TAB> errno or 0 <TAB> device:inode <TAB> path [<TAB> new path]
// The device and inode tell the new file from the old one of the same name;
// an unnamed file's path is only "#inode (deleted)".
//
// With $VERLINTA_SAVE_KILL set to "BYTES CALLS" the process kills itself
// (SIGKILL) at the start of the CALLS-th call of those below (counted from
// 0) it makes once BYTES bytes have gone to regular files: "0 0" before the
// first write, "BYTES 0" before the write after the first BYTES, and with
// all bytes of the save, 0, 1, 2 ... the sync, the rename and what follows.
// A stop point fixed in advance, where watching the file from outside would
// come too late (and cannot see the offset of pwrite at all).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The function of that name this library stands in front of; `ours` only
// gives its type.
template <class Function>
Function *next(Function *ours, const char *name)
{
    static_cast<void>(ours);
    return reinterpret_cast<Function *>(::dlsym(RTLD_NEXT, name));
}

// One write per line to a file opened for appending, so that lines of two
// threads never mix. Raw system calls: nothing here may come back to us.
void record(const char *format, ...)
{
    const char *log = std::getenv("VERLINTA_SAVE_TRACE");
    if (!log)
        return;
    char line[3 * PATH_MAX];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (n < 0)
        return;
    const size_t length = std::strlen(line);
    line[length] = '\n';
    const long fd =
        ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    ::syscall(SYS_write, fd, line, length + 1);
    ::syscall(SYS_close, fd);
}

struct Kill_Point
{
    bool armed = false;
    long long bytes = 0;
    long calls = 0;
};

Kill_Point readKillPoint()
{
    Kill_Point point;
    const char *value = std::getenv("VERLINTA_SAVE_KILL");
    point.armed = value && std::sscanf(value, "%lld %ld", &point.bytes, &point.calls) == 2;
    return point;
}

Kill_Point killPoint = readKillPoint();
long long written = 0;

// Called at the start of each call of ours.
void maybeKilled()
{
    if (!killPoint.armed || written < killPoint.bytes || killPoint.calls-- > 0)
        return;
    ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
}

struct Named
{
    char id[64] = "-";
    char path[PATH_MAX] = "?";
};

void identify(const struct stat &st, Named &named)
{
    std::snprintf(named.id, sizeof named.id, "%llu:%llu", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
}

// An open file or folder; false for anything else (pipes, terminals).
bool describe(int fd, Named &named)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;
    identify(st, named);
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(self, named.path, sizeof named.path - 1);
    named.path[n < 0 ? 0 : n] = '\0';
    return true;
}

// A name as a call given `dirfd` takes it, made whole for the log.
void resolve(int dirfd, const char *name, Named &named)
{
    if (name[0] == '/' || dirfd == AT_FDCWD || !describe(dirfd, named))
        std::snprintf(named.path, sizeof named.path, "%s", name);
    else
        std::snprintf(named.path + std::strlen(named.path),
                      sizeof named.path - std::strlen(named.path), "/%s", name);
}

// The file a name stands for before a call moves it.
Named before(int dirfd, const char *name, int flags)
{
    Named named;
    struct stat st = {};
    if (::fstatat(dirfd, name, &st, flags) == 0)
        identify(st, named);
    resolve(dirfd, name, named);
    return named;
}

int recordSync(const char *call, int fd, int rc)
{
    const int error = rc == 0 ? 0 : errno;
    Named named;
    if (describe(fd, named))
        record("%s\t%d\t%s\t%s", call, error, named.id, named.path);
    errno = error;
    return rc;
}

// A write's bytes count towards the kill point; a cut (ftruncate) gives none.
void recordWrite(const char *call, int fd, ssize_t rc, bool counted = true)
{
    const int error = rc < 0 ? errno : 0;
    Named named;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (counted && rc > 0)
            written += rc;
        if (describe(fd, named))
            record("%s\t%d\t%s\t%s", call, error, named.id, named.path);
    }
    errno = error;
}

int recordMove(const char *call, const Named &from, int newdirfd, const char *to, int rc)
{
    const int error = rc == 0 ? 0 : errno;
    Named target;
    resolve(newdirfd, to, target);
    record("%s\t%d\t%s\t%s\t%s", call, error, from.id, from.path, target.path);
    errno = error;
    return rc;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto real = next(fsync, "fsync");
    maybeKilled();
    return recordSync("fsync", fd, real(fd));
}

int fdatasync(int fd)
{
    static const auto real = next(fdatasync, "fdatasync");
    maybeKilled();
    return recordSync("fdatasync", fd, real(fd));
}

ssize_t write(int fd, const void *bytes, size_t size)
{
    static const auto real = next(write, "write");
    maybeKilled();
    const ssize_t rc = real(fd, bytes, size);
    recordWrite("write", fd, rc);
    return rc;
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t offset)
{
    static const auto real = next(pwrite, "pwrite");
    maybeKilled();
    const ssize_t rc = real(fd, bytes, size, offset);
    recordWrite("pwrite", fd, rc);
    return rc;
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off64_t offset)
{
    static const auto real = next(pwrite64, "pwrite64");
    maybeKilled();
    const ssize_t rc = real(fd, bytes, size, offset);
    recordWrite("pwrite64", fd, rc);
    return rc;
}

int ftruncate(int fd, off_t length) noexcept
{
    static const auto real = next(ftruncate, "ftruncate");
    maybeKilled();
    const int rc = real(fd, length);
    recordWrite("ftruncate", fd, rc, false);
    return rc;
}

int rename(const char *from, const char *to) noexcept
{
    static const auto real = next(rename, "rename");
    maybeKilled();
    const Named moved = before(AT_FDCWD, from, AT_SYMLINK_NOFOLLOW);
    return recordMove("rename", moved, AT_FDCWD, to, real(from, to));
}

int renameat(int fromdir, const char *from, int todir, const char *to) noexcept
{
    static const auto real = next(renameat, "renameat");
    maybeKilled();
    const Named moved = before(fromdir, from, AT_SYMLINK_NOFOLLOW);
    return recordMove("renameat", moved, todir, to, real(fromdir, from, todir, to));
}

int renameat2(int fromdir, const char *from, int todir, const char *to, unsigned flags) noexcept
{
    static const auto real = next(renameat2, "renameat2");
    maybeKilled();
    const Named moved = before(fromdir, from, AT_SYMLINK_NOFOLLOW);
    return recordMove("renameat2", moved, todir, to, real(fromdir, from, todir, to, flags));
}

int linkat(int fromdir, const char *from, int todir, const char *to, int flags) noexcept
{
    static const auto real = next(linkat, "linkat");
    maybeKilled();
    // AT_SYMLINK_FOLLOW: the file an unnamed one's /proc/self/fd link stands for.
    const int follow =
        (flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) | (flags & AT_EMPTY_PATH);
    const Named linked = before(fromdir, from, follow);
    return recordMove("linkat", linked, todir, to, real(fromdir, from, todir, to, flags));
}

} // extern "C"
