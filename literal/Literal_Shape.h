#pragma once
// What the command line adds around the window's conversion: a declaration
// that names the literal, its length, and literals of bounded size.
//
// A literal, for --max-literal, is one double-quoted string token as it
// stands in the written file, both quotes included, counted in the bytes of
// the target's code page: it opens at the first `"` of the line-start text and
// closes at the first `"` after it that no backslash escapes. Text of the
// line-start text before its quote (an indent, a prefix such as L or u8) is
// repeated in front of each piece; the line-end text's part before its
// closing quote is never split, and its part after that quote and the
// end-of-file text stay after the last piece.
#include "Code_Page.h"
#include "Failure.h"
#include "Work_Text.h"

#include <QString>

namespace literal {

struct Literal_Texts
{
    QString lineStart;
    QString lineEnd;
    QString end;
};

struct Literal_Shape
{
    QString name; // empty: no declaration
    bool progmem = false;
    bool length = false;
    qsizetype maxLiteral = 0; // 0: no limit
};

// Texts whose literals cannot be split: the message says why, in one line.
class Texts_Error : public workspace::Message_Error
{
public:
    using workspace::Message_Error::Message_Error;
};

// The smallest limit that works with these texts: the two quotes and the
// longest piece that cannot be cut (an escape, a character, an escape of the
// line-start text, the line-end text's part inside the literal). Throws
// Texts_Error when the texts hold a line break or open and close no literal.
[[nodiscard]] qsizetype smallestLiteralLimit(const Literal_Texts &texts,
                                             const workspace::Code_Page &page);

// The lines a named literal gets around the page's: the declaration in front,
// the literal an empty page declares, the length line after.
[[nodiscard]] QString declarationLine(const Literal_Shape &shape);
[[nodiscard]] QString emptyLiteral(const Literal_Texts &texts);
[[nodiscard]] QString lengthLine(const Literal_Shape &shape);
// What --max-literal puts in where it splits a literal: a close, a break, and
// the line start's text before its quote with the quote that opens again.
[[nodiscard]] QString splitText(const Literal_Texts &texts);

// Turns the text Convert_All made with these texts into the file to write:
// long literals split, then the declaration line in front and the length line
// after. Grows the text in its own buffer where it can.
void shapeLiteral(workspace::Work_Text &text, const Literal_Texts &texts,
                  const Literal_Shape &shape, const workspace::Code_Page &page);

} // namespace literal
