#pragma once
// Bytes as C source: adjacent string literals, one piece a line, each byte
// written the shortest way C reads back as that byte. Valid C11 and C++11;
// the `?` after a `?` is escaped, so no trigraph can form in any mode.
#include <QByteArray>
#include <QByteArrayView>

namespace literal {

// The longest piece, both quotes included.
inline constexpr qsizetype Piece_Width = 100;

// ISO C asks compilers to take literals of 4,095 characters only, and gcc and
// clang say so under -pedantic however the pieces are cut: the data is framed
// by these lines.
inline constexpr char Long_Strings_Allowed[] = "#if defined(__GNUC__)\n"
                                               "#pragma GCC diagnostic push\n"
                                               "#pragma GCC diagnostic ignored "
                                               "\"-Woverlength-strings\"\n"
                                               "#endif\n";
inline constexpr char Long_Strings_Checked[] = "#if defined(__GNUC__)\n"
                                               "#pragma GCC diagnostic pop\n"
                                               "#endif\n";

// Appends the bytes as pieces of at most Piece_Width characters, each on its
// own line ending in LF, with `after` (such as ";") behind the last one. No
// bytes give one empty piece. An escape never straddles two pieces:
// printable ASCII stands as itself but for \\ and \", and \? for a `?` after
// a `?` of the same piece; 7 to 13 as \a \b \t \n \v \f \r; any other byte
// as an octal escape of the fewest digits, three where an octal digit
// follows in the same piece.
void appendByteLiteral(QByteArray &out, QByteArrayView bytes, QByteArrayView after);

// The bytes as one string literal, quotes included, by the same rule: for
// the short texts of a table (a path, a type).
[[nodiscard]] QByteArray stringLiteral(QByteArrayView bytes);

} // namespace literal
