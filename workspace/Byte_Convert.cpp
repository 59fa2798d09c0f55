#include "Byte_Convert.h"

#include "Literal_Escape.h"
#include "Page_Table.h"
#include "Utf8_Rule.h"
#include "Vector_Loops.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace workspace {

namespace {

namespace escape = literal_escape;

// The bytes read and mapped at a time, and the room for a line's escaped
// text before it is handed on (an escape is at most four bytes).
constexpr qsizetype Chunk = 64 * 1024;
constexpr qsizetype Text_Room = 64 * 1024;
constexpr qsizetype Longest_Escape = 4;
// What a vector store may write past the room.
constexpr qsizetype Vector_Room = 16;

// Every byte the rule may change, breaks included: the unit loop's bytes.
constexpr std::array<bool, 256> Special = [] {
    std::array<bool, 256> special{};
    for (int b = 0; b < 0x80; ++b)
        special[b] = escape::kindOf(char16_t(b)) != escape::Kind::Kept;
    return special;
}();
static_assert(Special['\r'] && Special['\n'] && !Special['\t']);

// Where the run of bytes the rule keeps, starting at i, ends.
qsizetype plainEnd(const unsigned char *p, qsizetype i, qsizetype n)
{
#ifdef VERLINTA_SSE2
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i low = _mm_cmpeq_epi8(
            _mm_subs_epu8(v, _mm_set1_epi8(char(escape::Last_Control))), _mm_setzero_si128());
        const __m128i kept = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(escape::Kept_Control)));
        __m128i hits = _mm_andnot_si128(kept, low);
        for (const escape::Escaped_Unit &e : escape::Others)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(e.unit))));
        const int hit = _mm_movemask_epi8(hits);
        if (hit != 0)
            return i + __builtin_ctz(unsigned(hit));
        i += 16;
    }
#endif
    while (i < n && !Special[p[i]])
        ++i;
    return i;
}

} // namespace

Byte_Convert::Byte_Convert(Byte_Reading reading, const Code_Page &sourcePage,
                           const Code_Page &targetPage, Literal_Lines &lines)
    : reading_(reading), lines_(lines),
      text_(std::make_unique_for_overwrite<char[]>(Text_Room + Vector_Room))
{
    if (reading == Byte_Reading::Page_To_Utf8) {
        const auto table = tableFor(sourcePage.number());
        Q_ASSERT(table);
        toUtf8_ = std::make_unique<std::array<Utf8_Bytes, 256>>();
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes = QString(QChar(table->toUnicode[b])).toUtf8();
            Utf8_Bytes &to = (*toUtf8_)[b];
            to.size = static_cast<unsigned char>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), to.bytes.begin());
        }
        mapped_ = std::make_unique_for_overwrite<char[]>(3 * Chunk);
    } else if (reading == Byte_Reading::Utf8_To_Page) {
        const auto table = tableFor(targetPage.number());
        Q_ASSERT(table);
        toPage_ = std::make_unique<std::array<char, 65536>>(table->fromUnicode);
        mapped_ = std::make_unique_for_overwrite<char[]>(Chunk + utf8::Longest);
    }
}

Byte_Convert::~Byte_Convert() = default;

void Byte_Convert::feed(const char *p, qsizetype n)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(p);
    for (qsizetype at = 0; at < n; at += Chunk) {
        const qsizetype size = std::min(Chunk, n - at);
        switch (reading_) {
        case Byte_Reading::Same_Bytes:
            escape(bytes + at, size);
            break;
        case Byte_Reading::Page_To_Utf8:
            mapToUtf8(bytes + at, size);
            break;
        case Byte_Reading::Utf8_To_Page:
            mapToPage(bytes + at, size);
            break;
        }
    }
}

void Byte_Convert::mapToUtf8(const unsigned char *p, qsizetype n)
{
    char *w = mapped_.get();
    for (qsizetype i = 0; i < n; ++i) {
        const Utf8_Bytes &to = (*toUtf8_)[p[i]];
        std::memcpy(w, to.bytes.data(), 3);
        w += to.size;
    }
    escape(reinterpret_cast<const unsigned char *>(mapped_.get()), w - mapped_.get());
}

// One byte a character: what the page has, else '?'; a character of four
// bytes is a surrogate pair in the window's text, which gives one '?' too.
// Bytes that are not UTF-8 are never written: such a page takes the other path.
void Byte_Convert::mapToPage(const unsigned char *p, qsizetype n)
{
    char *w = mapped_.get();
    qsizetype i = 0;
    const auto put = [&](const unsigned char *c, int length) {
        char32_t u = 0;
        switch (length) {
        case 1:
            u = c[0];
            break;
        case 2:
            u = char32_t(c[0] & 0x1F) << 6 | (c[1] & 0x3F);
            break;
        case 3:
            u = char32_t(c[0] & 0x0F) << 12 | char32_t(c[1] & 0x3F) << 6 | (c[2] & 0x3F);
            break;
        default:
            u = 0x10000;
            break;
        }
        *w++ = u < 0x10000 ? (*toPage_)[u] : '?';
    };
    while (cutSize_ > 0 && i < n) {
        cut_[cutSize_++] = p[i++];
        const int length =
            utf8::characterLength(reinterpret_cast<const char *>(cut_.data()),
                                  reinterpret_cast<const char *>(cut_.data()) + cutSize_);
        if (length > 0) {
            put(cut_.data(), length);
            cutSize_ = 0;
        } else if (cutSize_ == utf8::Longest) {
            put(cut_.data(), 1);
            cutSize_ = 0;
        }
    }
    while (i < n) {
        const auto *c = reinterpret_cast<const char *>(p + i);
        const int length = utf8::characterLength(c, reinterpret_cast<const char *>(p + n));
        if (length == 0 && n - i < utf8::Longest && p[i] >= 0xC2) {
            std::memcpy(cut_.data(), p + i, size_t(n - i));
            cutSize_ = int(n - i);
            break;
        }
        put(p + i, std::max(length, 1));
        i += std::max(length, 1);
    }
    escape(reinterpret_cast<const unsigned char *>(mapped_.get()), w - mapped_.get());
}

// Copies the run of bytes the rule keeps from i on into the line's text, a
// vector at a time (the store may write past the run, into the room kept for
// it); where the run ends.
qsizetype Byte_Convert::copyPlain(const unsigned char *p, qsizetype i, qsizetype n)
{
    for (;;) {
        if (used_ >= Text_Room)
            flushText();
#ifdef VERLINTA_SSE2
        if (n - i >= 16) {
            const qsizetype end = plainEnd(p, i, i + 16);
            std::memcpy(text_.get() + used_, p + i, 16);
            used_ += end - i;
            if (end < i + 16)
                return end;
            i = end;
            continue;
        }
#endif
        const qsizetype end = plainEnd(p, i, std::min(n, i + (Text_Room - used_)));
        std::memcpy(text_.get() + used_, p + i, size_t(end - i));
        used_ += end - i;
        if (end == n || Special[p[end]])
            return end;
        i = end;
    }
}

void Byte_Convert::flushText()
{
    if (used_ > 0)
        lines_.putText(text_.get(), used_);
    used_ = 0;
}

void Byte_Convert::lineBreak()
{
    if (!lineOpen_)
        lines_.openLine();
    flushText();
    lines_.closeLine();
    lineOpen_ = false;
    afterQuestion_ = false;
}

void Byte_Convert::escape(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        // A CR LF is one break, also where a block falls between the two.
        if (afterCr_) {
            afterCr_ = false;
            if (b == '\n') {
                ++i;
                continue;
            }
        }
        if (b == '\r' || b == '\n') {
            lineBreak();
            afterCr_ = b == '\r';
            ++i;
            continue;
        }
        if (!lineOpen_) {
            lines_.openLine();
            lineOpen_ = true;
        }
        const qsizetype end = copyPlain(p, i, n);
        if (end > i) {
            i = end;
            afterQuestion_ = false;
            continue;
        }
        if (used_ > Text_Room - Longest_Escape)
            flushText();
        const escape::Spelling spelling = escape::spell(char16_t(b), afterQuestion_);
        for (unsigned char k = 0; k < spelling.size; ++k)
            text_[used_++] = char(spelling.units[k]);
        afterQuestion_ = b == escape::Question_Mark;
        ++i;
    }
}

void Byte_Convert::finish()
{
    // A character cut short at the end never comes: such a page does not stream.
    cutSize_ = 0;
    if (lineOpen_)
        lineBreak();
    flushText();
}

} // namespace workspace
