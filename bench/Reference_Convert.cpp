#include "Reference_Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isControl(unsigned c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

} // namespace

QString referenceConvert(const QString &text)
{
    QString out;
    const qsizetype size = text.size();
    if (size == 0)
        return out;
    // A guess that covers markup's usual share of quotes and short lines; a
    // page beyond it only costs a regrowth.
    out.reserve(size + size / 4 + 16);
    const QStringView in(text);
    qsizetype start = 0;
    while (start < size) {
        const qsizetype brk = in.indexOf(u"\r\n", start);
        const qsizetype end = brk < 0 ? size : brk;
        out.append(u'"');
        qsizetype done = start;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = in[i].unicode();
            const bool question = c == u'?' && i > start && in[i - 1] == u'?';
            if (c != u'"' && c != u'\\' && !question && !isControl(c))
                continue;
            out.append(in.sliced(done, i - done)).append(u'\\');
            if (isControl(c)) {
                const char16_t digits[] = {char16_t(u'0' + (c >> 6)),
                                           char16_t(u'0' + ((c >> 3) & 7)),
                                           char16_t(u'0' + (c & 7))};
                out.append(QStringView(digits, 3));
                done = i + 1;
            } else {
                done = i;
            }
        }
        out.append(in.sliced(done, end - done)).append(u"\\n\\r\"");
        start = brk < 0 ? size : brk + 2;
        if (start >= size)
            out.append(u';');
        out.append(u"\r\n");
    }
    return out;
}

namespace {

constexpr std::size_t Block = std::size_t(1) << 20;

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The conversion as a byte stream: a line's end is written only once the next
// byte shows whether it was the last line, which takes the semicolon.
class Byte_Converter
{
public:
    explicit Byte_Converter(int fd) : fd_(fd) { buffer_.reserve(Block + 64); }

    bool feed(const char *p, std::size_t n)
    {
        std::size_t i = 0;
        while (i < n) {
            const char c = p[i];
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                closeLine();
                afterCr_ = c == '\r';
                ++i;
                continue;
            }
            openLine();
            std::size_t j = i;
            while (j < n && !special(p[j]))
                ++j;
            put(std::string_view(p + i, j - i));
            if (j > i)
                afterQuestion_ = false;
            i = j;
            if (i < n && p[i] != '\r' && p[i] != '\n') {
                escape(static_cast<unsigned char>(p[i]));
                ++i;
            }
            if (failed_)
                return false;
        }
        return !failed_;
    }

    bool finish()
    {
        if (open_)
            closeLine();
        if (pendingEnd_)
            put(";\r\n");
        flush();
        return !failed_;
    }

private:
    static bool special(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u == '"' || u == '\\' || u == '?' || u < 0x20 || u == 0x7F;
    }

    // A special byte of a line as the literal writes it.
    void escape(unsigned char c)
    {
        if (c == '\t') {
            put("\t");
        } else if (c < 0x20 || c == 0x7F) {
            const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                  char('0' + (c & 7))};
            put(std::string_view(octal, 4));
        } else if (c == '?') {
            put(afterQuestion_ ? "\\?" : "?");
        } else {
            const char pair[] = {'\\', char(c)};
            put(std::string_view(pair, 2));
        }
        afterQuestion_ = c == '?';
    }

    void openLine()
    {
        if (pendingEnd_) {
            put("\r\n");
            pendingEnd_ = false;
        }
        if (!open_) {
            put("\"");
            open_ = true;
        }
    }

    void closeLine()
    {
        openLine();
        afterQuestion_ = false;
        put("\\n\\r\"");
        open_ = false;
        pendingEnd_ = true;
    }

    void put(std::string_view s)
    {
        if (buffer_.size() + s.size() > Block)
            flush();
        if (s.size() >= Block) {
            failed_ = failed_ || !writeAll(fd_, s.data(), s.size());
            return;
        }
        buffer_.insert(buffer_.end(), s.begin(), s.end());
    }

    void flush()
    {
        failed_ = failed_ || !writeAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    int fd_;
    std::vector<char> buffer_;
    bool open_ = false;
    bool pendingEnd_ = false;
    bool afterCr_ = false;
    bool afterQuestion_ = false;
    bool failed_ = false;
};

std::string reason(const char *what, const char *path)
{
    return std::string(what) + ' ' + path + ": " + std::strerror(errno);
}

} // namespace

bool referenceConvertFile(const char *inPath, const char *outPath, std::string *error,
                          Target_Write how)
{
    const int in = ::open(inPath, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = reason("cannot open", inPath);
        return false;
    }
    // Durably: a new file beside the target, synced, then renamed over it.
    std::string written = outPath;
    int out = -1;
    if (how == Target_Write::Durable) {
        written += ".XXXXXX";
        out = ::mkostemp(written.data(), O_CLOEXEC);
        if (out >= 0)
            ::fchmod(out, 0644);
    } else {
        out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (out < 0) {
        *error = reason("cannot create", written.c_str());
        ::close(in);
        return false;
    }
    Byte_Converter converter(out);
    std::vector<char> block(Block);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = reason("cannot read", inPath);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!converter.feed(block.data(), std::size_t(n))) {
            *error = reason("cannot write", outPath);
            ok = false;
            break;
        }
    }
    if (ok && !converter.finish()) {
        *error = reason("cannot write", outPath);
        ok = false;
    }
    ::close(in);
    if (ok && how == Target_Write::Durable && ::fdatasync(out) != 0) {
        *error = reason("cannot sync", written.c_str());
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        *error = reason("cannot write", outPath);
        ok = false;
    }
    if (how == Target_Write::Durable) {
        if (ok && ::rename(written.c_str(), outPath) != 0) {
            *error = reason("cannot rename to", outPath);
            ok = false;
        }
        if (!ok)
            ::unlink(written.c_str());
    }
    return ok;
}
