// Replace_Text and the passes over the lines of the document.
#include "Failure.h"
#include "Line_Operations.h"
#include "Line_Scan.h"
#include "Literal_Escape.h"
#include "Literal_Pages.h"
#include "Plain_Decode.h"
#include "Work_Text.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Code_Page;
using workspace::Convert_All;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Default_Terminator;
using workspace::encodeBlocks;
using workspace::Failure;
using workspace::Remove_Prefix;
using workspace::Remove_Suffix;
using workspace::Replace_Back;
using workspace::Replace_Forward;
using workspace::Replace_Text;
using workspace::Terminate_Last;
using workspace::Work_Text;

namespace {

// The plain reading of the rule: upper-case copies, search the copy, copy the
// original around each match.
QString referenceReplace(QStringView s, QStringView from, QStringView to)
{
    if (from.isEmpty())
        return s.toString();
    const auto upper = [](QStringView v) {
        QString u(v.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < v.size(); ++i)
            u[i] = v[i].isSurrogate() ? v[i] : v[i].toUpper();
        return u;
    };
    const QString us = upper(s);
    const QString uf = upper(from);
    QString result;
    qsizetype done = 0;
    for (qsizetype at = us.indexOf(uf); at >= 0; at = us.indexOf(uf, done)) {
        result += s.sliced(done, at - done) + to;
        done = at + from.size();
    }
    return result + s.sliced(done);
}

// A line as it must stand in a C string literal, by the plain rule, one unit
// at a time.
QString plainLiteral(QStringView line)
{
    QString out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'\\' || c == u'"')
            out += u'\\' + QChar(c);
        else if (c == u'?' && i > 0 && line[i - 1] == u'?')
            out += u"\\?"_s;
        else if ((c < 0x20 && c != u'\t') || c == 0x7F)
            out += QString::asprintf("\\%03o", unsigned(c));
        else
            out += QChar(c);
    }
    return out;
}

// The conversion as the line view reads: each line got and set in turn, then
// the terminator on the last.
QString plainConvert(const QString &text, const QString &prefix, const QString &suffix,
                     const QString &terminator)
{
    Work_Text work(text);
    const qsizetype n = work.Line_Count();
    for (qsizetype i = 0; i < n; ++i)
        work.Set_Line(i, QString(prefix + plainLiteral(work.Get_Line(i)) + suffix));
    if (n > 0)
        work.Set_Line(n - 1, QString(work.Get_Line(n - 1) + terminator));
    return work.text();
}

// The conversion of lines that hold no CR LF, each read plainly.
QString plainConvertLines(const QStringList &lines, const QString &prefix, const QString &suffix,
                          const QString &terminator)
{
    QString out;
    for (const QString &line : lines)
        out += prefix + plainLiteral(line) + suffix + u"\r\n"_s;
    if (!lines.isEmpty())
        out.insert(out.size() - 2, terminator);
    return out;
}

// What an operation does by the line view, read plainly: each of the lines
// the text had got, changed and set in turn. A new line that holds a break
// (a lone CR and LF brought together) adds lines, which are stepped over, as
// the passes do. Null for an operation it does not know.
QString plainPass(const QString &op, const QString &text, const QString &p1, const QString &p2,
                  const QString &p3)
{
    if (op == u"Convert_All")
        return plainConvert(text, p1, p2, p3);
    Work_Text work(text);
    const qsizetype n = work.Line_Count();
    if (op == u"Terminate_Last") {
        if (n > 0)
            work.Set_Line(n - 1, QString(work.Get_Line(n - 1) + p1));
        return work.text();
    }
    for (qsizetype line = 0, i = 0; line < n; ++line) {
        const QString s = work.Get_Line(i);
        QString t;
        if (op == u"Replace_Forward")
            t = referenceReplace(s, p1, p2);
        else if (op == u"Replace_Back")
            t = referenceReplace(s, p2, p1);
        else if (op == u"Add_Prefix")
            t = p1 + s;
        else if (op == u"Remove_Prefix")
            t = !p1.isEmpty() && s.startsWith(p1) ? s.sliced(p1.size()) : s;
        else if (op == u"Add_Suffix")
            t = s + p1;
        else if (op == u"Remove_Suffix")
            t = referenceReplace(s, p1, QString());
        else
            return QString();
        work.Set_Line(i, t);
        i += QString(t + u"\r\n"_s).count(u"\r\n"_s);
    }
    return work.text();
}

// The lines joined by CR LF, with a final one.
QString lines(std::initializer_list<QString> list)
{
    QString out;
    for (const QString &line : list)
        out += line + u"\r\n"_s;
    return out;
}

// Runs the operation named `op` with its parameters.
void run(const QString &op, Work_Text &text, const QString &p1, const QString &p2,
         const QString &p3)
{
    if (op == u"Replace_Forward")
        Replace_Forward(text, p1, p2);
    else if (op == u"Replace_Back")
        Replace_Back(text, p1, p2);
    else if (op == u"Add_Prefix")
        Add_Prefix(text, p1);
    else if (op == u"Remove_Prefix")
        Remove_Prefix(text, p1);
    else if (op == u"Add_Suffix")
        Add_Suffix(text, p1);
    else if (op == u"Remove_Suffix")
        Remove_Suffix(text, p1);
    else if (op == u"Terminate_Last")
        Terminate_Last(text, p1);
    else if (op == u"Convert_All")
        Convert_All(text, p1, p2, p3);
    else if (op == u"Convert_All in 1251")
        Convert_All(text, p1, p2, p3, Code_Page::fromNumber(1251));
    else
        QFAIL("unknown operation");
}

const QString E = Default_Line_End.toString();

} // namespace

class tst_Line_Operations : public QObject
{
    Q_OBJECT

private slots:
    void replaceText_data();
    void replaceText();
    void replaceTextAgreesWithPlainRule_data();
    void replaceTextAgreesWithPlainRule();
    void operations_data();
    void operations();
    void stepAndInverse();
    void convertTwice();
    void literal_data();
    void literal();
    void literalAgreesWithPlainRule_data();
    void literalAgreesWithPlainRule();
    void escapeRuleAgreesWithPlainRule();
    void everyUnitAtEveryPlace_data();
    void everyUnitAtEveryPlace();
    void capacity_data();
    void capacity();
    void ownTextAgreesWithShared_data();
    void ownTextAgreesWithShared();
};

void tst_Line_Operations::replaceText_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tag") << u"<Div></DIV>"_s << u"div"_s << u"p"_s << u"<p></p>"_s;
    QTest::newRow("quotes") << u"say \"hi\""_s << u"\""_s << u"\\\""_s << u"say \\\"hi\\\""_s;
    QTest::newRow("empty from") << u"aAa"_s << QString() << u"x"_s << u"aAa"_s;
    QTest::newRow("Cyrillic") << u"Дом, дОМ, ДОМ"_s << u"дом"_s << u"X"_s << u"X, X, X"_s;
    QTest::newRow("case kept outside") << u"AbcB"_s << u"b"_s << QString() << u"Ac"_s;
    QTest::newRow("no overlap") << u"aaaaa"_s << u"aa"_s << u"b"_s << u"bba"_s;
    QTest::newRow("to not searched") << u"ab"_s << u"a"_s << u"aa"_s << u"aab"_s;
    QTest::newRow("partial match first") << u"AaAb"_s << u"aab"_s << u"X"_s << u"AX"_s;
    QTest::newRow("repeated partials") << u"abababca"_s << u"ababc"_s << u"-"_s << u"ab-a"_s;
    QTest::newRow("backslash N") << u"a\\nb\\Nc"_s << u"\\N"_s << QString() << u"abc"_s;
    QTest::newRow("longer than s") << u"ab"_s << u"abc"_s << u"x"_s << u"ab"_s;
    QTest::newRow("surrogate pair") << u"😀x😀"_s << u"😀"_s << u"s"_s << u"sxs"_s;
    QTest::newRow("sharp s is itself") << u"ßSSss"_s << u"ß"_s << u"x"_s << u"xSSss"_s;
    QTest::newRow("long s matches s") << u"ſsS"_s << u"s"_s << u"-"_s << u"---"_s;
}

void tst_Line_Operations::replaceText()
{
    QFETCH(QString, s);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    QCOMPARE(Replace_Text(s, from, to), expected);
}

void tst_Line_Operations::replaceTextAgreesWithPlainRule_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("from");

    // Every UTF-16 unit once, so each unit sharing an upper case with the
    // pattern is met.
    QString everyUnit(65536, Qt::Uninitialized);
    for (int u = 0; u < 65536; ++u)
        everyUnit[u] = QChar(char16_t(u));
    for (const QString &from :
         {u"\""_s, u"a"_s, u"S"_s, u"ſ"_s, u"ß"_s, u"д"_s, u"µ"_s, u"K"_s, u"\u01C5"_s, u"\\"_s})
        QTest::newRow(qPrintable(u"every unit, "_s + from)) << everyUnit << from;

    // Many near misses for patterns of several units.
    const QString alphabet = u"aAbsSſ\\nNr\"дДоОмМ"_s;
    QRandomGenerator random(20240611);
    QString mixed;
    for (int i = 0; i < 20000; ++i)
        mixed += alphabet[random.bounded(int(alphabet.size()))];
    for (const QString &from :
         {u"\\n\\r\""_s, u"ss"_s, u"aab"_s, u"дОм"_s, u"Ss"_s, u"\"\""_s, u"abab"_s, u"\\N"_s})
        QTest::newRow(qPrintable(u"mixed, "_s + from)) << mixed << from;
}

void tst_Line_Operations::replaceTextAgreesWithPlainRule()
{
    QFETCH(QString, s);
    QFETCH(QString, from);
    QCOMPARE(Replace_Text(s, from, u"<>"), referenceReplace(s, from, u"<>"));
}

void tst_Line_Operations::operations_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");
    QTest::addColumn<QString>("p3");
    QTest::addColumn<QString>("expected");
    const QString q = u"\""_s;
    const QString bq = u"\\\""_s;
    const QString none;

    for (const char *op : {"Replace_Forward", "Replace_Back", "Add_Prefix", "Remove_Prefix",
                           "Add_Suffix", "Remove_Suffix", "Terminate_Last", "Convert_All"}) {
        QTest::addRow("%s, empty text", op)
            << QString::fromLatin1(op) << QString() << q << E << u";"_s << QString();
    }

    QTest::newRow("forward") << u"Replace_Forward"_s << u"a\"b\r\nc"_s << q << bq << none
                             << u"a\\\"b\r\nc\r\n"_s;
    QTest::newRow("forward, A empty")
        << u"Replace_Forward"_s << u"ab\r\ncd"_s << none << u"x"_s << none << u"ab\r\ncd\r\n"_s;
    QTest::newRow("forward, A = B")
        << u"Replace_Forward"_s << u"xay\r\nz"_s << u"a"_s << u"a"_s << none << u"xay\r\nz\r\n"_s;
    // Matching ignores case, so A = B still writes B's case over the match.
    QTest::newRow("forward, A = B, other case")
        << u"Replace_Forward"_s << u"xAy"_s << u"a"_s << u"a"_s << none << u"xay\r\n"_s;
    QTest::newRow("forward, no match across lines")
        << u"Replace_Forward"_s << u"ab\r\ncd"_s << u"b\r\nc"_s << u"-"_s << none
        << u"ab\r\ncd\r\n"_s;
    QTest::newRow("back") << u"Replace_Back"_s << u"a\\\"b\r\n\\\""_s << q << bq << none
                          << u"a\"b\r\n\"\r\n"_s;
    QTest::newRow("add prefix") << u"Add_Prefix"_s << u"a\r\n\r\nb"_s << q << none << none
                                << u"\"a\r\n\"\r\n\"b\r\n"_s;
    QTest::newRow("add empty prefix")
        << u"Add_Prefix"_s << u"a"_s << none << none << none << u"a\r\n"_s;
    QTest::newRow("remove prefix, one per run") << u"Remove_Prefix"_s << u"\"\"a\r\nb\r\n\""_s << q
                                                << none << none << u"\"a\r\nb\r\n\r\n"_s;
    QTest::newRow("remove longer prefix") << u"Remove_Prefix"_s << u"abcx\r\nab\r\nABCy"_s
                                          << u"abc"_s << none << none << u"x\r\nab\r\nABCy\r\n"_s;
    QTest::newRow("remove empty prefix")
        << u"Remove_Prefix"_s << u"\"a"_s << none << none << none << u"\"a\r\n"_s;
    QTest::newRow("add suffix") << u"Add_Suffix"_s << u"a\r\nb"_s << E << none << none
                                << u"a\\n\\r\"\r\nb\\n\\r\"\r\n"_s;
    QTest::newRow("add suffix holding a break")
        << u"Add_Suffix"_s << u"a\r\nb"_s << u"\r\n"_s << none << none << u"a\r\n\r\nb\r\n\r\n"_s;
    QTest::newRow("remove suffix, also inside")
        << u"Remove_Suffix"_s << u"a\\n\\r\"b\\n\\r\"\r\nc"_s << E << none << none
        << u"ab\r\nc\r\n"_s;
    QTest::newRow("remove suffix, any case")
        << u"Remove_Suffix"_s << u"x\\ny\\N"_s << u"\\N"_s << none << none << u"xy\r\n"_s;
    QTest::newRow("terminate, no break")
        << u"Terminate_Last"_s << u"a\r\nb"_s << u";"_s << none << none << u"a\r\nb;\r\n"_s;
    QTest::newRow("terminate, break")
        << u"Terminate_Last"_s << u"a\r\nb\r\n"_s << u";"_s << none << none << u"a\r\nb;\r\n"_s;
    QTest::newRow("terminate, empty last line")
        << u"Terminate_Last"_s << u"a\r\n\r\n"_s << u";"_s << none << none << u"a\r\n;\r\n"_s;
    QTest::newRow("terminate, only a break")
        << u"Terminate_Last"_s << u"\r\n"_s << u"END"_s << none << none << u"END\r\n"_s;
    QTest::newRow("convert, example")
        << u"Convert_All"_s << u"<p class=\"x\">\r\n</p>"_s << q << E << u";"_s
        << u"\"<p class=\\\"x\\\">\\n\\r\"\r\n\"</p>\\n\\r\";\r\n"_s;
    QTest::newRow("convert, one line")
        << u"Convert_All"_s << u"x"_s << q << E << u";"_s << u"\"x\\n\\r\";\r\n"_s;
    QTest::newRow("convert, empty lines") << u"Convert_All"_s << u"\r\n\r\n"_s << q << E << u";"_s
                                          << u"\"\\n\\r\"\r\n\"\\n\\r\";\r\n"_s;
    QTest::newRow("convert, own texts") << u"Convert_All"_s << u"a\"\r\nb\r\n"_s << u"["_s << u"]"_s
                                        << u"!"_s << u"[a\\\"]\r\n[b]!\r\n"_s;
    QTest::newRow("convert, parameters empty")
        << u"Convert_All"_s << u"\"\r\n"_s << none << none << none << u"\\\"\r\n"_s;
}

void tst_Line_Operations::operations()
{
    QFETCH(QString, op);
    QFETCH(QString, text);
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    QFETCH(QString, p3);
    QFETCH(QString, expected);
    Work_Text work(text);
    run(op, work, p1, p2, p3);
    QCOMPARE(work.text(), expected);
}

void tst_Line_Operations::stepAndInverse()
{
    const QString original = u"<a href=\"x\">\r\n\"q\"\r\nplain\r\n"_s;
    Work_Text work(original);
    Replace_Forward(work, u"\"", u"\\\"");
    Replace_Back(work, u"\"", u"\\\"");
    QCOMPARE(work.text(), original);
    Add_Prefix(work, u"\"");
    Remove_Prefix(work, u"\"");
    QCOMPARE(work.text(), original);
    Add_Suffix(work, E);
    Remove_Suffix(work, E);
    QCOMPARE(work.text(), original);
}

void tst_Line_Operations::convertTwice()
{
    Work_Text work(u"a\"b"_s);
    Convert_All(work, Default_Line_Start, Default_Line_End, Default_Terminator);
    QCOMPARE(work.text(), u"\"a\\\"b\\n\\r\";\r\n"_s);
    // The second run escapes the first one's literal, backslashes included.
    Convert_All(work, Default_Line_Start, Default_Line_End, Default_Terminator);
    QCOMPARE(work.text(), lines({uR"("\"a\\\"b\\n\\r\";\n\r";)"_s}));
}

void tst_Line_Operations::literal_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    const QString end = uR"(\n\r")"_s;
    const auto row = [&](const char *name, const QString &page,
                         std::initializer_list<QString> literal) {
        QTest::newRow(name) << page << lines(literal);
    };
    row("regular expression", uR"(var n = /\d+\.\d*/;)"_s, {uR"("var n = /\\d+\\.\\d*/;\n\r";)"_s});
    row("JavaScript line feed", uR"(alert('line1\nline2');)"_s,
        {uR"("alert('line1\\nline2');\n\r";)"_s});
    row("escaped quotes", uR"(s = "say \"hi\"";)"_s, {uR"("s = \"say \\\"hi\\\"\";\n\r";)"_s});
    row("CSS escape", uR"(content:"\201C")"_s, {uR"("content:\"\\201C\"\n\r";)"_s});
    row("Windows path", uR"("C:\\temp\\")"_s, {uR"("\"C:\\\\temp\\\\\"\n\r";)"_s});
    row("nullish operators", u"b ?? c; d ?\?= e"_s, {uR"("b ?\? c; d ?\?= e\n\r";)"_s});
    row("three questions", u"???"_s, {uR"("?\?\?\n\r";)"_s});
    row("trigraph bracket", u"x?\?(0?\?)"_s, {uR"("x?\?(0?\?)\n\r";)"_s});
    row("only a backslash", u"\\"_s, {uR"("\\\n\r";)"_s});
    row("ends in a question", u"why?"_s, {uR"("why?\n\r";)"_s});
    row("question across a break", u"a?\r\n?b"_s, {uR"("a?\n\r")"_s, uR"("?b\n\r";)"_s});
    row("empty line", u"a\r\n\r\nb\r\n"_s, {u"\"a"_s + end, u"\""_s + end, u"\"b"_s + end + u';'});
    row("Cyrillic", u"Привет, \"мир\""_s, {uR"("Привет, \"мир\"\n\r";)"_s});
    row("TAB kept", u"\t<td>\tx"_s, {u"\"\t<td>\tx"_s + end + u';'});
    row("control characters", u"\x01 \x1B[0m \x7F \x1F"_s, {uR"("\001 \033[0m \177 \037\n\r";)"_s});
    row("NUL before a digit", u"a"_s + QChar(u'\0') + u"7"_s, {uR"("a\0007\n\r";)"_s});
    row("lone CR and LF in a line", u"a\rb\nc"_s, {uR"("a\015b\012c\n\r";)"_s});
    row("non-ASCII controls kept", u"\u0085\u00A0\u2028"_s,
        {u"\"\u0085\u00A0\u2028"_s + end + u';'});
    row("all together", u"<a href=\"\\\\srv\">?\?=</a>\r\n\x7F?\\?\r\n"_s,
        {uR"("<a href=\"\\\\srv\">?\?=</a>\n\r")"_s, uR"("\177?\\?\n\r";)"_s});
}

// The literal of each page, on a text of its own and on one shared with
// another owner, who keeps the page.
void tst_Line_Operations::literal()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const QString before(page.constData(), page.size());
    Work_Text shared(page);
    Convert_All(shared, Default_Line_Start, Default_Line_End, Default_Terminator);
    QCOMPARE(shared.text(), expected);
    QCOMPARE(page, before);
    Work_Text own(QString(page.constData(), page.size()));
    Convert_All(own, Default_Line_Start, Default_Line_End, Default_Terminator);
    QCOMPARE(own.text(), expected);
}

void tst_Line_Operations::literalAgreesWithPlainRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("codePage");
    // Every UTF-16 unit, in lines of a length that puts each at every place
    // of a vector step, with runs of `?` across the lines' ends.
    QString everyUnit;
    for (unsigned u = 0; u < 65536; ++u) {
        everyUnit += QChar(char16_t(u));
        if (u % 61 == 0)
            everyUnit += u"??"_s;
        if (u % 257 == 256)
            everyUnit += u"?\r\n?"_s;
    }
    // A single-byte page lacks most units, and each surrogate pair, next to
    // a `?` and a trigraph's last character.
    QString lacking;
    for (const QString &unit : {u"中"_s, u"\U0001F600"_s, u"\u20AC"_s, u"?"_s, u"/"_s, u"Д"_s})
        for (const QString &next : {u"?"_s, u"中"_s, u"="_s, u"\U0001F600"_s})
            lacking += unit + next + u"?"_s;
    for (const int page : {Code_Page::Utf8_Number, 1251}) {
        const auto row = [page](const char *name, const QString &text) {
            QTest::addRow("%s, %d", name, page) << text << page;
        };
        row("every unit", everyUnit);
        row("what the page may lack", lacking);
        // Pairs the counting pass must see whole, at the edge of its slices.
        const std::pair<const char *, QString> pairs[] = {{"CR LF", u"\r\n"_s},
                                                          {"two questions", u"??"_s},
                                                          {"backslash quote", u"\\\""_s},
                                                          {"lacking, question", u"中?"_s}};
        for (const auto &[name, pair] : pairs) {
            for (const qsizetype before : {qsizetype(-2), qsizetype(-1), qsizetype(0)}) {
                const QString text =
                    QString(workspace::line_scan::Count_Slice + before, u'a') + pair + u"?Д"_s;
                row(qPrintable(u"%1 at slice edge %2"_s.arg(QLatin1StringView(name)).arg(before)),
                    text);
            }
        }
        row("all pieces", literal_pages::allTogether());
        row("generated", literal_pages::generated(64 * 1024));
        for (const auto &piece : literal_pages::pieces())
            row(piece.first, piece.second);
    }
}

// The literal means what the file will hold: what the page lacks is the
// '?' the encoder writes, read back as the page reads it, before the rule.
void tst_Line_Operations::literalAgreesWithPlainRule()
{
    QFETCH(QString, text);
    QFETCH(int, codePage);
    const Code_Page page = Code_Page::fromNumber(codePage);
    QCOMPARE(page.number(), codePage);
    QByteArray written;
    QVERIFY(encodeBlocks(text, page, [&written](QByteArrayView bytes) {
        written += bytes;
        return true;
    }));
    const QString held = page.isUtf8() ? text : plainDecode(written, page);
    const QString expected = plainConvert(held, u"<"_s, u">"_s, u";"_s);
    const QString before(text.constData(), text.size());
    Work_Text shared(text);
    Convert_All(shared, u"<", u">", u";", page);
    QCOMPARE(shared.text(), expected);
    QCOMPARE(text, before);
    Work_Text own(QString(text.constData(), text.size()));
    Convert_All(own, u"<", u">", u";", page);
    QCOMPARE(own.text(), expected);
}

// The rule itself, over every UTF-16 unit after a `?` and after another unit:
// what it writes is the plain rule's, what it says it adds is what it writes,
// and C's reading takes what it writes as one piece, whatever follows.
void tst_Line_Operations::escapeRuleAgreesWithPlainRule()
{
    for (unsigned u = 0; u < 65536; ++u) {
        const auto c = char16_t(u);
        for (const bool afterQuestion : {false, true}) {
            const workspace::literal_escape::Spelling spelling =
                workspace::literal_escape::spell(c, afterQuestion);
            const QString written(reinterpret_cast<const QChar *>(spelling.units.data()),
                                  spelling.size);
            const QString before = afterQuestion ? u"?"_s : u"a"_s;
            const QString context = u"U+%1 after %2"_s.arg(u, 4, 16, QChar(u'0')).arg(before);
            QVERIFY2(written == plainLiteral(QString(before + QChar(c))).sliced(1),
                     qPrintable(context));
            QVERIFY2(workspace::literal_escape::addedUnits(c, afterQuestion) + 1
                         == unsigned(written.size()),
                     qPrintable(context));
            for (const QString &next : {u"7"_s, u"f"_s, u"\U0001F600"_s})
                QVERIFY2(workspace::literal_escape::pieceLength(QString(written + next), 0)
                             == written.size(),
                         qPrintable(context + u", then "_s + next));
        }
    }
}

void tst_Line_Operations::everyUnitAtEveryPlace_data()
{
    QTest::addColumn<QStringList>("lines");
    constexpr qsizetype Step = workspace::line_scan::Vector_Units;
    // Each UTF-16 unit on a line of its own, after a `?` or not, at each place
    // of the conversion's vector step, which is taken back from the line's
    // end; before it a run long enough for whole steps.
    for (const QChar before : {u'a', u'?'}) {
        for (qsizetype place = 0; place < Step; ++place) {
            QStringList lines;
            lines.reserve(65536);
            for (unsigned u = 0; u < 65536; ++u)
                lines << QString(2 * Step, u'x') + before + QChar(char16_t(u))
                             + QString(place, u'y');
            QTest::addRow("every unit after '%c', %d from the end", char(before.unicode()),
                          int(place))
                << lines;
        }
    }
    // Each ASCII unit (every unit beyond is kept) at an edge of the counting
    // pass's slices, after a `?` or not: the last of a slice, the first of the
    // next with the unit before it in the slice before, and the second.
    constexpr qsizetype Slice = workspace::line_scan::Count_Slice;
    for (const QChar before : {u'a', u'?'}) {
        for (const qsizetype edge : {qsizetype(-1), qsizetype(0), qsizetype(1)}) {
            QString line(129 * Slice, u'x');
            for (unsigned u = 0; u < 128; ++u) {
                const qsizetype at = (u + 1) * Slice + edge;
                line[at - 1] = before;
                line[at] = QChar(char16_t(u));
            }
            QTest::addRow("ASCII after '%c' at slice edge %d", char(before.unicode()), int(edge))
                << QStringList{line};
        }
    }
}

// The fast paths (the vector test, the unit loop, the count) against the plain
// rule, on a text of its own and on one shared with another owner. The
// portable build takes the unit loop alone over the same rows.
void tst_Line_Operations::everyUnitAtEveryPlace()
{
    QFETCH(QStringList, lines);
    const QString text = lines.join(u"\r\n"_s);
    const QString expected = plainConvertLines(lines, u"<"_s, u">"_s, u";"_s);
    Work_Text shared(text);
    Convert_All(shared, u"<", u">", u";");
    QCOMPARE(shared.text(), expected);
    Work_Text own(QString(text.constData(), text.size()));
    Convert_All(own, u"<", u">", u";");
    QCOMPARE(own.text(), expected);
}

void tst_Line_Operations::capacity_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<bool>("fits");

    // "a\"\r\nb": each row's result is one unit over, or exactly at, the capacity.
    const QString text = u"a\"\r\nb"_s;
    QTest::newRow("forward over") << u"Replace_Forward"_s << text << u"\""_s << u"\\\""_s
                                  << qsizetype(7) << false;
    QTest::newRow("forward at") << u"Replace_Forward"_s << text << u"\""_s << u"\\\""_s
                                << qsizetype(8) << true;
    QTest::newRow("final break over")
        << u"Remove_Prefix"_s << text << u"\""_s << QString() << qsizetype(6) << false;
    QTest::newRow("prefix over") << u"Add_Prefix"_s << text << u"<<"_s << QString() << qsizetype(10)
                                 << false;
    QTest::newRow("prefix at") << u"Add_Prefix"_s << text << u"<<"_s << QString() << qsizetype(11)
                               << true;
    QTest::newRow("suffix over") << u"Add_Suffix"_s << text << u">"_s << QString() << qsizetype(8)
                                 << false;
    QTest::newRow("terminate over")
        << u"Terminate_Last"_s << text << u";"_s << QString() << qsizetype(7) << false;
    QTest::newRow("terminate at") << u"Terminate_Last"_s << text << u";"_s << QString()
                                  << qsizetype(8) << true;
    QTest::newRow("convert over") << u"Convert_All"_s << text << u"\""_s << E << qsizetype(20)
                                  << false;
    QTest::newRow("convert at") << u"Convert_All"_s << text << u"\""_s << E << qsizetype(21)
                                << true;
    // What the page lacks is a '?', escaped after a '?': "\"?\\?\\n\\r\";\r\n".
    for (const QString &lacking : {u"中"_s, u"\U0001F600"_s}) {
        const QString page = lacking + u'?';
        QTest::addRow("convert in 1251 over, %d units", int(lacking.size()))
            << u"Convert_All in 1251"_s << page << u"\""_s << E << qsizetype(11) << false;
        QTest::addRow("convert in 1251 at, %d units", int(lacking.size()))
            << u"Convert_All in 1251"_s << page << u"\""_s << E << qsizetype(12) << true;
    }
    // A pass under which no line grows fits a text already at the capacity.
    QTest::newRow("same size, at")
        << u"Replace_Forward"_s << u"a\r\n"_s << u"a"_s << u"b"_s << qsizetype(3) << true;
    QTest::newRow("nothing removed, at")
        << u"Remove_Prefix"_s << u"a\r\n"_s << u"\""_s << QString() << qsizetype(3) << true;
    // Within two units of the capacity and no final break: whether the result
    // fits depends on what the pass removes.
    // A pattern holding a CR matches inside a break too, but only what lies
    // in a line is replaced: the result fits exactly.
    QTest::newRow("pattern with CR, at")
        << u"Replace_Forward"_s << u"a\rb\r\n"_s << u"\r"_s << u"xx"_s << qsizetype(6) << true;
    QTest::newRow("shrinks into the capacity")
        << u"Remove_Suffix"_s << u"aa"_s << u"a"_s << QString() << qsizetype(2) << true;
    QTest::newRow("shrinks too little")
        << u"Remove_Suffix"_s << u"aab"_s << u"b"_s << QString() << qsizetype(3) << false;
    QTest::newRow("break added, over")
        << u"Remove_Prefix"_s << u"aa"_s << u"\""_s << QString() << qsizetype(3) << false;
}

void tst_Line_Operations::capacity()
{
    QFETCH(QString, op);
    QFETCH(QString, text);
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    QFETCH(qsizetype, capacity);
    QFETCH(bool, fits);
    Work_Text work(text, capacity);
    try {
        run(op, work, p1, p2, u";"_s);
        QVERIFY2(fits, "no failure");
        QCOMPARE(work.text().size(), capacity);
    } catch (const Failure &failure) {
        QVERIFY2(!fits, qPrintable(failure.message()));
        QCOMPARE(failure.message(), u"Text exceeds memo capacity"_s);
        QCOMPARE(work.text(), text);
    }
}

void tst_Line_Operations::ownTextAgreesWithShared_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");

    QTest::newRow("Replace_Forward") << u"Replace_Forward"_s << u"\""_s << u"\\\""_s;
    QTest::newRow("Replace_Back") << u"Replace_Back"_s << u"\""_s << u"\\\""_s;
    QTest::newRow("Replace_Forward, any case") << u"Replace_Forward"_s << u"DiV"_s << u"p"_s;
    QTest::newRow("Replace_Forward, one unit, any case")
        << u"Replace_Forward"_s << u"x"_s << QString();
    QTest::newRow("Replace_Forward, empty A") << u"Replace_Forward"_s << QString() << u"q"_s;
    QTest::newRow("Add_Prefix") << u"Add_Prefix"_s << u"<<"_s << QString();
    QTest::newRow("Add_Prefix, empty") << u"Add_Prefix"_s << QString() << QString();
    QTest::newRow("Remove_Prefix") << u"Remove_Prefix"_s << u"\""_s << QString();
    QTest::newRow("Add_Suffix") << u"Add_Suffix"_s << E << QString();
    QTest::newRow("Remove_Suffix") << u"Remove_Suffix"_s << E << QString();
    QTest::newRow("Terminate_Last") << u"Terminate_Last"_s << u";"_s << QString();
    QTest::newRow("Convert_All") << u"Convert_All"_s << u"\""_s << E;
    QTest::newRow("Convert_All, empty parameters") << u"Convert_All"_s << QString() << QString();
    QTest::newRow("Remove_Prefix, longer") << u"Remove_Prefix"_s << u"aa"_s << QString();
    QTest::newRow("Remove_Suffix, any case") << u"Remove_Suffix"_s << u"A"_s << QString();
    QTest::newRow("Replace_Back, growing") << u"Replace_Back"_s << u"\"\"\""_s << u"\""_s;
}

// Every fast pass gives what the plain line view gives, on a text that
// nothing else shares (rewritten in its own buffer) and on one shared with
// another owner (who keeps the old text).
void tst_Line_Operations::ownTextAgreesWithShared()
{
    QFETCH(QString, op);
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    // Lines of every length up to a few vector steps, with quotes, lone CRs
    // and lone LFs at every place.
    QString varied;
    for (int n = 0; n < 40; ++n) {
        for (int k = 0; k < n; ++k)
            varied += k % 7 == n % 7 ? u'"' : k % 11 == n % 5 ? u'\n' : k % 13 == 3 ? u'\r' : u'a';
        varied += u"\r\n"_s;
    }
    const QString texts[] = {
        varied,
        varied + u"tail"_s,
        u""_s,
        u"a"_s,
        u"\r\n"_s,
        u"\r\n\r\n"_s,
        u"a\"b\r\nc"_s,
        u"\"\"\r\n\""_s,
        u"x\r\r\ny\n\rz\r"_s,
        u"\r"_s,
        u"\n\r\n\n"_s,
        u"a\\n\\r\"\r\n\"\\n\\r\"\r\n"_s,
        QString(3000, u'"') + u"\r\n"_s + QString(5000, u'x'),
        u"<Div>x</DIV>\r\n<dIVX>\r\nXdivx"_s,
        literal_pages::allTogether(),
        // A CR LF pair, or a ??, across the counting pass's slice edge.
        QString(workspace::line_scan::Count_Slice - 1, u'a') + u"\r\n\u0414"_s,
        QString(workspace::line_scan::Count_Slice - 1, u'a') + u"??\"\r\n"_s,
    };
    for (const QString &text : texts) {
        const QString expected = plainPass(op, text, p1, p2, u";"_s);
        QVERIFY(!expected.isNull() || text.isEmpty());
        const QString before(text.constData(), text.size());
        Work_Text shared(text);
        run(op, shared, p1, p2, u";"_s);
        QCOMPARE(shared.text(), expected);
        QCOMPARE(text, before);
        Work_Text own(QString(text.constData(), text.size()));
        run(op, own, p1, p2, u";"_s);
        QCOMPARE(own.text(), expected);
    }
}

QTEST_GUILESS_MAIN(tst_Line_Operations)
#include "tst_line_operations.moc"
