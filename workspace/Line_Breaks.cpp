/*
 * Finds the line breaks that are not yet CR LF and rewrites a text so that all are. Mending a lone
 * CR or LF adds one unit, while a CR LF keeps its length. The rewrite therefore counts first, then
 * fills a buffer of exactly the final size.
 */
#include "Line_Breaks.h"

#include "Break_Writer.h"
#include "Coding_Sizes.h"
#include "Failure.h"

#include <algorithm>

namespace workspace {

using text_coding::Count_Slice;

qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte)
{
    // Adding 2 rounds the division up: 7 bytes with 1 lone break give 2 + 8 / 3 = 4.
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
        // A CR ending a slice is matched with the LF that opens the next, so a slice may add -1,
        // which that LF then cancels.
        for (qsizetype i = start, last = std::min(stop, n - 1); i < last; ++i)
            pairs += unsigned(p[i] == '\r') & unsigned(p[i + 1] == '\n');
        lone += qsizetype(breaks) - 2 * qsizetype(pairs);
    }
    return lone;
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
    // The earlier size check keeps this difference from going negative, and size + lone is not
    // formed until it fits.
    if (lone > capacity - size)
        throwTooLarge();
    QString result = QString(size + lone, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = begin[i];
        if (u == u'\r' || u == u'\n') {
            *out++ = u'\r';
            *out++ = u'\n';
            // Pairs must be recognised exactly as in the count, or the writes would miss the
            // buffer's end.
            if (u == u'\r' && i + 1 < size && begin[i + 1] == u'\n')
                ++i;
        } else {
            *out++ = u;
        }
    }
    return result;
}

} // namespace workspace
