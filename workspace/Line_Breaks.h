// Every line break of a loaded text is CR LF: a CR LF, a lone CR and a lone
// LF alike. The decoder mends the breaks as it writes the text (Break_Writer.h);
// this is the same for a text that is already whole.
#pragma once

#include "Memo_Capacity.h"

#include <QString>

namespace workspace {

// Every CR LF, lone CR and lone LF becomes CR LF; the text comes back
// untouched when it already has no other break. Throws
// Failure("Text exceeds memo capacity") when the result would be longer than
// capacity.
[[nodiscard]] QString normaliseBreaks(QString text, qsizetype capacity = Memo_Capacity);

} // namespace workspace
