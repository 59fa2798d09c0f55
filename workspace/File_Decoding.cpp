#include "File_Decoding.h"

#include "Break_Writer.h"
#include "Coding_Sizes.h"
#include "Failure.h"
#include "File_Io.h"
#include "Page_Table.h"
#include "Utf8_Blocks.h"
#include "Utf8_Rule.h"

#include <QIODevice>

#include <cstring>
#include <memory>

namespace workspace {

namespace {

using text_coding::Read_Block;

// What a pass over the file found.
enum class Pass {
    Done,
    Not_Utf8, // the bytes proved not to be valid UTF-8
    Failed,   // a read failed, or the file grew past `most` bytes
};

// The bytes counted: their number and their lone breaks.
struct Byte_Count
{
    qsizetype bytes = 0;
    qsizetype lone = 0;
};

// Counts the file from its start, refusing it as soon as the bytes so far
// cannot fit. Nothing for a failed read.
std::optional<Byte_Count> countBytes(QIODevice &file, char *data, bool singleByte,
                                     qsizetype capacity)
{
    if (!file.seek(0))
        return std::nullopt;
    Byte_Count count;
    bool afterCr = false;
    for (;;) {
        const qint64 got = readBlock(file, data, Read_Block);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return count;
        const QByteArrayView block(data, got);
        count.lone += loneBreaks(block);
        // A CR ending one block and an LF starting the next are one break.
        if (afterCr && block.front() == '\n')
            count.lone -= 2;
        afterCr = block.back() == '\r';
        count.bytes += got;
        // A CR that ends the block may yet pair with an LF, so it counts as
        // a plain byte until then.
        if (fewestUnits(count.bytes, count.lone - (afterCr ? 1 : 0), singleByte) > capacity)
            throwTooLarge();
    }
}

// Decodes the file from its start through the writer, in the single-byte
// page of `table` or, without one, as UTF-8, at most `most` bytes of it;
// `seen` says how many there were. UTF-8 sets `path` as decodeUtf8Blocks does.
Pass decodeFile(QIODevice &file, char *data, const Single_Byte_Table *table, Break_Writer &writer,
                qsizetype most, qsizetype &seen, Decode_Path &path)
{
    if (!file.seek(0))
        return Pass::Failed;
    seen = 0;
    // UTF-8 is cut before a character's first byte: the rest of the block is
    // held over to the start of the next.
    qsizetype held = 0;
    for (;;) {
        const qint64 got = readBlock(file, data + held, Read_Block);
        if (got < 0 || seen + got > most)
            return Pass::Failed;
        seen += got;
        const qsizetype n = held + got;
        if (table) {
            decodeTableBlocks(*table, QByteArrayView(data, n), writer);
        } else {
            // At the end, what is held over is decoded, and fails if cut short.
            const qsizetype cut = got == 0 ? n : utf8Cut(data, n);
            if (!decodeUtf8Blocks(QByteArrayView(data, cut), writer, path))
                return Pass::Not_Utf8;
            held = n - cut;
            std::memmove(data, data + cut, size_t(held));
        }
        if (got == 0 || writer.overflowed())
            return Pass::Done;
    }
}

} // namespace

std::optional<QString> decodeFileNormalised(QIODevice &file, const Code_Page &page,
                                            qsizetype capacity, Text_Reading &reading)
{
    // A file under /proc gives no size.
    const qsizetype size = file.size();
    if (size <= 0)
        return std::nullopt;
    // Room for the start of a character held over from the previous block.
    const auto buffer = std::make_unique_for_overwrite<char[]>(Read_Block + utf8::Longest);
    char *const data = buffer.get();
    const qint64 head = readBlock(file, data, 3);
    if (head < 0 || byteOrderMark(QByteArrayView(data, head)) != Byte_Order_Mark::None)
        return std::nullopt;

    // Every byte gives at most two units. A file of at most half the capacity
    // fits whatever its bytes are, and is decoded as it is read into a buffer
    // of that bound: what it leaves over is never touched and costs no
    // memory. A bigger file is counted first, so that one too big is refused
    // before its buffer is made, and the buffer is made to the count.
    auto table = tableFor(page.number());
    std::optional<Byte_Count> count;
    if (size > capacity / 2) {
        count = countBytes(file, data, table != nullptr, capacity);
        if (!count)
            return std::nullopt;
    }
    reading.read = count ? File_Read::Counted_Blocks : File_Read::Blocks;
    reading.page = page.number();
    // In UTF-8 the text may come out shorter than counted: no more than the
    // capacity is made, and text that overflows it does not fit.
    const qsizetype units = count ? count->bytes + count->lone : 2 * size;
    const bool capped = units > capacity;
    // Read no more than was counted or, uncounted, than the buffer holds.
    const qsizetype most = count ? count->bytes : size;
    QString text = QString(capped ? capacity : units, Qt::Uninitialized);
    auto *const out = reinterpret_cast<char16_t *>(text.data());
    auto *const last = out + text.size();
    qsizetype seen = 0;
    if (!table) {
        Break_Writer writer(out, last);
        reading.path = Decode_Path::Fast_Path;
        const Pass pass = decodeFile(file, data, nullptr, writer, most, seen, reading.path);
        if (pass == Pass::Failed)
            return std::nullopt;
        // Over the capacity the text does not fit, whichever way it is read;
        // within it, the bytes must have changed since the count.
        if (writer.overflowed() && capped)
            throwTooLarge();
        if (pass == Pass::Done) {
            if (writer.overflowed() || (count && seen != count->bytes))
                return std::nullopt;
            // What text in other scripts leaves over was never touched, so it
            // costs no memory; the passes that grow the text may use it.
            text.truncate(writer.end() - out);
            return text;
        }
        // One unit a byte from here on, so a counted buffer has just the room.
        if (capped)
            throwTooLarge();
        table = tableFor(Code_Page::Fallback_Number);
        if (!table)
            return std::nullopt;
        reading.page = Code_Page::Fallback_Number;
        reading.path = Decode_Path::Fallback_1251;
    } else {
        reading.path = Decode_Path::Page_Table;
    }
    Break_Writer writer(out, last);
    if (decodeFile(file, data, table.get(), writer, most, seen, reading.path) == Pass::Failed
        || writer.overflowed())
        return std::nullopt;
    // A counted file fills its buffer exactly, unless it changed meanwhile.
    if (count && (seen != count->bytes || writer.end() != last))
        return std::nullopt;
    text.truncate(writer.end() - out);
    return text;
}

} // namespace workspace
