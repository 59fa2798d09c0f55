// Internals shared by the workspace's sources: finding the CR LF breaks of the
// line view, big buffers, and the block-wise decoding and encoding of files.
// Internal to workspace/.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// The vector loops: SSE2, which every x86-64 processor has, unless the build
// asks for the plain loops alone (the portable preset, so that they are built
// and tested too).
#if defined(__SSE2__) && !defined(VERLINTA_NO_SIMD)
#define VERLINTA_SSE2 1
#include <emmintrin.h>
#endif

class Code_Page;
class QIODevice;

namespace line_scan {

// The line operations count what a text holds in slices of this many units,
// so their counters stay narrow and the loops vectorise.
inline constexpr qsizetype Count_Slice = 4096;

// Index of the first CR LF at or after `from`, or -1. A lone CR or LF belongs
// to its line.
[[nodiscard]] inline qsizetype nextBreak(QStringView text, qsizetype from)
{
    for (;;) {
        const qsizetype lf = text.indexOf(u'\n', from);
        if (lf < 0)
            return -1;
        if (lf > 0 && text[lf - 1] == u'\r' && lf - 1 >= from)
            return lf - 1;
        from = lf + 1;
    }
}

// Calls f(line) for every line of the line view, in order.
template<typename F>
void forEachLine(QStringView text, F &&f)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        const qsizetype brk = nextBreak(text, start);
        if (brk < 0) {
            f(text.sliced(start));
            return;
        }
        f(text.sliced(start, brk - start));
        start = brk + 2;
    }
}

[[noreturn]] void throwTooLarge();

// A big fresh buffer is a new mapping whose every page faults on first touch;
// asking for huge pages before that touch saves most of those faults. Does
// nothing for small buffers or where the system has no such pages.
void adviseHugePages(const void *data, qsizetype bytes);
// An uninitialised string of `size` units, advised as above.
[[nodiscard]] QString bigString(qsizetype size);
// s.reserve(size), advised as above.
void reserveBig(QString &s, qsizetype size);

// How bytes without a byte-order mark are read.
enum class Byte_Decoding {
    Page,         // in the page; for UTF-8, not valid UTF-8 is read in 1251
    Utf8_As_Marked, // UTF-8 after its mark: what is not valid becomes U+FFFD
};

// The fewest units that `bytes` bytes without a mark can decode to with
// their breaks mended, `lone` of them lone CR or LF bytes: in a single-byte
// page one a byte and one more for each lone break; in UTF-8 two for each
// lone break and at least one for every three other bytes.
[[nodiscard]] inline qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte)
{
    return singleByte ? bytes + lone : 2 * lone + (bytes - lone + 2) / 3;
}

// The bytes decoded as the page (or UTF-8, as `how` says), with every CR LF,
// lone CR and lone LF made CR LF, built in one buffer of its final size.
// Throws Failure("Text exceeds memo capacity") for a text longer than
// `capacity`, before making a buffer larger than that.
[[nodiscard]] QString decodeNormalised(QByteArrayView bytes, const Code_Page &page,
                                       Byte_Decoding how, qsizetype capacity);

// A seekable file read in blocks and decoded as decodeNormalised does with
// Byte_Decoding::Page, so no buffer of the whole file is made: in one pass
// into a buffer of the most units it can give, or, where that could be more
// than `capacity`, in two, the first to size the text and refuse one too
// long as soon as the bytes read so far prove it. Nothing where that path
// does not apply (no size, a byte-order mark) or the file grew or failed to
// read, or changed between two passes: the caller then reads it from the
// start in one piece.
[[nodiscard]] std::optional<QString> decodeFileNormalised(QIODevice &file, const Code_Page &page,
                                                          qsizetype capacity);

// Takes one encoded block; false stops the encoding.
using Block_Sink = std::function<bool(QByteArrayView)>;
// Encodes text as Code_Page::encode does, handing the bytes over in blocks of
// about a hundred kilobytes through one reused buffer. False when the sink
// stopped it.
bool encodeBlocks(QStringView text, const Code_Page &page, const Block_Sink &sink);

} // namespace line_scan
