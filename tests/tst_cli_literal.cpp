// --max-literal taken at its word: the real program splits the literals of
// real pages (Debian's minified jQuery, pages of every tricky piece), each
// piece is checked for its length and for what it must never cut, and the
// header is compiled by the system's C compiler in a strict ISO mode into a
// program whose output is compared with the page.
#include "Literal_Pages.h"
#include "Program_Run.h"
#include "Test_Support.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");
const QString JQuery = u"/usr/share/javascript/jquery/jquery.min.js"_s;

// A strict compile of a large page takes its time on a busy machine.
Program_Run run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    return runToEnd(program, arguments, {}, folder, QProcessEnvironment::systemEnvironment(),
                    300000);
}

// The page's lines, each encoded and followed by `lineEnd`: what a program
// that prints the literal must print. Breaks are those Load_Text sees.
QByteArray expectedOutput(const QString &page, const QByteArray &lineEnd, int codePage)
{
    QString text = page;
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QStringEncoder encode(codePage == 1251 ? "windows-1251" : "UTF-8");
    QByteArray out;
    for (const QString &line : lines)
        out += QByteArray(encode(line)) + lineEnd;
    return out;
}

// The length of the piece at i of literal bytes that must stay whole, as C
// reads it: an escape (octal up to three digits, hex with all its digits, or
// a backslash and one character), else one character.
qsizetype pieceLength(const QByteArray &s, qsizetype i, bool utf8)
{
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    const auto charAt = [&](qsizetype j) {
        qsizetype k = j + 1;
        if (utf8 && uchar(s[j]) >= 0xC0)
            while (k < s.size() && (uchar(s[k]) & 0xC0) == 0x80)
                ++k;
        return k - j;
    };
    if (s[i] != '\\')
        return charAt(i);
    qsizetype j = i + 1;
    if (isOctal(s[j])) {
        while (j < s.size() && j < i + 4 && isOctal(s[j]))
            ++j;
        return j - i;
    }
    if (s[j] == 'x') {
        ++j;
        while (j < s.size() && std::isxdigit(uchar(s[j])))
            ++j;
        return j - i;
    }
    return 1 + charAt(j);
}

// The pieces of literal bytes, each as pieceLength cuts them.
QList<QByteArray> piecesOf(const QByteArray &s, bool utf8)
{
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype length = pieceLength(s, i, utf8);
        pieces << s.mid(i, length);
        i += length;
    }
    return pieces;
}

struct Literal
{
    QByteArray content; // between the quotes
    QByteArray rest;    // after the closing quote
};

// The one literal a line of the header holds after `head`; false when the line
// is not head, a literal and the rest.
bool literalOf(const QByteArray &line, const QByteArray &head, bool utf8, Literal *literal)
{
    if (!line.startsWith(QByteArray(head + '"')))
        return false;
    qsizetype i = head.size() + 1;
    while (i < line.size() && line[i] != '"')
        i += pieceLength(line, i, utf8);
    if (i >= line.size())
        return false;
    literal->content = line.mid(head.size() + 1, i - head.size() - 1);
    literal->rest = line.mid(i + 1);
    return true;
}

} // namespace

class tst_Cli_Literal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splitLiteralsCompileBack_data();
    void splitLiteralsCompileBack();
    void noSplitBelowTheLimit();

private:
    QString gcc_;
};

void tst_Cli_Literal::initTestCase()
{
    gcc_ = QStandardPaths::findExecutable(u"gcc"_s);
    QVERIFY2(!gcc_.isEmpty(), "gcc is not installed (tools/install-deps.sh)");
    QVERIFY2(QFileInfo(JQuery).isFile(), "no jQuery: install libjs-jquery (tools/install-deps.sh)");
}

void tst_Cli_Literal::splitLiteralsCompileBack_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("lineStart");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QByteArray>("lineEndMeans");
    QTest::addColumn<int>("codePage");

    const QByteArray jquery = readBytes(JQuery);
    const QByteArray tricky = literal_pages::allTogether().toUtf8();
    // One long line of everything, many-byte characters (to four) between.
    QString one = literal_pages::allTogether();
    one.replace(u"\r\n"_s, u" Ёлка \U0001F384 "_s);
    const QByteArray longLine = (one + one + one + u"\r\n"_s).toUtf8();
    const QByteArray generated = literal_pages::generated(qsizetype(1) << 18).toUtf8();
    const QString start = u"\""_s;
    const QString end = u"\\n\\r\""_s;

    QTest::newRow("jQuery, MSVC's limit")
        << jquery << 16380 << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("jQuery, 1000") << jquery << 1000 << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("jQuery, the smallest")
        << jquery << 6 << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("jQuery, indented, other line end")
        << jquery << 81 << u"    \""_s << u"\\n\""_s << QByteArray("\n") << 65001;
    for (int limit : {6, 7, 8, 9, 10, 13})
        QTest::newRow(qPrintable(u"tricky pieces on a long line, %1"_s.arg(limit)))
            << longLine << limit << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("tricky pieces, one a line")
        << tricky << 7 << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("octal escapes in the line end")
        << longLine << 10 << start << u"\\012\\015\""_s << QByteArray("\n\r") << 65001;
    QTest::newRow("a generated page, 40")
        << generated << 40 << start << end << QByteArray("\n\r") << 65001;
    QTest::newRow("code page 1251")
        << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \"\\ \xEC\xE8\xF0?? \x01\xFF\xFF\xFF\xFF\n") << 7
        << start << end << QByteArray("\n\r") << 1251;
}

void tst_Cli_Literal::splitLiteralsCompileBack()
{
    QFETCH(QByteArray, page);
    QFETCH(int, limit);
    QFETCH(QString, lineStart);
    QFETCH(QString, lineEnd);
    QFETCH(QByteArray, lineEndMeans);
    QFETCH(int, codePage);
    const bool utf8 = codePage == 65001;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeBytes(dir.filePath(u"page.html"_s), page);
    const Program_Run converted =
        run(Program,
            {u"--convert"_s, u"page.html"_s, u"-o"_s, u"page.h"_s, u"--name"_s, u"page"_s,
             u"--length"_s, u"--max-literal"_s, QString::number(limit), u"--line-start"_s,
             lineStart, u"--line-end"_s, lineEnd, u"--code-page"_s, QString::number(codePage)},
            dir.path());
    QCOMPARE(converted.err, QByteArray());
    QCOMPARE(converted.code, 0);

    // Each line between the declaration and the length holds one literal no
    // longer than the limit, whose bytes are whole characters; a piece that
    // is not its line's last could not have taken the next one's first piece.
    QList<QByteArray> lines = readBytes(dir.filePath(u"page.h"_s)).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.takeFirst(), QByteArray("const char page[] =\r"));
    QCOMPARE(lines.takeLast(), QByteArray("const unsigned long page_len = sizeof(page) - 1;\r"));
    const QByteArray head = lineStart.first(lineStart.indexOf(u'"')).toUtf8();
    const qsizetype closer = lineEnd.indexOf(u'"');
    const QList<QByteArray> endPieces = piecesOf(lineEnd.first(closer).toUtf8(), utf8);
    const QByteArray endRest = lineEnd.sliced(closer + 1).toUtf8();
    QList<Literal> literals;
    for (const QByteArray &line : std::as_const(lines)) {
        QVERIFY2(line.endsWith('\r'), line.constData());
        Literal literal;
        QVERIFY2(literalOf(line.chopped(1), head, utf8, &literal), line.constData());
        QVERIFY2(literal.content.size() + 2 <= limit, line.constData());
        if (utf8) {
            QStringDecoder decode(QStringConverter::Utf8);
            (void)QString(decode(literal.content));
            QVERIFY2(!decode.hasError(), line.constData());
        }
        literals << literal;
    }
    // A piece is a page line's last when it ends with the line end's own
    // escapes (the page's line feeds and returns are written in octal); one
    // that is not could not have taken the next one's first piece.
    qsizetype pageLines = 0;
    for (qsizetype n = 0; n < literals.size(); ++n) {
        const Literal &literal = literals.at(n);
        const QList<QByteArray> pieces = piecesOf(literal.content, utf8);
        const bool last = pieces.size() >= endPieces.size()
                          && pieces.sliced(pieces.size() - endPieces.size()) == endPieces;
        if (last) {
            ++pageLines;
            QCOMPARE(literal.rest, n + 1 == literals.size() ? QByteArray(endRest + ';') : endRest);
            continue;
        }
        QCOMPARE(literal.rest, QByteArray());
        QVERIFY(n + 1 < literals.size());
        // The line end's part is one piece: it is never split.
        const QByteArray &following = literals.at(n + 1).content;
        const qsizetype next = piecesOf(following, utf8) == endPieces
                                   ? following.size()
                                   : piecesOf(following, utf8).constFirst().size();
        QVERIFY2(literal.content.size() + 2 + next > limit, lines.at(n).constData());
    }
    QVERIFY(pageLines < literals.size()); // something was split

    const QByteArray main = "#include <stdio.h>\n"
                            "#include \"page.h\"\n"
                            "int main(void)\n"
                            "{\n"
                            "    fwrite(page, 1, page_len, stdout);\n"
                            "    return 0;\n"
                            "}\n";
    writeBytes(dir.filePath(u"main.c"_s), main);
    const Program_Run built = run(
        gcc_,
        {u"-std=c11"_s, u"-Wall"_s, u"-Wextra"_s, u"-Werror"_s, u"-o"_s, u"printer"_s, u"main.c"_s},
        dir.path());
    QVERIFY2(built.code == 0, built.err.left(2000).constData());
    const Program_Run printed = run(dir.filePath(u"printer"_s), {});
    QCOMPARE(printed.code, 0);
    const QString text =
        utf8 ? QString::fromUtf8(page) : QStringDecoder("windows-1251")(page).operator QString();
    QCOMPARE(printed.out, expectedOutput(text, lineEndMeans, codePage));
}

void tst_Cli_Literal::noSplitBelowTheLimit()
{
    // Literals that fit are written exactly as without the option.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList convert{u"--convert"_s, JQuery, u"--name"_s, u"jquery"_s};
    const Program_Run plain = run(Program, convert);
    QCOMPARE(plain.code, 0);
    qsizetype longest = 0;
    for (const QByteArray &line : plain.out.split('\n'))
        longest = std::max(longest, line.size());
    const Program_Run limited =
        run(Program, convert + QStringList{u"--max-literal"_s, QString::number(longest)});
    QCOMPARE(limited.code, 0);
    QCOMPARE(limited.out, plain.out);
    const Program_Run tighter =
        run(Program, convert + QStringList{u"--max-literal"_s, QString::number(longest - 10)});
    QCOMPARE(tighter.code, 0);
    QCOMPARE(tighter.out.count('\n'), plain.out.count('\n') + 1);
}

QTEST_GUILESS_MAIN(tst_Cli_Literal)
#include "tst_cli_literal.moc"
