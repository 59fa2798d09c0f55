#include "Work_Text.h"

#include "Big_Buffer.h"
#include "Failure.h"
#include "File_Replace.h"
#include "Line_Scan.h"
#include "System_Reason.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void throwCannotOpen(const QString &path, const QString &reason)
{
    throw Failure(u"Cannot open file \"%1\". %2"_s.arg(path, reason));
}

[[noreturn]] void throwCannotCreate(const QString &path, const QString &reason)
{
    throw Failure(u"Cannot create file \"%1\". %2"_s.arg(path, reason));
}

// A file open for reading, seen through QIODevice for the decoder, that
// keeps the system's own error code of a failed read or seek.
class File_Reader final : public QIODevice
{
public:
    explicit File_Reader(int fd) : fd_(fd) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    ~File_Reader() override { ::close(fd_); }
    File_Reader(const File_Reader &) = delete;
    File_Reader &operator=(const File_Reader &) = delete;

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override
    {
        struct stat st = {};
        return ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
    }
    bool seek(qint64 pos) override
    {
        if (::lseek(fd_, pos, SEEK_SET) < 0) {
            error_ = errno;
            return false;
        }
        return QIODevice::seek(pos);
    }
    // errno of the first failure, or 0.
    [[nodiscard]] int error() const noexcept { return error_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, data, size_t(maxSize));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                error_ = errno;
                return -1;
            }
        }
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int fd_;
    int error_ = 0;
};

// Opens a file for reading, or throws "Cannot open file". Only a regular file
// is read: a FIFO or a socket waits for the other end, and a device may never
// end or block for ever (a terminal, /dev/ptmx). Files under /proc are
// regular, and are read.
int openRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0)
        throwCannotOpen(path, systemReason(errno));
    if (S_ISDIR(st.st_mode))
        throwCannotOpen(path, systemReason(EISDIR));
    if (!S_ISREG(st.st_mode))
        throwCannotOpen(path, notARegularFile());
    // Non-blocking, should something else take the file's place meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throwCannotOpen(path, systemReason(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throwCannotOpen(path, notARegularFile());
    }
    return fd;
}

// Reads what follows until the end, in blocks, refusing more than `limit`
// bytes: a file under /proc gives no size.
void appendRest(QIODevice &file, QByteArray &bytes, qsizetype limit)
{
    constexpr qsizetype Block = qsizetype(1) << 20;
    for (;;) {
        const qsizetype done = bytes.size();
        if (done > limit)
            throwTooLarge();
        bytes.resize(done + Block);
        const qint64 got = file.read(bytes.data() + done, Block);
        bytes.truncate(done + qMax<qint64>(got, 0));
        if (got <= 0)
            return;
    }
}

// All of a file's bytes, at most `limit`. It is read into one buffer of its
// size, advised for huge pages; should it have grown meanwhile, or give no
// size, the rest follows in blocks.
QByteArray readAllBytes(QIODevice &file, qsizetype limit)
{
    QByteArray bytes(file.size(), Qt::Uninitialized);
    big_buffer::adviseHugePages(bytes.constData(), bytes.size());
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 got = file.read(bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    if (done < file.size())
        return bytes;
    // Nearly always the end: a small read shows it without growing, and so
    // copying, the whole buffer.
    char probe[4096];
    const qint64 got = file.read(probe, sizeof probe);
    if (got <= 0)
        return bytes;
    bytes.append(probe, got);
    appendRest(file, bytes, limit);
    return bytes;
}

} // namespace

Work_Text::Work_Text(QString text, qsizetype capacity) : capacity_(capacity)
{
    setText(std::move(text));
}

QString Work_Text::takeText() noexcept
{
    return std::exchange(text_, QString());
}

void Work_Text::setText(QString text)
{
    if (text.size() > capacity_)
        throwTooLarge();
    text_ = std::move(text);
}

qsizetype Work_Text::Line_Count() const
{
    qsizetype count = 0;
    line_scan::forEachLine(text_, [&count](QStringView) { ++count; });
    return count;
}

QString Work_Text::Get_Line(qsizetype i) const
{
    if (i < 0)
        return {};
    qsizetype start = 0;
    for (qsizetype n = 0; n < i; ++n) {
        const qsizetype brk = line_scan::nextBreak(text_, start);
        if (brk < 0)
            return {};
        start = brk + 2;
    }
    const qsizetype brk = line_scan::nextBreak(text_, start);
    return brk < 0 ? text_.sliced(start) : text_.sliced(start, brk - start);
}

void Work_Text::Set_Line(qsizetype i, QStringView s)
{
    if (i < 0)
        return;
    qsizetype start = 0;
    for (qsizetype n = 0; n < i; ++n) {
        const qsizetype brk = line_scan::nextBreak(text_, start);
        if (brk < 0)
            return;
        start = brk + 2;
    }
    if (start >= text_.size())
        return; // i is Line_Count: there is no such line
    const qsizetype brk = line_scan::nextBreak(text_, start);
    const qsizetype end = brk < 0 ? text_.size() : brk + 2;
    const qsizetype newSize = text_.size() - (end - start) + s.size() + 2;
    if (newSize > capacity_)
        throwTooLarge();
    QString result;
    result.reserve(newSize);
    result.append(QStringView(text_).first(start)).append(s).append(u"\r\n");
    result.append(QStringView(text_).sliced(end));
    text_ = std::move(result);
}

void Work_Text::Clear()
{
    text_ = QString();
}

void Work_Text::Load_Text(const QString &path, const Code_Page &page)
{
    // Linux has no share modes; another program may write the file while it is
    // read, and what it had written by then is what we get.
    File_Reader file(openRegularFile(path));
    // More bytes than any text within the capacity has are refused before
    // reading.
    const qsizetype limit = mostBytesFor(capacity_);
    if (file.size() > limit)
        throwTooLarge();
    QString text;
    // The file is read in blocks rather than into one buffer of its size: the
    // blocks stay in the cache, and no pages of a fresh big buffer have to be
    // faulted in. Whatever that way does not take is read from the start in
    // one piece.
    if (auto streamed = decodeFileNormalised(file, page, capacity_)) {
        text = *std::move(streamed);
    } else {
        if (file.error() == 0 && !file.seek(0))
            throwCannotOpen(path, systemReason(file.error()));
        QByteArray bytes = file.error() == 0 ? readAllBytes(file, limit) : QByteArray();
        if (file.error() != 0)
            throwCannotOpen(path, systemReason(file.error()));
        text = decodeText(std::move(bytes), page, capacity_);
    }
    if (text.size() > capacity_)
        throwTooLarge();
    text_ = std::move(text);
}

void Work_Text::Save_Text(const QString &path, const Code_Page &page) const
{
    // Every failure, also one after the file was made (disk full, I/O error),
    // is reported as "Cannot create file": the write did not happen as asked.
    // A device (/dev/null) is written as it is: a new file renamed over it
    // would replace the device itself.
    const QString reason = replaceFile(
        path, [&](const Byte_Sink &sink) { return encodeBlocks(text_, page, sink); },
        Device_Target::Write_In_Place);
    if (!reason.isEmpty())
        throwCannotCreate(path, reason);
}
