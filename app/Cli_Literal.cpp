#include "Cli_Literal.h"

#include "Failure.h"
#include "File_Io.h"
#include "File_Replace.h"
#include "Memo_Capacity.h"
#include "Stream_Literal.h"
#include "System_Reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

using literal::Literal_Stream;
using literal::Read_Failure;
using workspace::Byte_Sink;
using workspace::systemReason;
using workspace::throwCannotCreate;
using workspace::throwCannotOpen;
using workspace::Unique_Fd;

namespace app {

namespace {

constexpr qint64 Byte_Limit = workspace::mostBytesFor(workspace::Memo_Capacity);
constexpr qint64 Copy_Block = 256 * 1024;

bool wholeTextAsked()
{
    const char *const value = std::getenv("VERLINTA_WHOLE_TEXT");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The page through its descriptor, from `start` on: a file, standard input
// where it stands, or a copy of a pipe.
class Fd_Input final : public literal::Byte_Input
{
public:
    Fd_Input(Unique_Fd fd, qint64 start) : fd_(std::move(fd)), start_(start)
    {
        struct stat st = {};
        // A file under /proc gives no size: it is read to its end.
        if (::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > start)
            size_ = st.st_size - start;
    }

    qint64 readAt(qint64 offset, char *into, qint64 max) override
    {
        qint64 done = 0;
        while (done < max) {
            const ssize_t n =
                ::pread(fd_.get(), into + done, size_t(max - done), off_t(start_ + offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    [[nodiscard]] qint64 size() const override { return size_; }

private:
    Unique_Fd fd_;
    qint64 start_;
    qint64 size_ = -1;
};

// An unnamed file that takes a pipe's bytes, so that they can be read twice
// without holding them in memory.
Unique_Fd spoolFile()
{
    const char *const dir = std::getenv("TMPDIR");
    for (const char *folder : {dir, "/tmp"}) {
        if (folder == nullptr || *folder == '\0')
            continue;
        Unique_Fd fd(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd.isOpen())
            return fd;
    }
    return {};
}

// Standard input: a file is read where it stands; anything else is copied
// first. Nothing where no copy can be made: the whole-text path reads it.
std::unique_ptr<Fd_Input> standardInput()
{
    Unique_Fd in(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!in.isOpen())
        throwCannotOpen(u"-"_s, systemReason(errno));
    struct stat st = {};
    if (::fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(in.get(), 0, SEEK_CUR);
        // Left at the end, as reading it through would leave it, for what
        // the shell runs next on the same input.
        if (at >= 0 && ::lseek(in.get(), 0, SEEK_END) >= 0)
            return std::make_unique<Fd_Input>(std::move(in), at);
    }
    Unique_Fd spool = spoolFile();
    if (!spool.isOpen())
        return nullptr;
    const auto block = std::make_unique_for_overwrite<char[]>(Copy_Block);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in.get(), block.get(), Copy_Block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwCannotOpen(u"-"_s, systemReason(errno));
        if (n == 0)
            break;
        total += n;
        if (total > Byte_Limit)
            workspace::throwTooLarge();
        if (const int error = workspace::writeAll(spool.get(), QByteArrayView(block.get(), n)))
            throwCannotOpen(u"-"_s, systemReason(error));
    }
    return std::make_unique<Fd_Input>(std::move(spool), 0);
}

// All of the page, for the whole-text path after the stream took standard input.
QByteArray allBytes(literal::Byte_Input &input)
{
    QByteArray bytes;
    const auto block = std::make_unique_for_overwrite<char[]>(Copy_Block);
    for (;;) {
        const qint64 got = input.readAt(bytes.size(), block.get(), Copy_Block);
        if (got < 0)
            throwCannotOpen(u"-"_s, systemReason(errno));
        if (got == 0)
            return bytes;
        bytes.append(block.get(), got);
    }
}

} // namespace

struct Cli_Literal::Stream
{
    std::unique_ptr<Fd_Input> input;
    std::unique_ptr<Literal_Stream> literal;
};

Cli_Literal::Cli_Literal(const Cli_Job &job) : job_(job)
{
    if (wholeTextAsked()) {
        text_ = makeLiteral(job);
        return;
    }
    auto stream = std::make_unique<Stream>();
    if (job.source == u"-") {
        stream->input = standardInput();
        if (!stream->input) {
            text_ = makeLiteral(job);
            return;
        }
    } else {
        int error = 0;
        Unique_Fd fd = workspace::openRegularFile(job.source, error);
        if (!fd.isOpen())
            throwCannotOpen(job.source, workspace::openFailure(error));
        stream->input = std::make_unique<Fd_Input>(std::move(fd), 0);
    }
    stream->literal =
        std::make_unique<Literal_Stream>(*stream->input, job.texts, job.shape, job.page);
    try {
        if (stream->literal->prepare()) {
            stream_ = std::move(stream);
            return;
        }
    } catch (const Read_Failure &failure) {
        throwCannotOpen(job.source, systemReason(failure.error));
    }
    // UTF-16 and the other pages the stream leaves to the window's way.
    if (job.source == u"-")
        text_ = makeLiteral(job, allBytes(*stream->input));
    else
        text_ = makeLiteral(job);
}

Cli_Literal::~Cli_Literal() = default;

bool Cli_Literal::targetHolds(const QString &path)
{
    if (text_)
        return fileHolds(path, text_->text(), job_.page);
    int error = 0;
    Unique_Fd fd = workspace::openRegularFile(path, error);
    if (!fd.isOpen())
        return false;
    workspace::File_Reader file(std::move(fd));
    std::vector<char> held;
    try {
        const bool same = stream_->literal->write([&](QByteArrayView bytes) {
            held.resize(size_t(bytes.size()));
            return workspace::readBlock(file, held.data(), bytes.size()) == bytes.size()
                   && bytes == QByteArrayView(held.data(), bytes.size());
        });
        char more = 0;
        return same && file.read(&more, 1) == 0;
    } catch (const Read_Failure &failure) {
        throwCannotOpen(job_.source, systemReason(failure.error));
    }
}

Output Cli_Literal::putToTarget(const QString &target)
{
    if (text_)
        return app::putToTarget(*text_, target, job_.page);
    if (targetHolds(target))
        return Output::Unchanged;
    // A failed read stops the writing; the save then keeps the old target.
    std::optional<Read_Failure> failed;
    const QString reason = workspace::replaceFile(
        target,
        [&](const Byte_Sink &sink) {
            try {
                return stream_->literal->write(sink);
            } catch (const Read_Failure &failure) {
                failed = failure;
                return false;
            }
        },
        workspace::Device_Target::Write_In_Place);
    if (failed)
        throwCannotOpen(job_.source, systemReason(failed->error));
    if (!reason.isEmpty())
        throwCannotCreate(target, reason);
    return Output::Written;
}

void Cli_Literal::putToStandardOutput()
{
    if (text_) {
        app::putToStandardOutput(text_->text(), job_.page);
        return;
    }
    int error = 0;
    try {
        if (!stream_->literal->write([&](QByteArrayView bytes) {
                error = workspace::writeAll(STDOUT_FILENO, bytes);
                return error == 0;
            }))
            throwCannotCreate(u"-"_s, systemReason(error));
    } catch (const Read_Failure &failure) {
        throwCannotOpen(job_.source, systemReason(failure.error));
    }
}

} // namespace app
