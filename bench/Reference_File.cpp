/*
 * Converts a file into C string literal lines in one pass, holding only fixed-size buffers.
 * referenceConvertFile opens both ends and hands each block it reads to Literal_Writer::feed,
 * which escapes into a buffer that goes out through writeAll. The writer's flags carry the state
 * of the line from one block to the next, so a block may end anywhere, even inside a CR LF or a
 * UTF-8 sequence. finish must follow the last feed, since it writes the closing semicolon and the
 * bytes still buffered.
 */
#include "Reference_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t Block = std::size_t(1) << 20;

// 1 for the bytes that end a plain run: breaks, what is escaped, and `?`
// (whether it is escaped depends on the byte before it).
constexpr std::array<unsigned char, 256> specialBytes()
{
    std::array<unsigned char, 256> special{};
    // Tab stays plain, and so do bytes from 128 up, which lets UTF-8 sequences through unchanged.
    for (int c = 0; c < 32; ++c)
        special[c] = c != '\t';
    special[127] = 1;
    special['\\'] = special['"'] = special['?'] = 1;
    return special;
}
constexpr std::array<unsigned char, 256> Special = specialBytes();

bool writeAll(int fd, const char *data, std::size_t size)
{
    // A write may take only part of the bytes, so the loop goes on from where it stopped; size 0
    // succeeds without a call.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Takes the page's bytes block by block and writes the literal's. A line's
// break is written only once the next line starts, since the last line takes
// the semicolon before it.
class Literal_Writer
{
public:
    explicit Literal_Writer(int fd) : fd_(fd) { out_.reserve(Block + 64); }

    bool feed(const char *data, std::size_t size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size && !failed_;) {
            const unsigned char c = p[i];
            // A CR has already ended the line, so an LF right after it is dropped, even when it is
            // the first byte of the next block.
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                // An empty line has had no byte to open it, and still needs its opening quote.
                if (!open_)
                    openLine();
                put("\\n\\r\"");
                open_ = false;
                breakDue_ = true;
                afterCr_ = c == '\r';
                ++i;
                continue;
            }
            if (!open_)
                openLine();
            std::size_t j = i;
            while (j < size && !Special[p[j]])
                ++j;
            if (j > i) {
                put(std::string_view(data + i, j - i));
                afterQuestion_ = false;
                i = j;
                continue;
            }
            // Breaks and plain runs are dealt with above, so only a backslash, a quote, a `?` or a
            // control character gets here.
            escape(c);
            ++i;
        }
        return !failed_;
    }

    // At most one of open_ and breakDue_ is set here. Both `a` and `a` with a break give one line
    // ending in the semicolon; empty input sets neither and gives no output.
    bool finish()
    {
        if (open_)
            put("\\n\\r\"");
        if (open_ || breakDue_)
            put(";\r\n");
        flush();
        return !failed_;
    }

private:
    void openLine()
    {
        if (breakDue_)
            put("\r\n");
        breakDue_ = false;
        put("\"");
        open_ = true;
        afterQuestion_ = false;
    }

    void escape(unsigned char c)
    {
        const bool question = c == '?';
        if (c == '\\')
            put("\\\\");
        else if (c == '"')
            put("\\\"");
        else if (question)
            put(afterQuestion_ ? "\\?" : "?");
        else {
            // Always three digits, so that a digit following in the text isn't read as part of the
            // escape: 27 gives 0, 3, 3, hence `\033`.
            const char octal[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                   char('0' + (c & 7))};
            put(std::string_view(octal, 4));
        }
        afterQuestion_ = question;
    }

    void put(std::string_view s)
    {
        // A run is never longer than the block fed, so after a flush it fits the reserved space
        // and the buffer doesn't grow.
        if (out_.size() + s.size() > Block)
            flush();
        out_.insert(out_.end(), s.begin(), s.end());
    }

    void flush()
    {
        // Once a write has failed, later flushes only discard their bytes.
        failed_ = failed_ || !writeAll(fd_, out_.data(), out_.size());
        out_.clear();
    }

    int fd_;
    std::vector<char> out_;
    bool open_ = false;
    bool breakDue_ = false;
    bool afterCr_ = false;
    bool afterQuestion_ = false;
    bool failed_ = false;
};

std::string reason(const char *what, const char *path)
{
    // Reads errno, so it has to be called before any cleanup such as close can change it.
    return std::string(what) + ' ' + path + ": " + std::strerror(errno);
}

// The renamed name made durable, as the program's save does: the folder's
// entry synced too. A folder that cannot be synced is no failure here either.
void syncFolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // The slash is kept, so `/x.h` gives `/` and not an empty name; a bare `x.h` gives the current
    // folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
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
        // mkostemp puts the real name into `written`, which the rename and unlink below use, and
        // creates the file for its owner alone, hence the fchmod.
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
    Literal_Writer converter(out);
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
    // Comes after finish has flushed and before the rename, so that the target's name never refers
    // to data not yet synced.
    if (ok && how == Target_Write::Durable && ::fdatasync(out) != 0) {
        *error = reason("cannot sync", written.c_str());
        ok = false;
    }
    // close runs whatever `ok` says, but its error is reported only if no earlier one was.
    if (::close(out) != 0 && ok) {
        *error = reason("cannot write", outPath);
        ok = false;
    }
    if (how == Target_Write::Durable) {
        if (ok && ::rename(written.c_str(), outPath) != 0) {
            *error = reason("cannot rename to", outPath);
            ok = false;
        }
        if (ok)
            syncFolderOf(outPath);
        if (!ok)
            ::unlink(written.c_str());
    }
    return ok;
}
