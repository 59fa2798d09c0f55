// The line operations against a plain model of what each must do, line by
// line (and the one-step conversion's escapes, in UTF-8 and in a single-byte
// page): the same text, the same refusals at the capacity, and a refused pass
// changes nothing.
//
// Input, cut at 0xFF bytes: the operations (the first byte picks the
// capacity, each next byte one operation, up to eight), the texts a and b, the line-start,
// line-end and end-of-file texts, then the text. Bytes become text as
// fuzz::text says.
#include "Fuzz_Input.h"

#include "Failure.h"
#include "Line_Operations.h"
#include "Plain_Decode.h"
#include "Work_Text.h"

#include <QStringList>

#include <functional>
#include <optional>

using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Code_Page;
using workspace::Convert_All;
using workspace::encodeBlocks;
using workspace::Failure;
using workspace::Remove_Prefix;
using workspace::Remove_Suffix;
using workspace::Replace_Back;
using workspace::Replace_Forward;
using workspace::Terminate_Last;
using workspace::Work_Text;

namespace {

// ---- the model -------------------------------------------------------------

QStringList linesOf(const QString &t)
{
    // A closing CR LF leaves an empty last part, which is no line: "a\r\nb\r\n" gives a and b,
    // "\r\n" one empty line, and an empty text none.
    QStringList lines = t.split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every line comes out with a CR LF, even a last one that had none; an empty text stays empty.
QString wholeList(const QString &t, const std::function<QString(const QString &)> &newLine)
{
    QString result;
    for (const QString &line : linesOf(t))
        result += newLine(line) + QStringLiteral("\r\n");
    return result;
}

// One unit gives one unit, so a match is as long as the text sought; surrogates are compared as
// they are.
char16_t upper(char16_t u)
{
    return QChar::isSurrogate(u) ? u : char16_t(QChar::toUpper(u));
}

QString replaced(const QString &s, const QString &from, const QString &to)
{
    // An empty text sought would match everywhere without moving on, so it changes nothing.
    if (from.isEmpty())
        return s;
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        // The length is checked first, so that the loop below never reads past the end of s.
        bool match = i + from.size() <= s.size();
        for (qsizetype k = 0; match && k < from.size(); ++k)
            match = upper(s[i + k].unicode()) == upper(from[k].unicode());
        if (match) {
            out += to;
            // The search goes on after the match and never looks into what was put in: "aa" to "b"
            // makes "aaa" into "ba".
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The terminator goes before the last break, which is added if absent: with ";" both "x" and
// "x\r\n" give "x;\r\n". An empty text gets none.
QString terminated(const QString &t, const QString &terminator)
{
    if (t.isEmpty())
        return t;
    if (t.endsWith(QStringLiteral("\r\n")))
        return t.first(t.size() - 2) + terminator + QStringLiteral("\r\n");
    return t + terminator + QStringLiteral("\r\n");
}

QString literal(const QString &line)
{
    QString out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'\\' || c == u'"')
            out += QChar(u'\\') + QChar(c);
        else if (c == u'?' && i > 0 && line[i - 1] == u'?')
            out += QStringLiteral("\\?");
        else if ((c < 0x20 && c != u'\t') || c == 0x7F)
            out += QChar(u'\\') + QChar(u'0' + (c >> 6)) + QChar(u'0' + ((c >> 3) & 7))
                   + QChar(u'0' + (c & 7));
        else
            out += QChar(c);
    }
    return out;
}

QString setLine(const QString &t, qsizetype i, const QString &s)
{
    const QStringList lines = linesOf(t);
    if (i < 0 || i >= lines.size())
        return t;
    QString result;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (n == i)
            result += s + QStringLiteral("\r\n");
        else
            result += lines[n]
                      + (n + 1 < lines.size() || t.endsWith(QStringLiteral("\r\n"))
                             ? QStringLiteral("\r\n")
                             : QString());
    }
    return result;
}

// The text as a page reads back what writing it in the page gives.
QString heldIn(const Code_Page &page, const QString &t)
{
    if (page.isUtf8())
        return t;
    QByteArray bytes;
    encodeBlocks(t, page, [&bytes](QByteArrayView block) {
        bytes += block;
        return true;
    });
    return plainDecode(bytes, page);
}

// ---- the run ---------------------------------------------------------------

// The one-step conversion runs in UTF-8 or, on odd line numbers, in 1251.
Code_Page literalPage(qsizetype arg)
{
    // Compared with 0 because the remainder of a negative odd number is -1: line -1 must count as
    // odd.
    return arg % 2 == 0 ? Code_Page() : Code_Page::fromNumber(1251);
}

// Filled by position from input fields 1 to 5, so the order of the members matters.
struct Parameters
{
    QString a, b, prefix, suffix, terminator;
};

// The model's result of operation `op`, and the operation itself.
QString model(int op, qsizetype arg, const QString &t, const Parameters &p)
{
    switch (op) {
    case 0:
        return t.isEmpty() ? t : wholeList(t, [&](const QString &l) -> QString {
            return replaced(l, p.a, p.b);
        });
    // The same replacement with a and b changing places.
    case 1:
        return t.isEmpty() ? t : wholeList(t, [&](const QString &l) -> QString {
            return replaced(l, p.b, p.a);
        });
    case 2:
        return wholeList(t, [&](const QString &l) -> QString { return p.prefix + l; });
    case 3:
        // One prefix at most is taken off, and case counts here: "--x" without "-" is "-x".
        return wholeList(t, [&](const QString &l) -> QString {
            return !p.prefix.isEmpty() && l.startsWith(p.prefix) ? l.sliced(p.prefix.size()) : l;
        });
    case 4:
        return wholeList(t, [&](const QString &l) -> QString { return l + p.suffix; });
    case 5:
        // Every occurrence in the line goes, not just one at its end, and case is ignored.
        return wholeList(
            t, [&](const QString &l) -> QString { return replaced(l, p.suffix, QString()); });
    case 6:
        return terminated(t, p.terminator);
    case 7:
        // The page's round trip comes first, so that the escapes are made from the characters the
        // page holds. Prefix, suffix and terminator are added after escaping and stay as given.
        return terminated(wholeList(heldIn(literalPage(arg), t),
                                    [&](const QString &l) -> QString {
                                        return p.prefix + literal(l) + p.suffix;
                                    }),
                          p.terminator);
    default:
        return setLine(t, arg, p.a);
    }
}

// Indexed by the operation number, so the order must follow the cases of model and run.
constexpr const char *Names[] = {"Replace_Forward", "Replace_Back", "Add_Prefix",
                                 "Remove_Prefix",   "Add_Suffix",   "Remove_Suffix",
                                 "Terminate_Last",  "Convert_All",  "Set_Line"};

void run(int op, qsizetype arg, Work_Text &w, const Parameters &p)
{
    switch (op) {
    case 0:
        Replace_Forward(w, p.a, p.b);
        break;
    case 1:
        Replace_Back(w, p.a, p.b);
        break;
    case 2:
        Add_Prefix(w, p.prefix);
        break;
    case 3:
        Remove_Prefix(w, p.prefix);
        break;
    case 4:
        Add_Suffix(w, p.suffix);
        break;
    case 5:
        Remove_Suffix(w, p.suffix);
        break;
    case 6:
        Terminate_Last(w, p.terminator);
        break;
    case 7:
        Convert_All(w, p.prefix, p.suffix, p.terminator, literalPage(arg));
        break;
    default:
        w.Set_Line(arg, p.a);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // At least seven fields come back, so f[1] to f[6] can be read even from a short input.
    const QList<QByteArrayView> f = fuzz::fields(data, size, 7);
    if (f[0].isEmpty())
        return 0;
    const auto cap = static_cast<unsigned char>(f[0][0]);
    // Small capacities, where the refusals are; 0 a big one, where growing
    // replacements still stay within the fuzzer's memory.
    const qsizetype capacity = cap == 0 ? qsizetype(1) << 16 : qsizetype(cap);
    const Parameters p{fuzz::text(f[1]), fuzz::text(f[2]), fuzz::text(f[3]), fuzz::text(f[4]),
                       fuzz::text(f[5])};
    const QString start = fuzz::text(f[6]);
    if (start.size() > capacity)
        return 0;
    Work_Text w(start, capacity);
    // The operations share one Work_Text, so each starts from what the one before left.
    for (qsizetype k = 1; k < f[0].size() && k <= 8; ++k) {
        const auto byte = static_cast<unsigned char>(f[0][k]);
        const int op = byte % 9;
        const qsizetype line = qsizetype(byte / 9) - 2; // -2 .. 26
        // Taken before the run, both as the model's input and to show that a refusal left the text
        // alone.
        const QString before = w.text();
        const QString expected = model(op, line, before, p);
        bool refused = false;
        try {
            run(op, line, w, p);
        } catch (const Failure &) {
            refused = true;
        }
        // Names the operation first, since a failed fuzz::check ends the process.
        const auto check = [op](bool ok, const char *what) {
            if (!ok)
                std::fprintf(stderr, "in %s:\n", Names[op]);
            fuzz::check(ok, what);
        };
        // The model alone decides whether a refusal is due; a result of exactly the capacity must
        // be taken.
        if (expected.size() > capacity) {
            check(refused, "a result past the capacity was taken");
            check(w.text() == before, "a refused pass changed the text");
            continue;
        }
        check(!refused, "a result within the capacity was refused");
        check(w.text() == expected, "the result differs from the model's");
        const QStringList lines = linesOf(w.text());
        check(w.Line_Count() == lines.size(), "Line_Count differs from the model's");
        // Goes one index past each end, where value() gives an empty string and Get_Line must do
        // the same.
        for (qsizetype i = -1; i <= lines.size(); ++i)
            check(w.Get_Line(i) == lines.value(i), "Get_Line differs from the model's");
    }
    return 0;
}
