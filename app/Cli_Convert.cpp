/*
 * Reads a page from a file or standard input, converts it to a literal as one text in memory, and
 * puts text or bytes to a target or standard output. The job is settled first, as defaults, then
 * settings, then command line, and makeLiteral follows it through loading, surrogate repair,
 * conversion and shaping, in that order. Targets are compared with the new content before they are
 * written, and the result says which of the two happened. The standard input and byte output
 * functions also serve the jobs that make headers.
 */
#include "Cli_Convert.h"

#include "Byte_Order_Mark.h"
#include "Cli_Main.h"
#include "Failure.h"
#include "File_Io.h"
#include "File_Name.h"
#include "File_Replace.h"
#include "Line_Operations.h"
#include "Setup_Values.h"
#include "Surrogates.h"
#include "System_Reason.h"
#include "Text_Decoding.h"
#include "Text_Encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

using workspace::Byte_Order_Mark;
using workspace::Byte_Sink;
using workspace::Code_Page;
using workspace::Convert_All;
using workspace::decodeText;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Default_Terminator;
using workspace::Device_Target;
using workspace::encodeBlocks;
using workspace::File_Reader;
using workspace::hasLoneSurrogate;
using workspace::Memo_Capacity;
using workspace::mostBytesFor;
using workspace::openRegularFile;
using workspace::readAllBytes;
using workspace::readBlock;
using workspace::repairSurrogates;
using workspace::replacedBytesText;
using workspace::replaceFile;
using workspace::systemReason;
using workspace::Text_Reading;
using workspace::throwCannotCreate;
using workspace::throwCannotOpen;
using workspace::throwTooLarge;
using workspace::Unique_Fd;
using workspace::withBytesShown;
using workspace::Work_Text;
using workspace::writeAll;

using settings::Program_Dir;
using settings::readSetupValues;
using settings::Setup_Values;

namespace app {

namespace {

// The bytes Load_Text would accept.
constexpr qsizetype Byte_Limit = mostBytesFor(Memo_Capacity);

// The window holds its text as UTF-8, which turns a lone surrogate into '?'
// before it converts; so must we, or a '?' next to it would be escaped
// differently. Only a UTF-16 file can hold one: pairs need no repair, and the
// text is rewritten only where a lone one is found.
void replaceLoneSurrogates(Work_Text &text, const Text_Reading &reading)
{
    if (reading.mark != Byte_Order_Mark::Utf16_Little && reading.mark != Byte_Order_Mark::Utf16_Big)
        return;
    if (!hasLoneSurrogate(text.text()))
        return;
    // The text is taken out, repaired in place at the same length and put back. The pointer stays
    // good only while s is not resized.
    QString s = text.takeText();
    auto *const p = reinterpret_cast<char16_t *>(s.data());
    repairSurrogates(p, p + s.size());
    text.setText(std::move(s));
}

// The smallest --max-literal the job's texts allow; texts that do not suit
// it are a mistake in the arguments.
qsizetype smallestLimit(const Cli_Job &job)
{
    // Rethrown as a Usage_Error so that the command line answers with the usage text and exit
    // status 2, not as a failed conversion.
    try {
        return literal::smallestLiteralLimit(job.texts, job.page);
    } catch (const literal::Texts_Error &error) {
        throw Usage_Error(u"--max-literal: "_s + error.message());
    }
}

} // namespace

std::optional<QByteArray> readStandardInput(qsizetype limit)
{
    // Works on a duplicate, because Unique_Fd closes what it owns and descriptor 0 has to stay
    // open. The duplicate shares its file offset, so bytes read here are gone for any later reader
    // of standard input.
    Unique_Fd fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!fd.isOpen())
        throwCannotOpen(u"-"_s, systemReason(errno));
    File_Reader input(std::move(fd));
    QByteArray bytes;
    const bool fits = readAllBytes(input, bytes, limit);
    // Asked before the size result, so that a failed read is reported with its own reason and its
    // partial bytes are never returned as the whole input.
    if (input.error() != 0)
        throwCannotOpen(u"-"_s, systemReason(input.error()));
    if (!fits)
        return std::nullopt;
    return bytes;
}

Cli_Job makeCliJob(const Cli_Options &options)
{
    Cli_Job job;
    job.source = options.source;
    job.target = options.target;
    job.texts = {Default_Line_Start.toString(), Default_Line_End.toString(),
                 Default_Terminator.toString()};
    int codePage = Code_Page::Utf8_Number;
    if (options.settings) {
        // The settings replace all three default texts and the code page together; they are not
        // merged one by one.
        const Setup_Values values = readSetupValues(Program_Dir());
        job.texts = {values.win1, values.win4, values.win5};
        codePage = values.codePage;
    }
    // What the command line names wins over the settings.
    job.texts.lineStart = options.lineStart.value_or(job.texts.lineStart);
    // value_or falls back only when the option was not given. An option given as an empty text
    // still wins over the settings.
    job.texts.lineEnd = options.lineEnd.value_or(job.texts.lineEnd);
    job.texts.end = options.end.value_or(job.texts.end);
    job.page = Code_Page::fromNumber(options.codePage.value_or(codePage));
    job.shape = {options.name, options.progmem, options.length, options.maxLiteral};
    if (job.shape.maxLiteral > 0) {
        // The smallest limit depends on the final texts and page, so this has to come after both
        // are settled. If they need at least 12, a limit of 8 is refused and 12 is accepted; a
        // limit of 0 skips the check.
        const qsizetype smallest = smallestLimit(job);
        if (job.shape.maxLiteral < smallest)
            throw Usage_Error(u"--max-literal %1 is too small for these texts: at least %2"_s.arg(
                QString::number(job.shape.maxLiteral), QString::number(smallest)));
    }
    return job;
}

Work_Text makeLiteral(const Cli_Job &job, std::optional<QByteArray> standardInput)
{
    Work_Text text;
    Text_Reading reading;
    if (job.source == u"-") {
        // Bytes passed in are used in place of a read, for a caller that has already consumed
        // standard input and could not read it twice. Without them, an empty result means the
        // input was over Byte_Limit.
        std::optional<QByteArray> bytes =
            standardInput ? std::move(standardInput) : readStandardInput(Byte_Limit);
        if (!bytes)
            throwTooLarge();
        text.setText(decodeText(*std::move(bytes), job.page, Memo_Capacity, &reading));
    } else {
        reading = text.Load_Text(job.source, job.page);
    }
    // The one loss of a load: said, and the conversion goes on.
    if (reading.replaced.count > 0)
        printErrorLine(u"warning: "_s + replacedBytesText(job.source, reading.replaced));
    // Has to come before the conversion, which would otherwise escape the text next to a lone
    // surrogate differently. Shaping comes last, as it works on the converted text.
    replaceLoneSurrogates(text, reading);
    Convert_All(text, job.texts.lineStart, job.texts.lineEnd, job.texts.end, job.page);
    literal::shapeLiteral(text, job.texts, job.shape, job.page);
    return text;
}

bool fileHolds(const QString &path, QStringView text, const Code_Page &page)
{
    // A target that cannot be opened counts as different, so the caller goes on to write it and
    // any real problem shows up there.
    int error = 0;
    Unique_Fd fd = openRegularFile(path, error);
    if (!fd.isOpen())
        return false;
    File_Reader file(std::move(fd));
    QByteArray held;
    // The text is encoded and compared block by block, so the whole encoded output is never held
    // at once. A short read means the file ends early, and the comparison fails.
    const bool same = encodeBlocks(text, page, [&](QByteArrayView bytes) {
        held.resize(bytes.size());
        return readBlock(file, held.data(), bytes.size()) == bytes.size() && bytes == held;
    });
    // The file must also end here. If the text encodes to 10 bytes and the file holds the same 10
    // and 2 more, the blocks match but this read finds a byte and the answer is false.
    char more = 0;
    return same && file.read(&more, 1) == 0;
}

Output putToTarget(const Work_Text &text, const QString &target, const Code_Page &page)
{
    // Unchanged bytes keep the file and its time, so a build does not redo
    // what depends on it.
    if (fileHolds(target, text.text(), page))
        return Output::Unchanged;
    text.Save_Text(target, page);
    return Output::Written;
}

void putToStandardOutput(QStringView text, const Code_Page &page)
{
    // Kept outside the callback, because encodeBlocks reports only that the output stopped, while
    // the message needs the reason.
    int error = 0;
    if (!encodeBlocks(text, page, [&](QByteArrayView bytes) {
            error = writeAll(STDOUT_FILENO, bytes);
            return error == 0;
        }))
        throwCannotCreate(u"-"_s, systemReason(error));
}

bool fileHoldsBytes(const QString &path, QByteArrayView bytes)
{
    int error = 0;
    Unique_Fd fd = openRegularFile(path, error);
    if (!fd.isOpen())
        return false;
    File_Reader file(std::move(fd));
    // Left uninitialized because the count is tested before the contents: after a short read the
    // unfilled bytes are never compared.
    QByteArray held(bytes.size(), Qt::Uninitialized);
    char more = 0;
    return readBlock(file, held.data(), held.size()) == bytes.size() && held == bytes
           && file.read(&more, 1) == 0;
}

Output putBytesToTarget(QByteArrayView bytes, const QString &target)
{
    if (fileHoldsBytes(target, bytes))
        return Output::Unchanged;
    // An empty reason means success; anything else is the text of the failure, passed on with the
    // target's name.
    const QString reason = replaceFile(
        target, [&](const Byte_Sink &sink) { return sink(bytes); }, Device_Target::Write_In_Place);
    if (!reason.isEmpty())
        throwCannotCreate(target, reason);
    return Output::Written;
}

void putBytesToStandardOutput(QByteArrayView bytes)
{
    const int error = writeAll(STDOUT_FILENO, bytes);
    if (error != 0)
        throwCannotCreate(u"-"_s, systemReason(error));
}

QString oneLine(QString message)
{
    // Done before the loop, so that whatever it puts into the message is filtered too. Line breaks
    // and tabs become '?', so a file name holding a newline, as in "a\nb", gives "a?b" and cannot
    // split the message.
    message = withBytesShown(std::move(message));
    for (QChar &c : message) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    return message;
}

} // namespace app
