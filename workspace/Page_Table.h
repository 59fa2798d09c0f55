// The single-byte pages as lookup tables, shared by the code page and the
// file decoders. Internal to workspace/.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>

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
// Every byte as its character.
[[nodiscard]] QString decodeTable(const Single_Byte_Table &table, QByteArrayView bytes);
[[nodiscard]] inline bool isSurrogate(char16_t u)
{
    return (u & 0xF800) == 0xD800;
}
