#include "Utf8_Check.h"

#include "Utf8_Rule.h"
#include "Vector_Loops.h"

#include <algorithm>
#include <cstring>

namespace workspace {

namespace {

// Where the ASCII run from i ends: sixteen bytes at a time.
qsizetype asciiEnd(const char *p, qsizetype i, qsizetype n)
{
#ifdef VERLINTA_SSE2
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int high = _mm_movemask_epi8(v);
        if (high != 0)
            return i + __builtin_ctz(unsigned(high));
        i += 16;
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

int leadLength(char b)
{
    return utf8::detail::Leads[static_cast<unsigned char>(b)].length;
}

} // namespace

bool Utf8_Check::feed(const char *p, qsizetype n)
{
    if (!valid_)
        return false;
    qsizetype i = 0;
    if (held_ > 0) {
        // Complete the held character with the block's first bytes; a start
        // that never completes fails at finish().
        std::array<char, 8> joined{};
        std::memcpy(joined.data(), tail_.data(), size_t(held_));
        const qsizetype more = std::min<qsizetype>(n, utf8::Longest - held_);
        if (more > 0)
            std::memcpy(joined.data() + held_, p, size_t(more));
        const int total = held_ + int(more);
        const int length = utf8::characterLength(joined.data(), joined.data() + total);
        if (length == 0) {
            if (more == n && total < leadLength(joined[0])) {
                std::memcpy(tail_.data(), joined.data(), size_t(total));
                held_ = total;
                return true;
            }
            return valid_ = false;
        }
        i = length - held_;
        held_ = 0;
    }
    while (i < n) {
        i = asciiEnd(p, i, n);
        if (i >= n)
            break;
        const int length = utf8::characterLength(p + i, p + n);
        if (length > 0) {
            i += length;
            continue;
        }
        // Not valid here, or a character the block's end cut short.
        const qsizetype left = n - i;
        if (leadLength(p[i]) <= left)
            return valid_ = false;
        std::memcpy(tail_.data(), p + i, size_t(left));
        held_ = int(left);
        return true;
    }
    return true;
}

} // namespace workspace
