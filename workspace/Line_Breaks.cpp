#include "Line_Breaks.h"

#include "Big_Buffer.h"
#include "Break_Writer.h"
#include "Coding_Sizes.h"
#include "Failure.h"
#include "Line_Scan.h"

#include <algorithm>

using text_coding::Count_Slice;

qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte)
{
    return singleByte ? bytes + lone : 2 * lone + (bytes - lone + 2) / 3;
}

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

void Break_Writer::put(const char16_t *p, const char16_t *const end)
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

const char16_t *Break_Writer::copyRun(const char16_t *p, const char16_t *const end)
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
    QString result = big_buffer::bigString(size + lone);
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
