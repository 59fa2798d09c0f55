// Line breaks mended as decoded text is written, and the counts that size the
// text before it is decoded.
#pragma once

#include "Line_Scan.h"

#include <QByteArrayView>

namespace workspace {

// The fewest units that `bytes` bytes without a mark can decode to with
// their breaks mended, `lone` of them lone CR or LF bytes: in a single-byte
// page one a byte and one more for each lone break; in UTF-8 two for each
// lone break and at least one for every three other bytes.
[[nodiscard]] qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte);

// The lone CR and lone LF bytes: each becomes two units. 0x0D and 0x0A are
// whole characters in UTF-8 and in every single-byte page.
[[nodiscard]] qsizetype loneBreaks(QByteArrayView bytes);

// Copies decoded units into the result with every break made CR LF. A CR that
// ends one block and an LF that starts the next are one break.
class Break_Writer
{
public:
    // `limit` is the end of the result's buffer: nothing is written past it.
    Break_Writer(char16_t *out, char16_t *limit) : out_(out), limit_(limit) {}

    // Inline, as the decoders' loops need it: one call a line.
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

} // namespace workspace
