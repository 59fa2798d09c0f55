/*
 * Opens regular files, reads them through a Qt device and writes bytes to a descriptor. Failures
 * to open are reported as errno values or as two codes of the program's own, which openFailure
 * turns into the text to show.
 */
#include "File_Io.h"

#include "File_Name.h"
#include "System_Reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace workspace {

Unique_Fd openRegularFile(const QString &path, int &error)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    if (!name) {
        error = Not_A_File_Name;
        return {};
    }
    struct stat st = {};
    // Tested before opening, because opening a pipe or a device can itself block or have effects.
    if (::stat(name->constData(), &st) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : Not_A_Regular_File;
        return {};
    }
    // Non-blocking, should something else take the file's place meanwhile.
    Unique_Fd fd(::open(name->constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) {
        error = errno;
        return {};
    }
    // The path may lead to another file by now, so what was really opened is tested again.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Not_A_Regular_File;
        return {};
    }
    return fd;
}

QString openFailure(int error)
{
    if (error == Not_A_File_Name)
        return notAFileName();
    return error == Not_A_Regular_File ? notARegularFile() : systemReason(error);
}

File_Reader::File_Reader(Unique_Fd fd) : fd_(std::move(fd))
{
    // Unbuffered, as a buffer would read ahead and move the descriptor's offset, which bytesLeft()
    // relies on, past the device's position.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 File_Reader::size() const
{
    struct stat st = {};
    return ::fstat(fd_.get(), &st) == 0 ? qint64(st.st_size) : 0;
}

qint64 File_Reader::bytesLeft() const
{
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    return qMax<qint64>(size() - qMax<qint64>(at, 0), 0);
}

bool File_Reader::seek(qint64 pos)
{
    if (::lseek(fd_.get(), pos, SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 File_Reader::readData(char *data, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(fd_.get(), data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

// Fewer bytes than max means the end was reached. A failure gives -1 even if earlier reads brought
// bytes.
qint64 readBlock(QIODevice &file, char *into, qint64 max)
{
    qint64 done = 0;
    while (done < max) {
        const qint64 got = file.read(into + done, max - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// False means only that the limit was passed: a failed first read leaves bytes empty and still
// returns true. A file that reports size 0 goes straight to the probe, then on in 1 MiB steps.
bool readAllBytes(File_Reader &file, QByteArray &bytes, qsizetype limit)
{
    bytes.clear();
    const qint64 size = file.bytesLeft();
    if (size > limit)
        return false;
    bytes = QByteArray(size, Qt::Uninitialized);
    const qint64 got = readBlock(file, bytes.data(), size);
    bytes.truncate(qMax<qint64>(got, 0));
    if (got < size)
        return true;
    // Nearly always the end: a small read shows it without growing, and so
    // copying, the whole buffer.
    char probe[4096];
    qint64 more = file.read(probe, sizeof probe);
    if (more <= 0)
        return true;
    bytes.append(probe, more);
    constexpr qsizetype Block = qsizetype(1) << 20;
    do {
        const qsizetype done = bytes.size();
        // Tested before growing, so the buffer exceeds the limit by one block at most.
        if (done > limit)
            return false;
        bytes.resize(done + Block);
        more = file.read(bytes.data() + done, Block);
        bytes.truncate(done + qMax<qint64>(more, 0));
    } while (more > 0);
    return bytes.size() <= limit;
}

// Returns 0 or an errno value. A write may take only part of the bytes, so the loop goes on with
// the rest.
int writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this, a write that takes nothing would repeat forever.
        if (n == 0)
            return EIO;
        p += n;
        left -= n;
    }
    return 0;
}

} // namespace workspace
