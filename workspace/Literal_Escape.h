// A C string literal's escapes: how a unit of text is written inside one, and
// how C reads an escape sequence back. The conversion's loops (the unit loop,
// the branch-free count, the vector test) are built from the rule here, and
// the literal's splitting reads pieces with the reader here.
#pragma once

#include <QStringView>

#include <algorithm>
#include <array>

namespace workspace::literal_escape {

// What a unit becomes in a literal.
enum class Kind : unsigned char {
    Kept,      // itself
    Backslash, // a backslash, then itself
    Question,  // itself, after a backslash when it follows a `?`: no trigraph
               // can form, whatever the compiler's mode
    Octal,     // a backslash and three octal digits; never \x, whose digits
               // would run into a following hex digit
};

inline constexpr char16_t Question_Mark = u'?';

// The rule. Every unit up to Last_Control but Kept_Control is of
// Control_Kind; the units of Others are of their kind; every other unit,
// non-ASCII text included, is kept.
inline constexpr char16_t Last_Control = 0x1F;
inline constexpr char16_t Kept_Control = u'\t';
inline constexpr Kind Control_Kind = Kind::Octal;

struct Escaped_Unit
{
    char16_t unit;
    Kind kind;
};

inline constexpr std::array<Escaped_Unit, 4> Others{{
    {u'"', Kind::Backslash},
    {u'\\', Kind::Backslash},
    {Question_Mark, Kind::Question},
    {0x7F, Kind::Octal},
}};

// Every unit from 0x80 up is kept: the table of kinds below holds ASCII alone.
// The fast loops test the control range and each of Others on its own.
static_assert(std::all_of(Others.begin(), Others.end(), [](const Escaped_Unit &e) {
    return e.unit > Last_Control && e.unit < 0x80 && e.kind != Kind::Kept;
}));

namespace detail {

constexpr Kind ruleKind(char16_t c)
{
    if (c <= Last_Control && c != Kept_Control)
        return Control_Kind;
    for (const Escaped_Unit &e : Others) {
        if (c == e.unit)
            return e.kind;
    }
    return Kind::Kept;
}

} // namespace detail

// The kind of every ASCII unit: one lookup for the unit loops.
inline constexpr std::array<Kind, 0x80> Ascii_Kinds = [] {
    std::array<Kind, 0x80> kinds{};
    for (char16_t c = 0; c < kinds.size(); ++c)
        kinds[c] = detail::ruleKind(c);
    return kinds;
}();

[[nodiscard]] constexpr Kind kindOf(char16_t c)
{
    return c < Ascii_Kinds.size() ? Ascii_Kinds[c] : Kind::Kept;
}

// Calls put(unit) for each unit c stands as in a literal, the last first (the
// conversion writes back to front); afterQuestion says the unit before c is
// a `?`.
template <typename Put>
constexpr void spellBackwards(char16_t c, bool afterQuestion, Put &&put)
{
    switch (kindOf(c)) {
    case Kind::Octal:
        put(char16_t(u'0' + (c & 7)));
        put(char16_t(u'0' + ((c >> 3) & 7)));
        put(char16_t(u'0' + (c >> 6)));
        put(u'\\');
        return;
    case Kind::Question:
        put(c);
        if (afterQuestion)
            put(u'\\');
        return;
    case Kind::Backslash:
        put(c);
        put(u'\\');
        return;
    case Kind::Kept:
        put(c);
        return;
    }
}

// The units c stands as in a literal, one to four, in order.
struct Spelling
{
    std::array<char16_t, 4> units{};
    unsigned char size = 0;
};

[[nodiscard]] constexpr Spelling spell(char16_t c, bool afterQuestion)
{
    std::array<char16_t, 4> backwards{};
    unsigned char n = 0;
    spellBackwards(c, afterQuestion, [&](char16_t unit) { backwards[n++] = unit; });
    Spelling spelling;
    for (spelling.size = 0; spelling.size < n; ++spelling.size)
        spelling.units[spelling.size] = backwards[n - 1 - spelling.size];
    return spelling;
}

// The units writing c adds to the text.
[[nodiscard]] constexpr unsigned addedUnits(char16_t c, bool afterQuestion)
{
    return spell(c, afterQuestion).size - 1u;
}

// Reading literal text back, as C does.

// One character: a surrogate pair, or one unit.
[[nodiscard]] inline qsizetype characterLength(QStringView s, qsizetype i)
{
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

// The length of the piece of literal text at i that C reads as one: an escape
// sequence (a backslash and up to three octal digits, \x with all its hex
// digits, \u and \U with their four and eight, or a backslash and one
// character), else one character. A backslash at the end stands alone.
[[nodiscard]] inline qsizetype pieceLength(QStringView s, qsizetype i)
{
    const auto isOctal = [](QChar c) { return c >= u'0' && c <= u'7'; };
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    const qsizetype n = s.size();
    if (s[i] != u'\\' || i + 1 >= n)
        return characterLength(s, i);
    const QChar kind = s[i + 1];
    qsizetype j = i + 2;
    if (isOctal(kind)) {
        while (j < n && j < i + 4 && isOctal(s[j]))
            ++j;
    } else if (kind == u'x') {
        while (j < n && isHex(s[j]))
            ++j;
    } else if (kind == u'u' || kind == u'U') {
        const qsizetype digits = kind == u'u' ? 4 : 8;
        while (j < n && j < i + 2 + digits && isHex(s[j]))
            ++j;
    } else {
        j = i + 1 + characterLength(s, i + 1);
    }
    return j - i;
}

} // namespace workspace::literal_escape
