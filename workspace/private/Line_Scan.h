// Finding the CR LF breaks of the line view; the vector loops' switch with it.
#pragma once

#include "Vector_Loops.h"

#include <QStringView>

namespace workspace::line_scan {

// The units of one vector step: an SSE2 register of UTF-16 units.
inline constexpr qsizetype Vector_Units = 8;

// The line operations count what a text holds in slices of this many units,
// so their counters stay narrow and the loops vectorise.
inline constexpr qsizetype Count_Slice = 4096;

// Index of the first CR LF at or after `from`, or -1. A lone CR or LF belongs
// to its line.
[[nodiscard]] inline qsizetype nextBreak(QStringView text, qsizetype from)
{
    for (;;) {
        const qsizetype lf = text.indexOf(u'\n', from);
        if (lf < 0)
            return -1;
        if (lf > 0 && text[lf - 1] == u'\r' && lf - 1 >= from)
            return lf - 1;
        from = lf + 1;
    }
}

// Calls f(line) for every line of the line view, in order.
template <typename F>
void forEachLine(QStringView text, F &&f)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        const qsizetype brk = nextBreak(text, start);
        if (brk < 0) {
            f(text.sliced(start));
            return;
        }
        f(text.sliced(start, brk - start));
        start = brk + 2;
    }
}

} // namespace workspace::line_scan
