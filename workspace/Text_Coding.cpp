#include "Text_Coding.h"

#include "Big_Buffer.h"
#include "Failure.h"
#include "File_Io.h"
#include "Line_Scan.h"
#include "Page_Table.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using big_buffer::bigString;
using text_coding::Count_Slice;
using text_coding::Decode_Block;
using text_coding::Encode_Block;
using text_coding::Read_Block;

// How bytes without a byte-order mark are read.
enum class Byte_Decoding {
    Page,           // in the page; for UTF-8, not valid UTF-8 is read in 1251
    Utf8_As_Marked, // UTF-8 after its mark: what is not valid becomes U+FFFD
};

// The fewest units that `bytes` bytes without a mark can decode to with
// their breaks mended, `lone` of them lone CR or LF bytes: in a single-byte
// page one a byte and one more for each lone break; in UTF-8 two for each
// lone break and at least one for every three other bytes.
qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte)
{
    return singleByte ? bytes + lone : 2 * lone + (bytes - lone + 2) / 3;
}

// The lone CR and lone LF bytes: each becomes two units. 0x0D and 0x0A are
// whole characters in UTF-8 and in every single-byte page.
qsizetype loneBreaks(QByteArrayView bytes)
{
    const auto *const p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype lone = 0;
    for (qsizetype start = 0; start < n; start += Count_Slice) {
        const qsizetype stop = std::min(n, start + Count_Slice);
        unsigned breaks = 0;
        for (qsizetype i = start; i < stop; ++i)
            breaks += unsigned(p[i] == '\r') + unsigned(p[i] == '\n');
        unsigned pairs = 0;
        for (qsizetype i = start, last = std::min(stop, n - 1); i < last; ++i)
            pairs += unsigned(p[i] == '\r') & unsigned(p[i + 1] == '\n');
        lone += qsizetype(breaks) - 2 * qsizetype(pairs);
    }
    return lone;
}

// Copies decoded units into the result with every break made CR LF. A CR that
// ends one block and an LF that starts the next are one break.
class Break_Writer
{
public:
    // `limit` is the end of the result's buffer: nothing is written past it.
    Break_Writer(char16_t *out, char16_t *limit) : out_(out), limit_(limit) {}

    void put(const char16_t *p, const char16_t *const end)
    {
        if (overflow_)
            return;
        if (afterCr_ && p != end) {
            afterCr_ = false;
            if (*p == u'\n')
                ++p;
        }
        while (p != end) {
            p = copyRun(p, end);
            if (p == end)
                return;
            if (limit_ - out_ < 2) {
                overflow_ = true;
                return;
            }
            *out_++ = u'\r';
            *out_++ = u'\n';
            if (*p++ == u'\r') {
                if (p == end) {
                    afterCr_ = true;
                    return;
                }
                if (*p == u'\n')
                    ++p;
            }
        }
    }

    [[nodiscard]] char16_t *end() const noexcept { return out_; }
    // True once the units did not fit: bytes read again that have changed.
    [[nodiscard]] bool overflowed() const noexcept { return overflow_; }

private:
    // Copies up to the next CR or LF and returns where it stopped.
    const char16_t *copyRun(const char16_t *p, const char16_t *const end)
    {
#ifdef VERLINTA_SSE2
        // Eight units at a time, stored whole and then counted: what lies past
        // the break is overwritten next, and the stores stay inside the buffer.
        const __m128i cr = _mm_set1_epi16(0x0D);
        const __m128i lf = _mm_set1_epi16(0x0A);
        while (end - p >= 8 && limit_ - out_ >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out_), v);
            const int hit =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
            if (hit != 0) {
                const int at = __builtin_ctz(unsigned(hit)) / 2;
                out_ += at;
                return p + at;
            }
            p += 8;
            out_ += 8;
        }
#endif
        while (p != end && *p != u'\r' && *p != u'\n') {
            if (out_ == limit_) {
                overflow_ = true;
                return end;
            }
            *out_++ = *p++;
        }
        return p;
    }

    char16_t *out_;
    char16_t *const limit_;
    bool afterCr_ = false;
    bool overflow_ = false;
};

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes the plain part of UTF-8 itself: ASCII, sixteen bytes at a time
// where it can, and two-byte characters (C2-DF and one continuation byte,
// which are valid whatever follows). Stops at the end or before the first
// byte of anything else, which is left to Qt's decoder.
const char *decodePlainUtf8(const char *p, const char *const end, char16_t *&out)
{
    char16_t *o = out;
    while (p != end) {
        // Where a vector step finds more than ASCII, the next sixteen bytes
        // go one character at a time before it looks again.
        const char *stop = end;
#ifdef VERLINTA_SSE2
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(v) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
                p += 16;
                o += 16;
                continue;
            }
            stop = p + 16;
        }
#endif
        while (p < stop) {
            const auto b = static_cast<unsigned char>(*p);
            if (b < 0x80) {
                *o++ = b;
                ++p;
            } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
                *o++ = char16_t(((b & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F));
                p += 2;
            } else {
                out = o;
                return p;
            }
        }
    }
    out = o;
    return p;
}

// Decodes UTF-8 block by block, cutting only before the first byte of a
// character, so each block decodes on its own as the whole would. False as
// soon as the bytes prove not to be valid UTF-8.
bool decodeUtf8Blocks(QByteArrayView bytes, Break_Writer &writer)
{
    // A leading U+FEFF is a character: any byte-order mark is already gone.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    // Never more units than bytes, and a few to spare for the decoder.
    const auto scratch = std::make_unique<char16_t[]>(Decode_Block + 8);
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype stop = std::min(n, start + Decode_Block);
        // A run of more continuation bytes than a character has is not valid
        // anyway, and the decoder finds that on either side of the cut.
        for (int back = 0; back < 3 && stop < n && stop - start > 1 && isContinuation(bytes[stop]);
             ++back)
            --stop;
        const char *p = bytes.data() + start;
        const char *const end = bytes.data() + stop;
        char16_t *out = scratch.get();
        while ((p = decodePlainUtf8(p, end, out)) != end) {
            // The rest of a run of non-ASCII bytes goes to Qt's decoder: it
            // starts with a character's first byte and ends before an ASCII
            // byte, so it decodes, or fails, as it would within the whole.
            const char *run = p + 1;
            while (run != end && static_cast<unsigned char>(*run) >= 0x80)
                ++run;
            QChar *const last =
                decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(p, run - p));
            if (decoder.hasError())
                return false;
            out = reinterpret_cast<char16_t *>(last);
            p = run;
        }
        writer.put(scratch.get(), out);
        start = stop;
    }
    return true;
}

void decodeTableBlocks(const Single_Byte_Table &table, QByteArrayView bytes, Break_Writer &writer)
{
    const auto scratch = std::make_unique<char16_t[]>(Decode_Block);
    for (qsizetype start = 0; start < bytes.size(); start += Decode_Block) {
        const QByteArrayView block =
            bytes.sliced(start, std::min(Decode_Block, bytes.size() - start));
        char16_t *out = scratch.get();
        for (const char byte : block)
            *out++ = table.toUnicode[static_cast<unsigned char>(byte)];
        writer.put(scratch.get(), out);
    }
}

// Where the block from `start` ends: never between the halves of a pair.
qsizetype encodeBlockEnd(QStringView text, qsizetype start)
{
    const qsizetype stop = std::min(text.size(), start + Encode_Block);
    if (stop < text.size() && QChar::isHighSurrogate(text[stop - 1].unicode())
        && QChar::isLowSurrogate(text[stop].unicode()))
        return stop - 1;
    return stop;
}

bool encodeUtf8Blocks(QStringView text, const Block_Sink &sink)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // At most three bytes a unit.
    const auto buffer = std::make_unique<char[]>(3 * Encode_Block + 8);
    QString repaired;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype stop = encodeBlockEnd(text, start);
        QStringView block = text.sliced(start, stop - start);
        // Rare: only text typed or pasted oddly holds a lone surrogate.
        if (hasSurrogate(block)) {
            repaired = block.toString();
            auto *const p = reinterpret_cast<char16_t *>(repaired.data());
            if (repairSurrogates(p, p + repaired.size()))
                block = repaired;
        }
        const char *const end = encoder.appendToBuffer(buffer.get(), block);
        if (!sink(QByteArrayView(buffer.get(), end - buffer.get())))
            return false;
        start = stop;
    }
    return true;
}

// The unit a single-byte page looks up for the character at `in`, which moves
// past it. A surrogate pair is one character, so it becomes one substitute.
inline char16_t takeCharacter(const char16_t *&in, const char16_t *end)
{
    const char16_t u = *in++;
    if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in))
        ++in;
    return u;
}

// What a unit of a single-byte page reads back as once written: itself, or
// the '?' that stands for what the page lacks.
inline char16_t heldAs(const Single_Byte_Table &table, char16_t u)
{
    return table.toUnicode[static_cast<unsigned char>(table.fromUnicode[u])];
}

bool encodeTableBlocks(const Single_Byte_Table &table, QStringView text, const Block_Sink &sink)
{
    const auto buffer = std::make_unique<char[]>(Encode_Block);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype stop = encodeBlockEnd(text, start);
        char *out = buffer.get();
        const char16_t *in = text.utf16() + start;
        const char16_t *const end = text.utf16() + stop;
        while (in != end)
            *out++ = table.fromUnicode[takeCharacter(in, end)];
        if (!sink(QByteArrayView(buffer.get(), out - buffer.get())))
            return false;
        start = stop;
    }
    return true;
}

// Where a block of UTF-8 may be cut so that the next one starts with a
// character's first byte: before a lead byte among the last four bytes. Four
// continuation bytes in a row are not valid anyway.
qsizetype utf8Cut(const char *p, qsizetype n)
{
    for (qsizetype i = n - 1; i >= 0 && i >= n - 4; --i) {
        if (!isContinuation(p[i]))
            return static_cast<unsigned char>(p[i]) >= 0xC0 ? i : n;
    }
    return n;
}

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
// `seen` says how many there were.
Pass decodeFile(QIODevice &file, char *data, const Single_Byte_Table *table, Break_Writer &writer,
                qsizetype most, qsizetype &seen)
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
            if (!decodeUtf8Blocks(QByteArrayView(data, cut), writer))
                return Pass::Not_Utf8;
            held = n - cut;
            std::memmove(data, data + cut, size_t(held));
        }
        if (got == 0 || writer.overflowed())
            return Pass::Done;
    }
}

QString decodeUnicode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // A second mark after the first is text, not a mark.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless
                                         | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Where a line ends, as loading counts lines: at a CR LF, a lone CR or a lone
// LF. `previous` is the unit before `u`.
bool endsLine(char16_t u, char16_t previous)
{
    return u == u'\r' || (u == u'\n' && previous != u'\r');
}

// The bytes Qt's decoder turned into U+FFFD, found by walking the text it
// made beside the bytes: it gives each byte that is no part of a valid
// character a U+FFFD of its own, and a valid EF BF BD is the only other way
// to one.
Replaced_Bytes countReplacedUtf8(QByteArrayView bytes, QStringView text)
{
    Replaced_Bytes replaced{0, 0, u"UTF-8"};
    qsizetype at = 0;
    qsizetype line = 1;
    char16_t previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == QChar::ReplacementCharacter && !bytes.sliced(at).startsWith("\xEF\xBF\xBD")) {
            if (replaced.count++ == 0)
                replaced.firstLine = line;
            at += 1;
        } else if (QChar::isHighSurrogate(u)) {
            at += 4;
            ++i;
        } else {
            at += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
        line += endsLine(u, previous) ? 1 : 0;
        previous = u;
        at = std::min(at, bytes.size());
    }
    return replaced;
}

// The odd last byte of UTF-16, given as one U+FFFD on the text's last line.
Replaced_Bytes oddUtf16Byte(QStringView text)
{
    qsizetype line = 1;
    char16_t previous = 0;
    for (const QChar c : text) {
        line += endsLine(c.unicode(), previous) ? 1 : 0;
        previous = c.unicode();
    }
    return {1, line, u"UTF-16"};
}

// The bytes decoded as the page (or UTF-8, as `how` says), with every CR LF,
// lone CR and lone LF made CR LF, built in one buffer of its final size; the
// page the bytes were read in and what was replaced go to `reading`.
// Throws Failure("Text exceeds memo capacity") for a text longer than
// `capacity`, before making a buffer larger than that.
QString decodeNormalised(QByteArrayView bytes, const Code_Page &page, Byte_Decoding how,
                         qsizetype capacity, Text_Reading &reading)
{
    reading.page = how == Byte_Decoding::Page ? page.number() : Code_Page::Utf8_Number;
    const qsizetype lone = loneBreaks(bytes);
    auto table = how == Byte_Decoding::Page ? tableFor(page.number()) : nullptr;
    if (fewestUnits(bytes.size(), lone, table != nullptr) > capacity)
        throwTooLarge();
    // Exactly this many units in a single-byte page; at most this many in
    // UTF-8, where more than the capacity shows as the buffer overflowing.
    QString text = bigString(std::min(bytes.size() + lone, capacity));
    auto *const out = reinterpret_cast<char16_t *>(text.data());
    auto *const limit = out + text.size();
    if (!table) {
        Break_Writer writer(out, limit);
        const bool valid = decodeUtf8Blocks(bytes, writer);
        // Whichever way it is read, the text does not fit: the fallback page
        // gives one unit a byte, more than the UTF-8 that overflowed.
        if (writer.overflowed())
            throwTooLarge();
        if (valid) {
            // What text in other scripts leaves over was never touched, so it
            // costs no memory; the passes that grow the text may use it.
            text.truncate(writer.end() - out);
            return text;
        }
        text = QString();
        if (how == Byte_Decoding::Utf8_As_Marked) {
            QString marked = decodeUnicode(QStringConverter::Utf8, bytes);
            reading.replaced = countReplacedUtf8(bytes, marked);
            return normaliseBreaks(std::move(marked), capacity);
        }
        if (bytes.size() + lone > capacity)
            throwTooLarge();
        reading.page = Code_Page::Fallback_Number;
        table = tableFor(Code_Page::Fallback_Number);
        if (!table)
            return normaliseBreaks(QString::fromLatin1(bytes), capacity);
        text = bigString(bytes.size() + lone);
    }
    auto *const start = reinterpret_cast<char16_t *>(text.data());
    Break_Writer writer(start, start + text.size());
    decodeTableBlocks(*table, bytes, writer);
    return text;
}

} // namespace

bool hasSurrogate(QStringView text)
{
    const char16_t *const p = text.utf16();
    unsigned hit = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        hit |= unsigned(isSurrogate(p[i]));
    return hit != 0;
}

bool repairSurrogates(char16_t *p, char16_t *const last)
{
    bool repaired = false;
    for (; p != last; ++p) {
        if (!isSurrogate(*p))
            continue;
        if (QChar::isHighSurrogate(*p) && p + 1 != last && QChar::isLowSurrogate(p[1])) {
            ++p;
        } else {
            *p = u'?';
            repaired = true;
        }
    }
    return repaired;
}

std::optional<QString> decodeFileNormalised(QIODevice &file, const Code_Page &page,
                                            qsizetype capacity)
{
    // A file under /proc gives no size.
    const qsizetype size = file.size();
    if (size <= 0)
        return std::nullopt;
    // Room for the start of a character held over from the previous block.
    const auto buffer = std::make_unique<char[]>(Read_Block + 4);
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
    // In UTF-8 the text may come out shorter than counted: no more than the
    // capacity is made, and text that overflows it does not fit.
    const qsizetype units = count ? count->bytes + count->lone : 2 * size;
    const bool capped = units > capacity;
    // Read no more than was counted or, uncounted, than the buffer holds.
    const qsizetype most = count ? count->bytes : size;
    QString text = bigString(capped ? capacity : units);
    auto *const out = reinterpret_cast<char16_t *>(text.data());
    auto *const last = out + text.size();
    qsizetype seen = 0;
    if (!table) {
        Break_Writer writer(out, last);
        const Pass pass = decodeFile(file, data, nullptr, writer, most, seen);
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
    }
    Break_Writer writer(out, last);
    if (decodeFile(file, data, table.get(), writer, most, seen) == Pass::Failed
        || writer.overflowed())
        return std::nullopt;
    // A counted file fills its buffer exactly, unless it changed meanwhile.
    if (count && (seen != count->bytes || writer.end() != last))
        return std::nullopt;
    text.truncate(writer.end() - out);
    return text;
}

bool encodeBlocks(QStringView text, const Code_Page &page, const Block_Sink &sink)
{
    if (const auto table = tableFor(page.number()))
        return encodeTableBlocks(*table, text, sink);
    return encodeUtf8Blocks(text, sink);
}

qsizetype substitutedUnits(QStringView text, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table)
        return 0;
    const char16_t *const p = text.utf16();
    qsizetype changed = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        changed += qsizetype(heldAs(*table, p[i]) != p[i]);
    return changed;
}

char16_t *substituteUnrepresentable(char16_t *p, char16_t *const last, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table)
        return last;
    // Each character is read before its unit is written, at or before it.
    char16_t *w = p;
    for (const char16_t *in = p; in != last;)
        *w++ = heldAs(*table, takeCharacter(in, last));
    return w;
}

QString normaliseBreaks(QString text, qsizetype capacity)
{
    const auto *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    if (size > capacity)
        throwTooLarge();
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
        throwTooLarge();
    QString result = bigString(size + lone);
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

Byte_Order_Mark byteOrderMark(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Byte_Order_Mark::Utf16_Little;
    if (bytes.startsWith("\xFE\xFF"))
        return Byte_Order_Mark::Utf16_Big;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Byte_Order_Mark::Utf8;
    return Byte_Order_Mark::None;
}

qsizetype markLength(Byte_Order_Mark mark)
{
    switch (mark) {
    case Byte_Order_Mark::None:
        return 0;
    case Byte_Order_Mark::Utf16_Little:
    case Byte_Order_Mark::Utf16_Big:
        return 2;
    case Byte_Order_Mark::Utf8:
        return 3;
    }
    return 0;
}

QString decodeText(QByteArray bytes, const Code_Page &page, qsizetype capacity,
                   Text_Reading *reading)
{
    Text_Reading read;
    Text_Reading &how = reading ? *reading : read;
    how = Text_Reading();
    const QByteArrayView view(bytes);
    how.mark = byteOrderMark(view);
    const QByteArrayView body = view.sliced(markLength(how.mark));
    // Byte encodings are decoded with their breaks mended in the same step,
    // straight into the buffer of the final text.
    if (how.mark == Byte_Order_Mark::None)
        return decodeNormalised(body, page, Byte_Decoding::Page, capacity, how);
    if (how.mark == Byte_Order_Mark::Utf8)
        return decodeNormalised(body, page, Byte_Decoding::Utf8_As_Marked, capacity, how);
    // Two bytes a unit, and each of them at least one.
    if (body.size() / 2 > capacity)
        throwTooLarge();
    // The odd last byte is replaced here: Qt's decoder drops it where it is
    // the only one.
    const qsizetype whole = body.size() - body.size() % 2;
    QString text =
        decodeUnicode(how.mark == Byte_Order_Mark::Utf16_Little ? QStringConverter::Utf16LE
                                                                : QStringConverter::Utf16BE,
                      body.first(whole));
    if (whole != body.size()) {
        text += QChar::ReplacementCharacter;
        how.replaced = oddUtf16Byte(text);
    }
    bytes = QByteArray();
    return normaliseBreaks(std::move(text), capacity);
}

bool fitsPage(QStringView text, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table) {
        if (!hasSurrogate(text))
            return true;
        QString copy = text.toString();
        auto *const p = reinterpret_cast<char16_t *>(copy.data());
        return !repairSurrogates(p, p + copy.size());
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // '?' is the substitute: any other character that gives it is missing.
        if (isSurrogate(u) || (table->fromUnicode[u] == '?' && u != u'?'))
            return false;
    }
    return true;
}
