// The single-byte pages as lookup tables, shared by the code page, the
// decoders, the encoder and the substitution of what a page lacks.
#pragma once

#include <QByteArrayView>
#include <QChar>

#include <array>
#include <memory>

namespace workspace {

class Break_Writer;

// Both directions of a single-byte page as plain lookups, built once per page.
struct Single_Byte_Table
{
    std::array<char16_t, 256> toUnicode{};
    // '?' is the page's own byte for '?', so it doubles as the substitute.
    std::array<char, 65536> fromUnicode{};
};

// The table of a Windows single-byte page, built at its first use; null for
// UTF-8, a multi-byte page or a number no page has.
[[nodiscard]] std::shared_ptr<const Single_Byte_Table> tableFor(int number);

// Every byte as its character, through the writer in blocks.
void decodeTableBlocks(const Single_Byte_Table &table, QByteArrayView bytes, Break_Writer &writer);

// The unit a single-byte page looks up for the character at `in`, which moves
// past it. A surrogate pair is one character, so it becomes one substitute.
[[nodiscard]] inline char16_t takeCharacter(const char16_t *&in, const char16_t *end)
{
    const char16_t u = *in++;
    if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in))
        ++in;
    return u;
}

// What a unit of a single-byte page reads back as once written: itself, or
// the '?' that stands for what the page lacks.
[[nodiscard]] inline char16_t heldAs(const Single_Byte_Table &table, char16_t u)
{
    return table.toUnicode[static_cast<unsigned char>(table.fromUnicode[u])];
}

} // namespace workspace
