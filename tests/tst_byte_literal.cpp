// Bytes written as C string literals, checked two ways: a reader of the
// pieces that knows C's escapes and what the shortest spelling is, over every
// byte at every place near a piece's edge; and the system's C and C++
// compilers in strict ISO modes (trigraphs on), whose programs print the
// bytes back.
#include "Byte_Array.h"
#include "Byte_Literal.h"
#include "C_Build.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using literal::appendByteLiteral;
using literal::Piece_Width;

namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The shortest octal escape of a byte has this many digits.
int shortestDigits(unsigned char b)
{
    return b >= 64 ? 3 : b >= 8 ? 2 : 1;
}

// Reads the text between a piece's quotes as C does, and says what is not
// the shortest spelling: an escape where the byte may stand as itself, more
// octal digits than needed where no octal digit follows, a `\?` not after a
// `?`, and any `??` (a trigraph). Empty `fault` when all is well.
struct Piece_Read
{
    QByteArray bytes;
    QByteArray fault;
};

Piece_Read readPiece(QByteArrayView s)
{
    static const QByteArray letters = "abtnvfr";
    Piece_Read read;
    const auto fail = [&](const char *what, qsizetype at) {
        if (read.fault.isEmpty())
            read.fault =
                what + QByteArray(" at ") + QByteArray::number(at) + " of " + s.toByteArray();
    };
    for (qsizetype i = 0; i < s.size();) {
        const char c = s[i];
        if (c < 0x20 || c > 0x7E)
            fail("a raw byte", i);
        if (c == '?' && i > 0 && s[i - 1] == '?')
            fail("a trigraph's ??", i);
        if (c == '"')
            fail("an unescaped quote", i);
        if (c != '\\') {
            read.bytes += c;
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) {
            fail("a lone backslash", i);
            break;
        }
        const char e = s[i + 1];
        if (isOctalDigit(e)) {
            qsizetype j = i + 1;
            int value = 0;
            while (j < s.size() && j < i + 4 && isOctalDigit(s[j]))
                value = value * 8 + (s[j++] - '0');
            const auto b = static_cast<unsigned char>(value);
            const int digits = int(j - i - 1);
            if ((b >= 0x20 && b <= 0x7E) || (b >= 7 && b <= 13))
                fail("an octal escape for a byte with a shorter spelling", i);
            if (digits > shortestDigits(b) && !(j < s.size() && isOctalDigit(s[j])))
                fail("more octal digits than needed", i);
            read.bytes += char(b);
            i = j;
        } else if (letters.contains(e)) {
            read.bytes += char(7 + letters.indexOf(e));
            i += 2;
        } else if (e == '\\' || e == '"') {
            read.bytes += e;
            i += 2;
        } else if (e == '?') {
            if (read.bytes.isEmpty() || !read.bytes.endsWith('?'))
                fail("a \\? not after a ?", i);
            read.bytes += '?';
            i += 2;
        } else {
            fail("an unknown escape", i);
            i += 2;
        }
    }
    return read;
}

// Reads what appendByteLiteral wrote, piece by piece, each on its own, so an
// escape cut at an edge shows as a fault. Pieces but the last are full but
// for the longest spelling and the digit the octal rule may push out.
Piece_Read readLiteral(const QByteArray &text, const QByteArray &after)
{
    Piece_Read all;
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.constLast().isEmpty()) {
        all.fault = "no final line end";
        return all;
    }
    lines.removeLast();
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        const bool last = n + 1 == lines.size();
        if (last && !line.endsWith(after)) {
            all.fault = "no " + after + " after the last piece";
            return all;
        }
        if (last)
            line.chop(after.size());
        if (line.size() < 2 || !line.startsWith('"') || !line.endsWith('"')
            || line.size() > Piece_Width || (!last && line.size() < Piece_Width - 6)) {
            all.fault = "a piece of the wrong shape: " + line;
            return all;
        }
        const Piece_Read piece = readPiece(QByteArrayView(line).sliced(1, line.size() - 2));
        if (!piece.fault.isEmpty())
            return piece;
        all.bytes += piece.bytes;
    }
    return all;
}

QByteArray literalOf(QByteArrayView bytes)
{
    QByteArray text;
    appendByteLiteral(text, bytes, ";");
    return text;
}

// Bytes that land at each place near the first piece's end: `at` plain
// bytes before, then `b`, then `next`.
QByteArray atEdge(qsizetype at, unsigned char b, char next, char before = 'a')
{
    return QByteArray(at, before) + char(b) + next;
}

const char Followers[] = {'0', '7', '8', '?', 'a', '\\', '"', '\x01', '\x7F', '\xFF'};

} // namespace

class tst_Byte_Literal : public QObject
{
    Q_OBJECT

private slots:
    void spelling_data();
    void spelling();
    void everyByteAtEveryEdge();
    void compilersReadTheBytes();
    void byteArraySource_data();
    void byteArraySource();
};

void tst_Byte_Literal::spelling_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("literal");
    const auto row = [](const char *name, const QByteArray &bytes, const char *literal) {
        QTest::newRow(name) << bytes << QByteArray(literal);
    };
    row("nothing", "", "\"\";\n");
    row("printable ASCII as itself", "<p class=x>A~ z</p>", "\"<p class=x>A~ z</p>\";\n");
    row("backslash and quote", "\\\"", "\"\\\\\\\"\";\n");
    row("the named controls", "\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\";\n");
    row("NUL alone", QByteArray(1, '\0'), "\"\\0\";\n");
    row("NUL before a digit", QByteArray("\0001", 2), "\"\\0001\";\n");
    row("NUL before 8", QByteArray("\0008", 2), "\"\\08\";\n");
    row("gzip's magic", QByteArray("\x1F\x8B\x08\x00", 4), "\"\\37\\213\\b\\0\";\n");
    row("two digits before a digit",
        "\x1F"
        "7",
        "\"\\0377\";\n");
    row("DEL and the high bytes", "\x7F\x80\xFF", "\"\\177\\200\\377\";\n");
    row("?? runs", "a??b???", "\"a?\\?b?\\?\\?\";\n");
    row("? after an escaped ?", "??\?=", "\"?\\?\\?=\";\n");
    row("apostrophe as itself", "'", "\"'\";\n");
}

void tst_Byte_Literal::spelling()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, literal);
    QCOMPARE(literalOf(bytes), literal);
}

// Every byte value, after each count of plain bytes that puts it at or near
// the end of a piece, before each kind of neighbour, after `?` or not.
void tst_Byte_Literal::everyByteAtEveryEdge()
{
    for (const char before : {'a', '?', '\x01'}) {
        for (qsizetype at = Piece_Width - 14; at <= Piece_Width; ++at) {
            for (int b = 0; b < 256; ++b) {
                for (const char next : Followers) {
                    const QByteArray bytes = atEdge(at, uchar(b), next, before);
                    const Piece_Read read = readLiteral(literalOf(bytes), ";");
                    if (!read.fault.isEmpty() || read.bytes != bytes)
                        QFAIL(qPrintable(u"byte "_s + QString::number(b) + u" after "_s
                                         + QString::number(at) + u": "_s
                                         + QString::fromLatin1(read.fault)));
                }
            }
        }
    }
    // Long runs of what takes the most room, and of `?`, across many edges.
    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(19);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QByteArray runs[] = {QByteArray(1000, '?'), QByteArray(1000, '\0'),
                               QByteArray(QByteArray(1000, '\x01') + QByteArray(300, '1')), random};
    for (const QByteArray &bytes : runs) {
        const Piece_Read read = readLiteral(literalOf(bytes), ";");
        QCOMPARE(read.fault, QByteArray());
        QCOMPARE(read.bytes, bytes);
    }
}

// The compilers read the arrays back: each printed as its size, a line
// break and its bytes.
void tst_Byte_Literal::compilersReadTheBytes()
{
    QList<QByteArray> cases;
    for (qsizetype at = Piece_Width - 5; at <= Piece_Width - 2; ++at) {
        for (int b = 0; b < 256; ++b) {
            for (const char next : {'0', '7', '8', '?'})
                cases.append(atEdge(at, uchar(b), next, b % 2 ? '?' : 'a'));
        }
    }
    for (int n = 1; n <= 210; n += 7)
        cases.append(QByteArray(n, '?'));
    QByteArray every;
    for (int round = 0; round < 16; ++round) {
        for (int b = 0; b < 256; ++b)
            every += char((b * 7 + round) & 0xFF);
    }
    cases.append(every);
    cases.append(QByteArray());

    QByteArray source = "#include <stdio.h>\n";
    source += literal::Long_Strings_Allowed;
    QByteArray expected;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        source += "static const unsigned char a" + QByteArray::number(i) + "[] =\n";
        appendByteLiteral(source, cases[i], ";");
        expected += QByteArray::number(cases[i].size()) + '\n' + cases[i];
    }
    source += literal::Long_Strings_Checked;
    source += "static const unsigned char *const all[] = {\n";
    for (qsizetype i = 0; i < cases.size(); ++i)
        source += "a" + QByteArray::number(i) + ",\n";
    source += "};\nstatic const unsigned long sizes[] = {\n";
    for (qsizetype i = 0; i < cases.size(); ++i)
        source += "sizeof a" + QByteArray::number(i) + " - 1,\n";
    source += "};\n"
              "int main(void)\n"
              "{\n"
              "    unsigned long i;\n"
              "    for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {\n"
              "        printf(\"%lu\\n\", sizes[i]);\n"
              "        fwrite(all[i], 1, sizes[i], stdout);\n"
              "    }\n"
              "    return 0;\n"
              "}\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const C_Compiler &compiler : strictCompilers()) {
        const QString program = buildProgram(compiler, dir.path(), {{u"bytes"_s, source}});
        QVERIFY2(!program.isEmpty(), compiler.name);
        QVERIFY2(runProgram(program) == expected, compiler.name);
    }
}

void tst_Byte_Literal::byteArraySource_data()
{
    QTest::addColumn<bool>("progmem");
    QTest::addColumn<bool>("length");
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("plain") << false << false << QByteArray("const unsigned char page[] =\n")
                           << QByteArray();
    QTest::newRow("PROGMEM and length")
        << true << true << QByteArray("const unsigned char page[] PROGMEM =\n")
        << QByteArray("const unsigned long page_len = sizeof(page) - 1;\n");
}

void tst_Byte_Literal::byteArraySource()
{
    QFETCH(bool, progmem);
    QFETCH(bool, length);
    QFETCH(QByteArray, declaration);
    QFETCH(QByteArray, after);
    const QByteArray bytes("\x1F\x8B\x08");
    QCOMPARE(literal::byteArraySource(bytes, {u"page"_s, progmem, length}),
             literal::Long_Strings_Allowed + declaration + literalOf(bytes)
                 + literal::Long_Strings_Checked + after);
}

QTEST_GUILESS_MAIN(tst_Byte_Literal)
#include "tst_byte_literal.moc"
