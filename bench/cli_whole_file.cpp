// The command line's job done the simplest fast way, for bench_cli to measure
// the program against: the whole page read into one buffer, converted into
// one output buffer (runs of plain bytes copied whole), written to a new file
// beside the target, fdatasync, renamed over it, the folder synced. No Qt and
// no check that the page is UTF-8 (the benchmark's pages are); its own code,
// so that it also checks the streaming reference's output.
//
//   cli_whole_file SOURCE TARGET
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The bytes that end a plain run: breaks, what is escaped, and `?` (escaped
// or not by the byte before it).
constexpr std::array<bool, 256> Special = [] {
    std::array<bool, 256> special{};
    for (int c = 0; c < 32; ++c)
        special[c] = c != '\t';
    special[127] = special['\\'] = special['"'] = special['?'] = true;
    return special;
}();

// At most 8 output bytes an input byte (a lone break: \n\r" CR LF "), and the
// last line's end.
std::size_t outputBound(std::size_t size)
{
    return 8 * size + 16;
}

char *put(char *out, const char *text, std::size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

// The literal's bytes for the page's; returns the end of what it wrote.
char *convert(const unsigned char *p, const unsigned char *end, char *out)
{
    bool open = false;     // a line's literal is open
    bool breakDue = false; // a line ended: its CR LF goes before the next line
    bool afterCr = false;
    bool afterQuestion = false;
    while (p < end) {
        const unsigned char c = *p;
        if (afterCr) {
            afterCr = false;
            if (c == '\n') {
                ++p;
                continue;
            }
        }
        if (c == '\r' || c == '\n') {
            if (!open) {
                if (breakDue)
                    out = put(out, "\r\n", 2);
                *out++ = '"';
            }
            out = put(out, "\\n\\r\"", 5);
            open = false;
            breakDue = true;
            afterCr = c == '\r';
            ++p;
            continue;
        }
        if (!open) {
            if (breakDue)
                out = put(out, "\r\n", 2);
            breakDue = false;
            *out++ = '"';
            open = true;
            afterQuestion = false;
        }
        const unsigned char *run = p;
        while (run < end && !Special[*run])
            ++run;
        if (run > p) {
            out = put(out, reinterpret_cast<const char *>(p), std::size_t(run - p));
            p = run;
            afterQuestion = false;
            continue;
        }
        ++p;
        if (c == '\\' || c == '"') {
            *out++ = '\\';
            *out++ = char(c);
        } else if (c == '?') {
            if (afterQuestion)
                *out++ = '\\';
            *out++ = '?';
        } else {
            const char octal[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                   char('0' + (c & 7))};
            out = put(out, octal, 4);
        }
        afterQuestion = c == '?';
    }
    if (open)
        out = put(out, "\\n\\r\"", 5);
    if (open || breakDue)
        out = put(out, ";\r\n", 3);
    return out;
}

bool readWhole(const char *path, std::unique_ptr<unsigned char[]> &data, std::size_t &size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    size = std::size_t(st.st_size);
    data = std::make_unique_for_overwrite<unsigned char[]>(size + 1);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    size = done;
    return ::close(fd) == 0;
}

bool writeDurably(const std::string &target, const char *data, std::size_t size)
{
    const std::string written = target + ".new";
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    if (::fdatasync(fd) != 0 || ::close(fd) != 0 || ::rename(written.c_str(), target.c_str()) != 0)
        return false;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cli_whole_file SOURCE TARGET\n");
        return 2;
    }
    std::unique_ptr<unsigned char[]> page;
    std::size_t size = 0;
    if (!readWhole(argv[1], page, size)) {
        std::fprintf(stderr, "cli_whole_file: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const auto literal = std::make_unique_for_overwrite<char[]>(outputBound(size));
    const char *const end = convert(page.get(), page.get() + size, literal.get());
    page.reset();
    if (!writeDurably(argv[2], literal.get(), std::size_t(end - literal.get()))) {
        std::fprintf(stderr, "cli_whole_file: cannot write %s: %s\n", argv[2],
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
