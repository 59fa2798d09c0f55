// How a text file's bytes become the program's text and back: decoding by
// byte-order mark or code page with every line break made CR LF in the same
// step, a fast path for plain UTF-8, files read in blocks, and encoding handed
// out in blocks. Each works in one buffer of the final size where it can.
#pragma once

#include "Code_Page.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <limits>
#include <optional>

class QIODevice;

// The largest text, in UTF-16 code units, the text area accepts.
inline constexpr qsizetype Memo_Capacity = qsizetype(1) << 29;

// The sizes the decoders and encoders work in, for tests of their edges.
namespace text_coding {
// Bytes decoded in one step; the decoded units stay in the cache on their
// way to the result.
inline constexpr qsizetype Decode_Block = 32 * 1024;
// Units encoded in one step; the encoded block stays small enough to be
// reused from one step to the next.
inline constexpr qsizetype Encode_Block = 64 * 1024;
// Bytes of a file read in one step: small enough to stay in the cache
// between the read and its decoding.
inline constexpr qsizetype Read_Block = qsizetype(1) << 20;
// Bytes whose breaks are counted in one go, so the counters stay narrow and
// the loop vectorises.
inline constexpr qsizetype Count_Slice = 4096;
} // namespace text_coding

// The most bytes a file may have for its text to fit `capacity` units: every
// encoding gives at least one unit per three bytes, after a mark of at most
// three. Saturated, for the largest capacities.
[[nodiscard]] constexpr qsizetype mostBytesFor(qsizetype capacity)
{
    constexpr qsizetype Most = std::numeric_limits<qsizetype>::max();
    return capacity > (Most - 3) / 3 ? Most : 3 * capacity + 3;
}

// The byte-order marks a text file may start with.
enum class Byte_Order_Mark { None, Utf16_Little, Utf16_Big, Utf8 };
// The mark the bytes start with, tested in the order FF FE, FE FF, EF BB BF.
[[nodiscard]] Byte_Order_Mark byteOrderMark(QByteArrayView bytes);
// How many bytes the mark takes.
[[nodiscard]] qsizetype markLength(Byte_Order_Mark mark);

// Bytes that decoding turned into U+FFFD, one each: bytes after a UTF-8 mark
// that are not UTF-8, or the odd last byte of a UTF-16 file. Bytes without a
// mark are read whole in a page and never replaced.
struct Replaced_Bytes
{
    qsizetype count = 0;
    qsizetype firstLine = 0; // counted from 1, a CR LF, lone CR or lone LF ending each
    QStringView encoding;    // u"UTF-8" or u"UTF-16"
};

// How decodeText read the bytes: by their mark, or without one in `page`
// (1251 where UTF-8 was asked for and they are not UTF-8), and what of them
// it replaced.
struct Text_Reading
{
    Byte_Order_Mark mark = Byte_Order_Mark::None;
    int page = Code_Page::Utf8_Number;
    Replaced_Bytes replaced;
};

// The whole bytes of a file decoded by its byte-order mark (FF FE, FE FF,
// EF BB BF, tested in that order, the mark skipped) or else in the page, with
// every CR LF, lone CR and lone LF made CR LF. Byte encodings are decoded and
// mended in one pass into a buffer of the final size, to keep the peak low.
// How it read them goes to `reading`, where given; only bytes that proved
// not to be valid are looked at a second time, to count them.
// Throws Failure("Text exceeds memo capacity") as soon as the text proves
// longer than capacity, before a buffer for it is made.
[[nodiscard]] QString decodeText(QByteArray bytes, const Code_Page &page,
                                 qsizetype capacity = Memo_Capacity,
                                 Text_Reading *reading = nullptr);
// Every CR LF, lone CR and lone LF becomes CR LF; the text comes back
// untouched when it already has no other break. Throws as decodeText does
// when the result would be longer than capacity.
[[nodiscard]] QString normaliseBreaks(QString text, qsizetype capacity = Memo_Capacity);

// A seekable file read in blocks and decoded as decodeText decodes bytes
// without a mark, so no buffer of the whole file is made: in one pass into a
// buffer of the most units it can give, or, where that could be more than
// `capacity`, in two, the first to size the text and refuse one too long as
// soon as the bytes read so far prove it. Nothing where that path does not
// apply (no size, a byte-order mark) or the file grew or failed to read, or
// changed between two passes: the caller then reads it from the start in one
// piece.
[[nodiscard]] std::optional<QString> decodeFileNormalised(QIODevice &file, const Code_Page &page,
                                                          qsizetype capacity);

// Whether the text holds any surrogate, paired or not; a look that vectorises.
[[nodiscard]] bool hasSurrogate(QStringView text);
// Every surrogate in p .. last that is not half of a pair becomes '?'; true
// when there was one.
bool repairSurrogates(char16_t *p, char16_t *last);

// Whether every character of text has bytes of its own in the page, so that
// encodeBlocks writes no substitute for it: in UTF-8 all but a lone
// surrogate, in a single-byte page no character outside it.
[[nodiscard]] bool fitsPage(QStringView text, const Code_Page &page);

// Takes one encoded block; false stops the encoding.
using Block_Sink = std::function<bool(QByteArrayView)>;
// Encodes text in the page, no byte-order mark, handing the bytes over in
// blocks through one reused buffer; a block never ends between the halves of
// a surrogate pair. What the page cannot represent becomes '?': one per
// character, so a surrogate pair gives one '?' and so does a lone surrogate.
// False when the sink stopped it.
bool encodeBlocks(QStringView text, const Code_Page &page, const Block_Sink &sink);

// The text as the page will hold it once written, for what must see the '?'
// the file will have: each character the page cannot represent becomes '?',
// a surrogate pair one '?', as encodeBlocks writes them. UTF-8 keeps every
// character (a lone surrogate, which is none, is the caller's to mend).
// How many units would change, both halves of a pair counted; 0 for none.
[[nodiscard]] qsizetype substitutedUnits(QStringView text, const Code_Page &page);
// Makes p .. last what the page will hold, in place; the units shrink where a
// pair becomes one '?'. Returns the new end.
char16_t *substituteUnrepresentable(char16_t *p, char16_t *last, const Code_Page &page);
