// What valid UTF-8 is, written once: the well-formed byte sequences of
// Unicode, one form of character a row. The decoder's fast path and the
// places where it may cut UTF-8 into blocks are built from these forms, and
// the tests hold both to isValidUtf8.
#pragma once

#include <QByteArrayView>

#include <array>

namespace workspace {

namespace utf8 {

// Byte values from first to last, both included.
struct Byte_Range
{
    unsigned char first;
    unsigned char last;

    [[nodiscard]] constexpr bool holds(unsigned char b) const noexcept
    {
        return b >= first && b <= last;
    }
};

inline constexpr Byte_Range Continuation{0x80, 0xBF};

// A form of character: the range of its first byte, that of its second and
// its length; every later byte is a continuation byte. After E0, ED, F0 and
// F4 the second byte's range is narrower than a continuation byte's: that
// keeps out overlong forms, surrogates and what lies past U+10FFFF. No form
// starts with C0, C1, F5 .. FF or a continuation byte.
struct Form
{
    Byte_Range lead;
    Byte_Range second;
    int length;
};

inline constexpr std::array<Form, 9> Forms = {{
    {{0x00, 0x7F}, {}, 1},           // U+0000 .. U+007F
    {{0xC2, 0xDF}, Continuation, 2}, // U+0080 .. U+07FF
    {{0xE0, 0xE0}, {0xA0, 0xBF}, 3}, // U+0800 .. U+0FFF
    {{0xE1, 0xEC}, Continuation, 3}, // U+1000 .. U+CFFF
    {{0xED, 0xED}, {0x80, 0x9F}, 3}, // U+D000 .. U+D7FF
    {{0xEE, 0xEF}, Continuation, 3}, // U+E000 .. U+FFFF
    {{0xF0, 0xF0}, {0x90, 0xBF}, 4}, // U+10000 .. U+3FFFF
    {{0xF1, 0xF3}, Continuation, 4}, // U+40000 .. U+FFFFF
    {{0xF4, 0xF4}, {0x80, 0x8F}, 4}, // U+100000 .. U+10FFFF
}};
// The two forms the decoder's fast path takes by itself.
inline constexpr const Form &Ascii = Forms[0];
inline constexpr const Form &Two_Bytes = Forms[1];
// The most bytes a character has.
inline constexpr int Longest = 4;

[[nodiscard]] constexpr bool isContinuation(unsigned char b) noexcept
{
    return Continuation.holds(b);
}

namespace detail {
// What the rule needs of the form a first byte starts, in one load: made
// from the table, so that the rule is still the table's.
struct Lead
{
    signed char length; // 0: no form starts with the byte
    Byte_Range second;
};
constexpr std::array<Lead, 256> leads()
{
    std::array<Lead, 256> lead{};
    for (int b = 0; b < 256; ++b) {
        lead[b] = {0, {}};
        for (const Form &form : Forms) {
            if (form.lead.holds(static_cast<unsigned char>(b)))
                lead[b] = {static_cast<signed char>(form.length), form.second};
        }
    }
    return lead;
}
inline constexpr std::array<Lead, 256> Leads = leads();
} // namespace detail

// The length of the valid character that starts at p, or 0 where none does:
// a byte no form starts with, a later byte outside its range, or a character
// cut short by end. p is before end.
[[nodiscard]] inline int characterLength(const char *p, const char *end) noexcept
{
    const auto *const b = reinterpret_cast<const unsigned char *>(p);
    const detail::Lead lead = detail::Leads[b[0]];
    if (end - p < lead.length)
        return 0;
    if (lead.length <= 1)
        return lead.length;
    if (!lead.second.holds(b[1]))
        return 0;
    if (lead.length >= 3 && !isContinuation(b[2]))
        return 0;
    if (lead.length == 4 && !isContinuation(b[3]))
        return 0;
    return lead.length;
}

} // namespace utf8

// Whether the bytes are UTF-8, each of them part of a valid character.
[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);

} // namespace workspace
