/*
 * Converts a text to a C string literal in one plain pass, a quoted piece for each line, with a
 * semicolon after the last. Only CR LF ends a line; a lone CR or LF is a control character and
 * becomes an octal escape. Unescaped runs are copied whole, with done marking where the next
 * begins.
 */
#include "Reference_Convert.h"

using namespace Qt::StringLiterals;

namespace {

bool isControl(unsigned c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

} // namespace

QString referenceConvert(const QString &text)
{
    QString out;
    const qsizetype size = text.size();
    if (size == 0)
        return out;
    // A guess that covers markup's usual share of quotes and short lines; a
    // page beyond it only costs a regrowth.
    out.reserve(size + size / 4 + 16);
    const QStringView in(text);
    qsizetype start = 0;
    while (start < size) {
        const qsizetype brk = in.indexOf(u"\r\n", start);
        const qsizetype end = brk < 0 ? size : brk;
        out.append(u'"');
        qsizetype done = start;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = in[i].unicode();
            const bool question = c == u'?' && i > start && in[i - 1] == u'?';
            if (c != u'"' && c != u'\\' && !question && !isControl(c))
                continue;
            out.append(in.sliced(done, i - done)).append(u'\\');
            if (isControl(c)) {
                // Always three digits, the most an octal escape takes, so a digit that follows
                // stays text: LF then 7 gives \0127.
                const char16_t digits[] = {char16_t(u'0' + (c >> 6)),
                                           char16_t(u'0' + ((c >> 3) & 7)),
                                           char16_t(u'0' + (c & 7))};
                out.append(QStringView(digits, 3));
                done = i + 1;
            } else {
                // The character itself still has to be copied, so the next run starts at it.
                done = i;
            }
        }
        out.append(in.sliced(done, end - done)).append(u"\\n\\r\"");
        // A final break leaves start at size, so no empty piece follows it.
        start = brk < 0 ? size : brk + 2;
        if (start >= size)
            out.append(u';');
        out.append(u"\r\n");
    }
    return out;
}
