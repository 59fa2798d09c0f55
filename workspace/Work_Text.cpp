#include "Work_Text.h"

#include "Failure.h"
#include "File_Replace.h"
#include "Line_Scan.h"
#include "System_Reason.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace line_scan {

void throwTooLarge()
{
    throw Failure(u"Text exceeds memo capacity"_s);
}

namespace {

// The mapping glibc made for the block that holds data .. data + bytes, when
// the block has one of its own: such a block starts its first page with the
// chunk header (no padding before it, the size with the "mmapped" bit), and
// the data lies a header or two past it. Empty otherwise (a block of the heap).
struct Mapping
{
    std::uintptr_t begin = 0;
    std::size_t length = 0;
};

Mapping ownMapping(const void *data, qsizetype bytes)
{
#ifdef __GLIBC__
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = at & ~(page - 1);
    // glibc's chunk header, then Qt's array header: well within a page.
    if (at - begin > 64)
        return {};
    std::size_t header[2];
    std::memcpy(header, reinterpret_cast<const void *>(begin), sizeof header);
    constexpr std::size_t Mmapped = 2;
    const std::size_t size = header[1] & ~std::size_t(7);
    if (header[0] != 0 || !(header[1] & Mmapped) || size % page != 0
        || size < at - begin + std::size_t(bytes))
        return {};
    return {begin, size};
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
    return {};
#endif
}

} // namespace

void adviseHugePages(const void *data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    // Below this, glibc's heap serves and reuses the memory anyway.
    constexpr qsizetype Big = qsizetype(8) << 20;
    if (!data || bytes < Big)
        return;
    // The whole mapping or nothing: advising a part splits it, and glibc can
    // then no longer grow the block where it lies (mremap refuses a range of
    // several mappings), so every realloc would copy the text.
    const Mapping mapping = ownMapping(data, bytes);
    // Only advice: where huge pages are off, the call fails and nothing changes.
    if (mapping.length != 0)
        ::madvise(reinterpret_cast<void *>(mapping.begin), mapping.length, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

QString bigString(qsizetype size)
{
    QString s(size, Qt::Uninitialized);
    adviseHugePages(s.constData(), size * qsizetype(sizeof(QChar)));
    return s;
}

void reserveBig(QString &s, qsizetype size)
{
    s.reserve(size);
    // Grown in place or moved, the block's mapping is advised whole again,
    // the part the text has not touched yet included.
    adviseHugePages(s.constData(), s.capacity() * qsizetype(sizeof(QChar)));
}

} // namespace line_scan

namespace {

[[noreturn]] void throwCannotOpen(const QString &path, const QString &reason)
{
    throw Failure(u"Cannot open file \"%1\". %2"_s.arg(path, reason));
}

[[noreturn]] void throwCannotCreate(const QString &path, const QString &reason)
{
    throw Failure(u"Cannot create file \"%1\". %2"_s.arg(path, reason));
}

QString decodeUnicode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // A second mark after the first is text, not a mark.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless
                                         | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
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
        struct stat st {};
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
    struct stat st {};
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
            line_scan::throwTooLarge();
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
    line_scan::adviseHugePages(bytes.constData(), bytes.size());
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
        line_scan::throwTooLarge();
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
        line_scan::throwTooLarge();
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

QString normaliseBreaks(QString text, qsizetype capacity)
{
    const auto *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype lone = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = begin[i];
        if (u > u'\r')
            continue;
        if (u == u'\r') {
            if (i + 1 < size && begin[i + 1] == u'\n')
                ++i;
            else
                ++lone;
        } else if (u == u'\n') {
            ++lone;
        }
    }
    if (lone == 0)
        return text;
    if (lone > capacity - size)
        line_scan::throwTooLarge();
    QString result = line_scan::bigString(size + lone);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = begin[i];
        if (u == u'\r' || u == u'\n') {
            *out++ = u'\r';
            *out++ = u'\n';
            if (u == u'\r' && i + 1 < size && begin[i + 1] == u'\n')
                ++i;
        } else {
            *out++ = u;
        }
    }
    return result;
}

QString decodeText(QByteArray bytes, const Code_Page &page, qsizetype capacity)
{
    const QByteArrayView view(bytes);
    // Byte encodings are decoded with their breaks mended in the same step,
    // straight into the buffer of the final text.
    if (view.startsWith("\xEF\xBB\xBF"))
        return line_scan::decodeNormalised(view.sliced(3), page,
                                           line_scan::Byte_Decoding::Utf8_As_Marked, capacity);
    const bool little = view.startsWith("\xFF\xFE");
    if (!little && !view.startsWith("\xFE\xFF"))
        return line_scan::decodeNormalised(view, page, line_scan::Byte_Decoding::Page, capacity);
    // Two bytes a unit, and each of them at least one.
    if ((view.size() - 2) / 2 > capacity)
        line_scan::throwTooLarge();
    QString text = decodeUnicode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                 view.sliced(2));
    bytes = QByteArray();
    return normaliseBreaks(std::move(text), capacity);
}

void Work_Text::Load_Text(const QString &path, const Code_Page &page)
{
    // Linux has no share modes; another program may write the file while it is
    // read, and what it had written by then is what we get.
    File_Reader file(openRegularFile(path));
    // Every encoding gives at least one unit per three bytes: more bytes than
    // that (and the mark) are refused before reading. Saturated, for the
    // largest capacities.
    constexpr qsizetype Most = std::numeric_limits<qsizetype>::max();
    const qsizetype limit = capacity_ > (Most - 3) / 3 ? Most : 3 * capacity_ + 3;
    if (file.size() > limit)
        line_scan::throwTooLarge();
    QString text;
    // The file is read in blocks rather than into one buffer of its size: the
    // blocks stay in the cache, and no pages of a fresh big buffer have to be
    // faulted in. Whatever that way does not take is read from the start in
    // one piece.
    if (auto streamed = line_scan::decodeFileNormalised(file, page, capacity_)) {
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
        line_scan::throwTooLarge();
    text_ = std::move(text);
}

void Work_Text::Save_Text(const QString &path, const Code_Page &page) const
{
    // Every failure, also one after the file was made (disk full, I/O error),
    // is reported as "Cannot create file": the write did not happen as asked.
    // A device (/dev/null) is written as it is: a new file renamed over it
    // would replace the device itself.
    const QString reason = replaceFile(
        path,
        [&](const Byte_Sink &sink) { return line_scan::encodeBlocks(text_, page, sink); },
        Device_Target::Write_In_Place);
    if (!reason.isEmpty())
        throwCannotCreate(path, reason);
}
