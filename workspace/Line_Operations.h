// The line operations and the one-step conversion. Each whole-list pass puts
// every line back, so a non-empty text ends with CR LF afterwards; each runs in
// time linear in the text. A result beyond the capacity throws and changes nothing.
//
// A pass works on the lines the text had when it began: a parameter that holds
// a line break adds lines, and those are not passed over again.
#pragma once

#include "Work_Text.h"

#include <QString>
#include <QStringView>

namespace workspace {

// The usual parameters: the line-start text, the line-end text and the
// end-of-file text.
inline constexpr QStringView Default_Line_Start = u"\"";
inline constexpr QStringView Default_Line_End = u"\\n\\r\"";
inline constexpr QStringView Default_Terminator = u";";

// Every occurrence of `from` in s becomes `to`, matched without regard to case:
// each UTF-16 unit is compared by its upper case (QChar::toUpper, one unit to
// one unit; a surrogate stays as it is). An empty `from` leaves s as it is.
[[nodiscard]] QString Replace_Text(QStringView s, QStringView from, QStringView to);

// Each line: every a becomes b.
void Replace_Forward(Work_Text &text, QStringView a, QStringView b);
// Each line: every b becomes a.
void Replace_Back(Work_Text &text, QStringView a, QStringView b);
// Each line: prefix in front.
void Add_Prefix(Work_Text &text, QStringView prefix);
// Each line: one leading prefix, matched exactly, taken off.
void Remove_Prefix(Work_Text &text, QStringView prefix);
// Each line: suffix at the end.
void Add_Suffix(Work_Text &text, QStringView suffix);
// Each line: every occurrence of suffix, anywhere in it, removed (any case).
void Remove_Suffix(Work_Text &text, QStringView suffix);
// The last line only: terminator at its end.
void Terminate_Last(Work_Text &text, QStringView terminator);
// The one-step conversion. Each line is written as it must stand inside a C
// string literal to mean exactly that line, by the rule of Literal_Escape.h:
// `\` becomes `\\`, `"` becomes `\"`, a `?` right after a `?` becomes `\?` (no
// trigraph can form), a control character (U+0000 to U+001F but TAB, and
// U+007F) becomes a three-digit octal escape; all else, TAB and non-ASCII
// text included, is kept. Then prefix + line + suffix, the parameters as they
// are; then Terminate_Last. Done in one pass. With a single-byte page, each
// character of the lines that the page cannot represent is first made the '?'
// it will be written as, so the escapes see it: the literal means what the
// file will hold.
void Convert_All(Work_Text &text, QStringView prefix, QStringView suffix, QStringView terminator,
                 const Code_Page &page = Code_Page());

} // namespace workspace
