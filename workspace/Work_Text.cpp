#include "Work_Text.h"

#include "Failure.h"
#include "Line_Scan.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

// Qt words opening a folder in its own way; the reason shown is the system's.
QString reasonOf(const QFileDevice &file, const QString &path)
{
    if (QFileInfo(path).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    return file.errorString();
}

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

// Writes every byte, or gives the reason it could not. A write may stop short
// without an error (a file-size limit, a nearly full disk); the next one then
// fails with the reason, so keep writing until done or failed.
QString writeAll(QFileDevice &file, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    return {};
}

// Encodes the text and writes it block by block, so the whole encoded file
// never has to be held; gives the reason of a failed write, or nothing.
QString encodeInto(QFileDevice &file, QStringView text, const Code_Page &page)
{
    QString reason;
    line_scan::encodeBlocks(text, page, [&](QByteArrayView block) {
        reason = writeAll(file, block);
        return reason.isEmpty();
    });
    return reason;
}

// A FIFO or a socket is no file to read or write: opening one waits for the
// other end, which would hang the program.
bool isPipeOrSocket(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0
           && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

QString notAFile()
{
    return u"Not a regular file"_s;
}

// Writes in place, for a target that is not a regular file (a device, a FIFO):
// renaming a new file over it would replace the device itself.
void writeInPlace(const QString &path, QStringView text, const Code_Page &page)
{
    if (isPipeOrSocket(path))
        throwCannotCreate(path, notAFile());
    QFile file(path);
    // Unbuffered, so a failing write reports its own reason at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throwCannotCreate(path, reasonOf(file, path));
    if (const QString reason = encodeInto(file, text, page); !reason.isEmpty())
        throwCannotCreate(path, reason);
}

// Reads what follows until the end, in blocks, refusing more than `limit`
// bytes: a device such as /dev/zero never ends.
void appendRest(QFile &file, QByteArray &bytes, qsizetype limit)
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

// All of a file's bytes, at most `limit`. A regular file is read into one
// buffer of its size, advised for huge pages; should it have grown meanwhile,
// or be a device that gives no size, the rest follows in blocks.
QByteArray readAllBytes(QFile &file, qsizetype limit)
{
    QByteArray bytes;
    if (!file.isSequential()) {
        bytes = QByteArray(file.size(), Qt::Uninitialized);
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
    }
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

QString normaliseBreaks(QString text)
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

QString decodeText(QByteArray bytes, const Code_Page &page)
{
    const QByteArrayView view(bytes);
    // Byte encodings are decoded with their breaks mended in the same step,
    // straight into the buffer of the final text.
    if (view.startsWith("\xEF\xBB\xBF"))
        return line_scan::decodeNormalised(view.sliced(3), page,
                                           line_scan::Byte_Decoding::Utf8_As_Marked);
    const bool little = view.startsWith("\xFF\xFE");
    if (!little && !view.startsWith("\xFE\xFF"))
        return line_scan::decodeNormalised(view, page, line_scan::Byte_Decoding::Page);
    QString text = decodeUnicode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                 view.sliced(2));
    bytes = QByteArray();
    return normaliseBreaks(std::move(text));
}

void Work_Text::Load_Text(const QString &path, const Code_Page &page)
{
    // Linux has no share modes; another program may write the file while it is
    // read, and what it had written by then is what we get.
    if (isPipeOrSocket(path))
        throwCannotOpen(path, notAFile());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throwCannotOpen(path, reasonOf(file, path));
    // Every encoding gives at least one unit per three bytes: more bytes than
    // that are refused, before reading where the size is known.
    const qsizetype limit = 3 * capacity_ + 3;
    if (!file.isSequential() && file.size() > limit)
        line_scan::throwTooLarge();
    QString text;
    bool read = false;
    // A seekable file is read in blocks, twice, rather than into one buffer
    // of its size: the blocks stay in the cache, and no pages of a fresh big
    // buffer have to be faulted in. Whatever that way does not take is read
    // from the start in one piece.
    if (!file.isSequential()) {
        if (auto streamed = line_scan::decodeFileNormalised(file, page, limit)) {
            text = *std::move(streamed);
            read = true;
        } else if (!file.seek(0)) {
            throwCannotOpen(path, file.errorString());
        }
    }
    if (!read) {
        QByteArray bytes = readAllBytes(file, limit);
        if (file.error() != QFileDevice::NoError)
            throwCannotOpen(path, file.errorString());
        text = decodeText(std::move(bytes), page);
    }
    file.close();
    if (text.size() > capacity_)
        line_scan::throwTooLarge();
    text_ = std::move(text);
}

void Work_Text::Save_Text(const QString &path, const Code_Page &page) const
{
    // Every failure, also one after the file was made (disk full, I/O error),
    // is reported as "Cannot create file": the write did not happen as asked.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        writeInPlace(path, text_, page);
        return;
    }
    // A new file is written beside the target and renamed over it, so a failed
    // write leaves an existing file as it was; QSaveFile follows a symbolic
    // link to the file it names and keeps that file's permissions. Only where
    // the folder cannot take a new file does it write in place.
    // Unbuffered: with a buffer, Qt 6.4's commit() can report success for a
    // file cut short when the buffered bytes fail to go out.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwCannotCreate(path, reasonOf(file, path));
    if (const QString reason = encodeInto(file, text_, page); !reason.isEmpty()) {
        file.cancelWriting();
        throwCannotCreate(path, reason);
    }
    if (!file.commit())
        throwCannotCreate(path, file.errorString());
}
