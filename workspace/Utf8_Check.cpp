/*
 * Checks streamed bytes for UTF-8 along one of two paths, picked once in the constructor. The
 * vector path compares each sixteen-byte block with the one before it and gathers error bits that
 * only finish() reads; the rule path skips ASCII, asks utf8::characterLength about the rest and
 * stops at the first error. Both carry state from one feed() to the next, so blocks must come in
 * order, with finish() after the last.
 */
#include "Utf8_Check.h"

#include "Utf8_Rule.h"
#include "Vector_Loops.h"

#include <algorithm>
#include <cstring>

#if defined(VERLINTA_SSE2)
#include <tmmintrin.h>
// The build needs only SSE2: target attributes let single functions use SSSE3, and the constructor
// asks the processor before they run.
#define VERLINTA_SSSE3_CHECK 1
#endif

namespace workspace {

namespace {

// Where the ASCII run from i ends: sixteen bytes at a time.
qsizetype asciiEnd(const char *p, qsizetype i, qsizetype n)
{
#ifdef VERLINTA_SSE2
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // One bit a byte, its top bit: a mask of 0x0008 means the first byte past ASCII is at i +
        // 3.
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

#ifdef VERLINTA_SSSE3_CHECK

// The error classes of a pair of bytes (the previous and the current): each
// table gives the classes a nibble allows, and a pair is wrong where the three
// agree on one. Two continuation bytes in a row are wrong unless a lead of
// three or four bytes stands two or three back.
constexpr unsigned char Too_Short = 1 << 0;  // a lead, then no continuation
constexpr unsigned char Too_Long = 1 << 1;   // ASCII, then a continuation
constexpr unsigned char Overlong_3 = 1 << 2; // E0 80..9F
constexpr unsigned char Too_Large = 1 << 3;  // past U+10FFFF
constexpr unsigned char Surrogate = 1 << 4;  // ED A0..BF
constexpr unsigned char Overlong_2 = 1 << 5; // C0, C1
// F5..FF before 80..8F. It can share its bit with Overlong_4: both need a first byte of high
// nibble F and a second of 80..8F, and the low nibbles, 5..F against 0, keep them apart.
constexpr unsigned char Too_Large_1000 = 1 << 6;
constexpr unsigned char Overlong_4 = 1 << 6; // F0 80..8F
constexpr unsigned char Two_Continuations = 1 << 7;
// These three depend on high nibbles alone, so every entry of the low-nibble table must allow
// them.
constexpr unsigned char Carry = Too_Short | Too_Long | Two_Continuations;

__attribute__((target("ssse3"))) __m128i
table(unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3, unsigned char a4,
      unsigned char a5, unsigned char a6, unsigned char a7, unsigned char a8, unsigned char a9,
      unsigned char a10, unsigned char a11, unsigned char a12, unsigned char a13, unsigned char a14,
      unsigned char a15)
{
    return _mm_setr_epi8(char(a0), char(a1), char(a2), char(a3), char(a4), char(a5), char(a6),
                         char(a7), char(a8), char(a9), char(a10), char(a11), char(a12), char(a13),
                         char(a14), char(a15));
}

// The error bits of sixteen bytes after the sixteen before them.
__attribute__((target("ssse3"))) __m128i blockErrors(__m128i input, __m128i previous)
{
    // The shifts below work on 16-bit lanes and pull in bits of the neighbouring byte; this mask
    // drops them.
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // Lane 0 takes the last byte of the previous block, so a pair split between blocks is checked
    // too.
    const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i byte1High = _mm_shuffle_epi8(
        table(Too_Long, Too_Long, Too_Long, Too_Long, Too_Long, Too_Long, Too_Long, Too_Long,
              Two_Continuations, Two_Continuations, Two_Continuations, Two_Continuations,
              Too_Short | Overlong_2, Too_Short, Too_Short | Overlong_3 | Surrogate,
              Too_Short | Too_Large | Too_Large_1000 | Overlong_4),
        _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
    constexpr unsigned char Large = Carry | Too_Large | Too_Large_1000;
    const __m128i byte1Low =
        _mm_shuffle_epi8(table(Carry | Overlong_3 | Overlong_2 | Overlong_4, Carry | Overlong_2,
                               Carry, Carry, Carry | Too_Large, Large, Large, Large, Large, Large,
                               Large, Large, Large, Large | Surrogate, Large, Large),
                         _mm_and_si128(prev1, nibble));
    constexpr unsigned char Cont = Too_Long | Overlong_2 | Two_Continuations;
    const __m128i byte2High = _mm_shuffle_epi8(
        table(Too_Short, Too_Short, Too_Short, Too_Short, Too_Short, Too_Short, Too_Short,
              Too_Short, Cont | Overlong_3 | Too_Large_1000 | Overlong_4,
              Cont | Overlong_3 | Too_Large, Cont | Surrogate | Too_Large,
              Cont | Surrogate | Too_Large, Too_Short, Too_Short, Too_Short, Too_Short),
        _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
    // For ED A0 the entries at E, D and A share only Surrogate, so the lane holds 0x10.
    const __m128i special = _mm_and_si128(_mm_and_si128(byte1High, byte1Low), byte2High);
    const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
    // Saturating subtraction leaves the top bit set only from E0 up: E2 gives 0x82, DF gives 0x7F.
    // The next line does the same from F0 up.
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)));
    const __m128i expected = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
    // The top bit is also Two_Continuations: it cancels where a third or fourth byte is due and
    // came, and stays where one is missing or came unasked. In E2 82 AC, the lane of AC has 0x80
    // on both sides and gives 0.
    return _mm_xor_si128(expected, special);
}

#endif

} // namespace

Utf8_Check::Utf8_Check()
#ifdef VERLINTA_SSSE3_CHECK
    : vectors_(__builtin_cpu_supports("ssse3"))
#else
    : vectors_(false)
#endif
{
}

bool Utf8_Check::feed(const char *p, qsizetype n)
{
    if (!vectors_)
        return feedRule(p, n);
    // Errors do not show in the result here; they wait in errors_ for finish().
    feedVectors(p, n);
    return true;
}

#ifdef VERLINTA_SSSE3_CHECK

__attribute__((target("ssse3"))) void Utf8_Check::feedVectors(const char *p, qsizetype n)
{
    // The zeros previous_ starts with count as ASCII, so a continuation byte at the very start is
    // Too_Long.
    __m128i previous = _mm_load_si128(reinterpret_cast<const __m128i *>(previous_.data()));
    __m128i errors = _mm_load_si128(reinterpret_cast<const __m128i *>(errors_.data()));
    const auto check = [&](const char *block) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        errors = _mm_or_si128(errors, blockErrors(input, previous));
        previous = input;
    };
    qsizetype i = 0;
    // Older bytes go first, to keep the order. With 10 pending and n = 30, 6 complete the block,
    // 16 are checked in place and 8 become pending.
    if (pendingSize_ > 0) {
        const qsizetype more = std::min<qsizetype>(n, 16 - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, p, size_t(more));
        pendingSize_ += int(more);
        i = more;
        if (pendingSize_ == 16) {
            check(pending_.data());
            pendingSize_ = 0;
        }
    }
    for (; n - i >= 16; i += 16)
        check(p + i);
    if (i < n) {
        std::memcpy(pending_.data() + pendingSize_, p + i, size_t(n - i));
        pendingSize_ += int(n - i);
    }
    _mm_store_si128(reinterpret_cast<__m128i *>(previous_.data()), previous);
    _mm_store_si128(reinterpret_cast<__m128i *>(errors_.data()), errors);
}

#else

// Never reached, as vectors_ is false in this build; feed() and finish() still need it to link.
void Utf8_Check::feedVectors(const char *, qsizetype) {}

#endif

bool Utf8_Check::finish()
{
    if (!vectors_)
        return valid_ && held_ == 0;
    // Zeros after the end: a character cut short there is too short.
    const std::array<char, 16> zeros{};
    // Pending bytes have not been checked yet; the zeros fill their block and so force the check.
    feedVectors(zeros.data(), 16 - pendingSize_);
    feedVectors(zeros.data(), 16);
    return std::all_of(errors_.begin(), errors_.end(), [](unsigned char e) { return e == 0; });
}

bool Utf8_Check::feedRule(const char *p, qsizetype n)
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
            // Still too short though the whole block was used up: keep waiting. Otherwise the
            // bytes are there and wrong.
            if (more == n && total < leadLength(joined[0])) {
                std::memcpy(tail_.data(), joined.data(), size_t(total));
                held_ = total;
                return true;
            }
            return valid_ = false;
        }
        // Only the bytes taken from this block count: with E2 82 held and AC next, length is 3 and
        // i becomes 1.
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
        // A length of 0, for a byte that starts no form, fails here too. Past this test at most
        // three bytes are left, which fit tail_.
        if (leadLength(p[i]) <= left)
            return valid_ = false;
        std::memcpy(tail_.data(), p + i, size_t(left));
        held_ = int(left);
        return true;
    }
    return true;
}

} // namespace workspace
