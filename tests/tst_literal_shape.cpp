// The literal's shape without the program: the smallest limit the texts allow,
// where literals are split, a piece of every byte length standing just under,
// at and just over the limit, and the streamed literal's capacity refusal.
#include "Failure.h"
#include "Line_Operations.h"
#include "Literal_Shape.h"
#include "Stream_Literal.h"
#include "Text_Encoding.h"

#include <cstring>

#include <QTest>

using namespace Qt::StringLiterals;

using literal::Literal_Texts;
using workspace::Code_Page;
using workspace::Convert_All;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Work_Text;

namespace {

const QString Start = Default_Line_Start.toString();
const QString End = Default_Line_End.toString();

// The bytes of each literal of the file's lines (from the first quote to the
// last), as the page is written.
QList<qsizetype> literalBytes(const QStringList &lines, const Code_Page &page)
{
    QList<qsizetype> bytes;
    for (const QString &line : lines) {
        const qsizetype first = line.indexOf(u'"');
        const qsizetype last = line.lastIndexOf(u'"');
        qsizetype size = 0;
        workspace::encodeBlocks(line.sliced(first, last - first + 1), page,
                                [&size](QByteArrayView block) {
                                    size += block.size();
                                    return true;
                                });
        bytes << size;
    }
    return bytes;
}

class Memory_Input final : public literal::Byte_Input
{
public:
    explicit Memory_Input(QByteArrayView bytes) : bytes_(bytes) {}
    qint64 readAt(qint64 offset, char *into, qint64 max) override
    {
        const qint64 n = std::max<qint64>(0, std::min(max, bytes_.size() - offset));
        if (n > 0)
            std::memcpy(into, bytes_.data() + offset, size_t(n));
        return n;
    }
    [[nodiscard]] qint64 size() const override { return bytes_.size(); }

private:
    QByteArrayView bytes_;
};

// The streamed literal's units at this capacity, or -1 where it refuses.
qsizetype streamedUnits(const QByteArray &page, const Literal_Texts &texts,
                        const literal::Literal_Shape &shape, qsizetype capacity)
{
    Memory_Input input(page);
    const Code_Page utf8 = Code_Page::fromNumber(Code_Page::Utf8_Number);
    literal::Literal_Stream stream(input, texts, shape, utf8, {1024, capacity});
    QByteArray bytes;
    try {
        if (!stream.prepare())
            return -2;
        stream.write([&bytes](QByteArrayView b) {
            bytes.append(b);
            return true;
        });
    } catch (const workspace::Failure &) {
        return -1;
    }
    return QString::fromUtf8(bytes).size();
}

} // namespace

class tst_Literal_Shape : public QObject
{
    Q_OBJECT

private slots:
    void smallestLimit_data();
    void smallestLimit();
    void textsThatCannotSplit_data();
    void textsThatCannotSplit();
    void splitAtTheLimit_data();
    void splitAtTheLimit();
    void streamRefusesAtTheCapacity_data();
    void streamRefusesAtTheCapacity();
};

void tst_Literal_Shape::smallestLimit_data()
{
    QTest::addColumn<QString>("lineStart");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<qsizetype>("smallest");

    // The quotes and the longest piece: the page's own are four bytes at most
    // (\ooo, or a character of four UTF-8 bytes), whatever the texts.
    for (const int page : {65001, 1251}) {
        const auto row = [page](const char *name, const QString &start, const QString &end,
                                qsizetype smallest) {
            QTest::addRow("%s, %d", name, page) << start << end << page << smallest;
        };
        row("the usual texts", Start, End, 6);
        row("no line end inside", Start, u"\""_s, 6);
        row("a short line end", Start, u"\\n\""_s, 6);
        row("indented, u8", u"    u8\""_s, End, 6);
        row("octal of three digits, then one", u"\"\\1012"_s, End, 6);
        row("hex with all its digits", u"\"\\x4142"_s, End, 8);
        row("\\u", u"\"\\u0416"_s, End, 8);
        row("\\U", u"\"\\U0001F600"_s, End, 12);
        row("an escaped quote", u"\"\\\""_s, End, 6);
        row("a hex escape in the line end", Start, u"\\x41\\n\""_s, 8);
        row("an escaped backslash closes after", Start, u"\\\\\""_s, 6);
    }
    // Characters of the texts count in the page's bytes.
    const QString cyrillic = u"\u0416\u0416\u0416\\n\""_s;
    QTest::newRow("Cyrillic line end, UTF-8") << Start << cyrillic << 65001 << qsizetype(10);
    QTest::newRow("Cyrillic line end, 1251") << Start << cyrillic << 1251 << qsizetype(7);
    QTest::newRow("line end of U+0800, UTF-8")
        << Start << u"\u0800\u0800\""_s << 65001 << qsizetype(8);
    QTest::newRow("line end of U+07FF, UTF-8")
        << Start << u"\u07FF\u07FF\u07FF\""_s << 65001 << qsizetype(8);
}

void tst_Literal_Shape::smallestLimit()
{
    QFETCH(QString, lineStart);
    QFETCH(QString, lineEnd);
    QFETCH(int, codePage);
    QFETCH(qsizetype, smallest);
    const Code_Page page = Code_Page::fromNumber(codePage);
    QCOMPARE(literal::smallestLiteralLimit({lineStart, lineEnd, u";"_s}, page), smallest);
}

void tst_Literal_Shape::textsThatCannotSplit_data()
{
    QTest::addColumn<QString>("lineStart");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");

    QTest::newRow("a break in the end-of-file text")
        << Start << End << u";\n"_s << u"the texts must not hold a line break"_s;
    QTest::newRow("a CR in the line start")
        << u"\r\""_s << End << u";"_s << u"the texts must not hold a line break"_s;
    QTest::newRow("no quote to open")
        << u"<"_s << End << u";"_s << u"the line-start text opens no literal with \""_s;
    QTest::newRow("the line start closes")
        << u"\"\""_s << End << u";"_s << u"the line-start text closes its own literal"_s;
    QTest::newRow("no quote to close")
        << Start << u"\\n\\\""_s << u";"_s << u"the line-end text closes no literal with \""_s;
}

void tst_Literal_Shape::textsThatCannotSplit()
{
    QFETCH(QString, lineStart);
    QFETCH(QString, lineEnd);
    QFETCH(QString, end);
    QFETCH(QString, message);
    try {
        (void)literal::smallestLiteralLimit({lineStart, lineEnd, end}, Code_Page());
        QFAIL("no error");
    } catch (const literal::Texts_Error &error) {
        QCOMPARE(error.message(), message);
    }
}

void tst_Literal_Shape::splitAtTheLimit_data()
{
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("page");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("expected");

    // A piece of each byte length, as the page and as the literal writes it,
    // between plain letters (one byte each), ending one byte under the limit,
    // at it, and one byte over it.
    const qsizetype n = 12;
    const QString q = u"\""_s;
    const QString last = u"\\n\\r\";"_s;
    struct Piece
    {
        const char *name;
        QString page;
        QString written;
        qsizetype bytes;
    };
    const Piece pieces[] = {
        {"1 byte", u"a"_s, u"a"_s, 1},
        {"2 bytes", u"\u0416"_s, u"\u0416"_s, 2},
        {"3 bytes, the first", u"\u0800"_s, u"\u0800"_s, 3},
        {"3 bytes, the last", u"\uFFFD"_s, u"\uFFFD"_s, 3},
        {"4 bytes", u"\U0001F600"_s, u"\U0001F600"_s, 4},
        {"a lone surrogate, written as ?", QString(QChar(0xDC00)), QString(QChar(0xDC00)), 1},
        {"an escape of 2", u"\""_s, u"\\\""_s, 2},
        {"an escape of 4", u"\x01"_s, u"\\001"_s, 4},
    };
    for (const Piece &p : pieces) {
        const auto x = [](qsizetype k) { return QString(k, u'x'); };
        QTest::addRow("%s at N-1", p.name)
            << End << 65001 << x(n - 3 - p.bytes) + p.page + u'z' << n
            << QStringList{q + x(n - 3 - p.bytes) + p.written + u'z' + q, q + last};
        QTest::addRow("%s at N", p.name)
            << End << 65001 << x(n - 2 - p.bytes) + p.page + u'z' << n
            << QStringList{q + x(n - 2 - p.bytes) + p.written + q, q + u'z' + last};
        QTest::addRow("%s at N+1", p.name)
            << End << 65001 << x(n - 1 - p.bytes) + p.page + u'z' << n
            << QStringList{q + x(n - 1 - p.bytes) + q, q + p.written + u'z' + last};
    }
    // The line end's part inside the literal, \n\r, four bytes, is one piece.
    QTest::newRow("the line end at N-1")
        << End << 65001 << QString(5, u'x') << n << QStringList{q + QString(5, u'x') + last};
    QTest::newRow("the line end at N")
        << End << 65001 << QString(6, u'x') << n << QStringList{q + QString(6, u'x') + last};
    QTest::newRow("the line end at N+1")
        << End << 65001 << QString(7, u'x') << n << QStringList{q + QString(7, u'x') + q, q + last};
    // The smallest limit of the texts (0 here), where the longest piece fills
    // a literal alone.
    QTest::newRow("4 bytes at the smallest, short line end")
        << u"\\n\""_s << 65001 << u"\U0001F600\U0001F600a"_s << qsizetype(0)
        << QStringList{u"\"\U0001F600\""_s, u"\"\U0001F600\""_s, u"\"a\\n\";"_s};
    QTest::newRow("an escape of 4 at the smallest, no line end")
        << u"\""_s << 65001 << u"\x01\x02"_s << qsizetype(0)
        << QStringList{u"\"\\001\""_s, u"\"\\002\";"_s};
    QTest::newRow("the line end at the smallest")
        << End << 65001 << u"a"_s << qsizetype(0) << QStringList{u"\"a\""_s, u"\"\\n\\r\";"_s};
    // One byte a character in a single-byte page.
    QTest::newRow("2 UTF-8 bytes in 1251 at N")
        << End << 1251 << QString(9, u'x') + u"\u0416z"_s << n
        << QStringList{q + QString(9, u'x') + u"\u0416"_s + q, q + u'z' + last};
    QTest::newRow("an escape of 4 in 1251 at the smallest")
        << u"\""_s << 1251 << u"\u0416\x01"_s << qsizetype(0)
        << QStringList{u"\"\u0416\""_s, u"\"\\001\";"_s};
}

// The page converted with the usual line start, the row's line end and `;`,
// then split. Each literal keeps to the limit, whatever the expected lines say.
void tst_Literal_Shape::splitAtTheLimit()
{
    QFETCH(QString, lineEnd);
    QFETCH(int, codePage);
    QFETCH(QString, page);
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, expected);
    const Code_Page codes = Code_Page::fromNumber(codePage);
    const Literal_Texts texts{Start, lineEnd, u";"_s};
    const qsizetype smallest = literal::smallestLiteralLimit(texts, codes);
    if (limit == 0)
        limit = smallest;
    QVERIFY(limit >= smallest);

    Work_Text text(page);
    Convert_All(text, texts.lineStart, texts.lineEnd, texts.end, codes);
    literal::shapeLiteral(text, texts, {QString(), false, false, limit}, codes);
    QStringList lines = text.text().split(u"\r\n"_s);
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines, expected);
    for (const qsizetype bytes : literalBytes(lines, codes))
        QVERIFY2(bytes <= limit, qPrintable(u"%1 bytes over %2"_s.arg(bytes).arg(limit)));
}

QTEST_GUILESS_MAIN(tst_Literal_Shape)
#include "tst_literal_shape.moc"

void tst_Literal_Shape::streamRefusesAtTheCapacity_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("lineStart");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("length");
    // The declaration and the length line count as the page's lines do; an
    // empty page still gets its empty literal.
    QTest::newRow("empty page, no texts around lines")
        << QByteArray() << QString() << u"$\x13\x02"_s << true;
    QTest::newRow("empty page, no length line") << QByteArray() << QString() << u";"_s << false;
    QTest::newRow("empty page, the usual texts") << QByteArray() << Start << u";"_s << true;
    QTest::newRow("one line") << "<p>\"x\"</p>"_ba << Start << u";"_s << true;
}

void tst_Literal_Shape::streamRefusesAtTheCapacity()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, lineStart);
    QFETCH(QString, end);
    QFETCH(bool, length);
    const Literal_Texts texts{lineStart, lineStart.isEmpty() ? QString() : End, end};
    literal::Literal_Shape shape;
    shape.name = u"page"_s;
    shape.progmem = true;
    shape.length = length;
    const qsizetype units = streamedUnits(page, texts, shape, workspace::Memo_Capacity);
    QVERIFY(units > 0);
    QCOMPARE(streamedUnits(page, texts, shape, units), units);
    QCOMPARE(streamedUnits(page, texts, shape, units - 1), -1);
}
