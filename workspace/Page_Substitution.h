// The text as a single-byte page will hold it once written, for what must
// see the '?' the file will have before it is written (the conversion, so
// that the literal means what the file holds, and the text area).
#pragma once

#include "Code_Page.h"

#include <QStringView>

namespace workspace {

// Each character the page cannot represent becomes '?', a surrogate pair one
// '?', as encodeBlocks writes them. UTF-8 keeps every character (a lone
// surrogate, which is none, is the caller's to mend).
// How many units would change, both halves of a pair counted; 0 for none.
[[nodiscard]] qsizetype substitutedUnits(QStringView text, const Code_Page &page);
// Makes p .. last what the page will hold, in place; the units shrink where a
// pair becomes one '?'. Returns the new end.
char16_t *substituteUnrepresentable(char16_t *p, char16_t *last, const Code_Page &page);

} // namespace workspace
