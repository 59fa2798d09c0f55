// Finding the CR LF breaks of the line view, shared by the line model and the
// passes over it. Internal to workspace/.
#pragma once

#include <QString>
#include <QStringView>

namespace line_scan {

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
template<typename F>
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

[[noreturn]] void throwTooLarge();

} // namespace line_scan
