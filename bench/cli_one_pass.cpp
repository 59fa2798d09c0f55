// The command line's job done the plain way, for bench_cli to measure the
// program against: one pass from a UTF-8 page's bytes to its literal's bytes
// with the conversion's rules and the usual texts (`"`, `\n\r"`, `;`; `\`,
// `"`, a `?` after a `?`, control characters but TAB as octal; every CR LF,
// lone CR and lone LF ends a line), written into a new file beside the target
// that is synced and renamed over it, as the program replaces a target. No Qt,
// so its start costs what a small C++ program's does.
//
//   cli_one_pass SOURCE TARGET
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t Block = std::size_t(1) << 20;

// 1 for the bytes that end a plain run: breaks, what is escaped, and `?`
// (whether it is escaped depends on the byte before it).
constexpr std::array<unsigned char, 256> specialBytes()
{
    std::array<unsigned char, 256> special{};
    for (int c = 0; c < 32; ++c)
        special[c] = c != '\t';
    special[127] = 1;
    special['\\'] = special['"'] = special['?'] = 1;
    return special;
}
constexpr std::array<unsigned char, 256> Special = specialBytes();

bool writeAll(int fd, const char *data, std::size_t size)
{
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
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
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
            escape(c);
            ++i;
        }
        return !failed_;
    }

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
            const char octal[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                   char('0' + (c & 7))};
            put(std::string_view(octal, 4));
        }
        afterQuestion_ = question;
    }

    void put(std::string_view s)
    {
        if (out_.size() + s.size() > Block)
            flush();
        out_.insert(out_.end(), s.begin(), s.end());
    }

    void flush()
    {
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

int fail(const char *what, const std::string &path)
{
    std::fprintf(stderr, "cli_one_pass: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cli_one_pass SOURCE TARGET\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail("cannot open", source);
    std::string temporary = target + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
        return fail("cannot create", temporary);
    ::fchmod(out, 0644);
    Literal_Writer writer(out);
    std::vector<char> block(Block);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writer.feed(block.data(), std::size_t(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && writer.finish() && ::fdatasync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return fail("cannot write", target);
    }
    return 0;
}
