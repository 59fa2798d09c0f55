#include "Utf8_Blocks.h"

#include "Break_Writer.h"
#include "Coding_Sizes.h"
#include "Line_Scan.h"
#include "Utf8_Rule.h"

#include <QChar>

#include <algorithm>
#include <memory>

namespace workspace {

namespace {

using text_coding::Decode_Block;

static_assert(utf8::Ascii.lead.first == 0x00 && utf8::Ascii.lead.last == 0x7F,
              "the vector step takes a byte without its high bit for ASCII");

// Decodes the plain part of UTF-8 by the fast path: ASCII, sixteen bytes at
// a time where it can, and two-byte characters. Stops at the end or before
// the first byte of anything else, which is left to decodeByRule.
const char *decodeFastPath(const char *p, const char *const end, char16_t *&out)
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
            if (utf8::Ascii.lead.holds(b)) {
                *o++ = b;
                ++p;
            } else if (utf8::Two_Bytes.lead.holds(b) && end - p >= 2
                       && utf8::Two_Bytes.second.holds(static_cast<unsigned char>(p[1]))) {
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

// Decodes a run of characters that are not ASCII by the rule, up to the next
// ASCII byte or the end; each becomes one unit or a surrogate pair. Null
// where a byte is no part of a valid character.
const char *decodeByRule(const char *p, const char *const end, char16_t *&out)
{
    char16_t *o = out;
    do {
        const int length = utf8::characterLength(p, end);
        if (length == 0)
            return nullptr;
        const auto *const b = reinterpret_cast<const unsigned char *>(p);
        // The first byte of a character of n bytes carries 7 - n bits of it,
        // each later byte six.
        if (length == 2) {
            *o++ = char16_t(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
        } else if (length == 3) {
            *o++ = char16_t(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
        } else {
            const char32_t c = ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6)
                               | (b[3] & 0x3F);
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        }
        p += length;
    } while (p != end && !utf8::Ascii.lead.holds(static_cast<unsigned char>(*p)));
    out = o;
    return p;
}

} // namespace

qsizetype utf8Cut(const char *p, qsizetype n)
{
    for (qsizetype i = n - 1; i >= 0 && i >= n - utf8::Longest; --i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (!utf8::isContinuation(b))
            return utf8::Ascii.lead.holds(b) ? n : i;
    }
    return n;
}

bool decodeUtf8Blocks(QByteArrayView bytes, Break_Writer &writer, Decode_Path &path)
{
    // Never more units than bytes: a unit for each character of up to three
    // bytes, two for one of four.
    const auto scratch = std::make_unique_for_overwrite<char16_t[]>(Decode_Block);
    const char *const data = bytes.data();
    const qsizetype n = bytes.size();
    bool longer = false;
    for (qsizetype start = 0; start < n;) {
        qsizetype stop = std::min(n, start + Decode_Block);
        if (stop < n)
            stop = start + utf8Cut(data + start, stop - start);
        const char *p = data + start;
        const char *const end = data + stop;
        char16_t *out = scratch.get();
        while ((p = decodeFastPath(p, end, out)) != end) {
            p = decodeByRule(p, end, out);
            if (!p)
                return false;
            // The fast path takes every valid character of one or two bytes.
            longer = true;
        }
        writer.put(scratch.get(), out);
        start = stop;
    }
    if (longer)
        path = Decode_Path::Utf8_Rule;
    return true;
}

} // namespace workspace
