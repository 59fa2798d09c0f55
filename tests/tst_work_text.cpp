// The line view of the document and the changing of single lines.
#include "Failure.h"
#include "Surrogates.h"
#include "Work_Text.h"

#include <QTest>

using namespace Qt::StringLiterals;

using workspace::Failure;
using workspace::Work_Text;

// Builds small texts in which only CR LF ends a line, then checks how Work_Text counts, reads and
// replaces lines, holds its capacity and gives up its text. Qt Test calls each _data slot before
// the slot of the same name and runs that slot once per row, so column names and types must match
// what QFETCH asks for. The last pair of slots exercises two free surrogate functions on plain
// strings instead.
class tst_Work_Text : public QObject
{
    Q_OBJECT

private slots:
    void lineView_data();
    void lineView();
    void setLine_data();
    void setLine();
    void capacity();
    void takeAndClear();
    void loneSurrogates_data();
    void loneSurrogates();
};

void tst_Work_Text::lineView_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one line") << u"abc"_s << QStringList{u"abc"_s};
    QTest::newRow("one line with break") << u"abc\r\n"_s << QStringList{u"abc"_s};
    // A break ends a line and does not open another: a lone break is one empty line, and
    // "a\r\n\r\n" is two lines, not three.
    QTest::newRow("only a break") << u"\r\n"_s << QStringList{QString()};
    QTest::newRow("line and empty line") << u"a\r\n\r\n"_s << QStringList{u"a"_s, QString()};
    QTest::newRow("three lines") << u"a\r\nb\r\nc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("lone CR and LF stay in line")
        << u"a\rb\nc\n\r\r\n"_s << QStringList{u"a\rb\nc\n\r"_s};
    QTest::newRow("CR CR LF") << u"x\r\r\ny"_s << QStringList{u"x\r"_s, u"y"_s};
    QTest::newRow("break after lone LF") << u"\n\r\n"_s << QStringList{u"\n"_s};
    // The lengths 5 and 3 are passed explicitly so that the view does not stop at the NUL.
    QTest::newRow("NUL kept") << QStringView(u"a\0b\r\n", 5).toString()
                              << QStringList{QStringView(u"a\0b", 3).toString()};
}

void tst_Work_Text::lineView()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const Work_Text work(text);
    QCOMPARE(work.Line_Count(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(work.Get_Line(i), lines[i]);
    // An index just outside either end reads as an empty string, not as a failure.
    QCOMPARE(work.Get_Line(-1), QString());
    QCOMPARE(work.Get_Line(lines.size()), QString());
}

void tst_Work_Text::setLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("i");
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("expected");

    QTest::newRow("middle line") << u"a\r\nb\r\nc"_s << qsizetype(1) << u"B"_s << u"a\r\nB\r\nc"_s;
    // Replacing an unterminated last line also adds its CR LF; the line count stays 2.
    QTest::newRow("last line gets a break")
        << u"a\r\nb"_s << qsizetype(1) << u"B"_s << u"a\r\nB\r\n"_s;
    QTest::newRow("last line with break")
        << u"a\r\nb\r\n"_s << qsizetype(1) << u"B"_s << u"a\r\nB\r\n"_s;
    QTest::newRow("first line") << u"a\r\nb"_s << qsizetype(0) << u"xyz"_s << u"xyz\r\nb"_s;
    QTest::newRow("to empty") << u"a\r\nb\r\nc"_s << qsizetype(1) << QString() << u"a\r\n\r\nc"_s;
    QTest::newRow("the empty line") << u"\r\n"_s << qsizetype(0) << u"q"_s << u"q\r\n"_s;
    // An index out of range changes nothing, so not even the missing last break is added.
    QTest::newRow("negative") << u"a\r\nb"_s << qsizetype(-1) << u"B"_s << u"a\r\nb"_s;
    QTest::newRow("at count") << u"a\r\nb\r\n"_s << qsizetype(2) << u"B"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("beyond count") << u"a"_s << qsizetype(5) << u"B"_s << u"a"_s;
    QTest::newRow("empty text") << QString() << qsizetype(0) << u"B"_s << QString();
    QTest::newRow("line holding lone CR")
        << u"a\rb\r\nc"_s << qsizetype(0) << u"X"_s << u"X\r\nc"_s;
}

void tst_Work_Text::setLine()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, i);
    QFETCH(QString, s);
    QFETCH(QString, expected);
    Work_Text work(text);
    // Taken before the change, since no row may alter the number of lines.
    const qsizetype count = work.Line_Count();
    work.Set_Line(i, s);
    QCOMPARE(work.text(), expected);
    QCOMPARE(work.Line_Count(), count);
}

void tst_Work_Text::capacity()
{
    QVERIFY_THROWS_EXCEPTION(Failure, Work_Text(u"12345"_s, 4));

    // Breaks count towards the capacity: "ab\r\n" takes 4 of 5, "abcd" would need 6 and is
    // refused, "abc" fills exactly 5.
    Work_Text work(u"ab\r\n"_s, 5);
    try {
        work.Set_Line(0, u"abcd");
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), u"Text exceeds memo capacity"_s);
    }
    // A refused change must leave the old text whole.
    QCOMPARE(work.text(), u"ab\r\n"_s);
    work.Set_Line(0, u"abc");
    QCOMPARE(work.text(), u"abc\r\n"_s);

    QVERIFY_THROWS_EXCEPTION(Failure, work.setText(u"123456"_s));
    QCOMPARE(work.text(), u"abc\r\n"_s);
}

void tst_Work_Text::takeAndClear()
{
    Work_Text work(u"a\r\nb"_s, 10);
    QCOMPARE(work.takeText(), u"a\r\nb"_s);
    QCOMPARE(work.text(), QString());
    QCOMPARE(work.capacity(), 10);
    // Filled again because takeText has already emptied it, and Clear would otherwise have nothing
    // to remove.
    work.setText(u"x"_s);
    work.Clear();
    QCOMPARE(work.Line_Count(), 0);
    QVERIFY(work.text().isEmpty());
}

void tst_Work_Text::loneSurrogates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("repaired");
    QTest::newRow("none") << u"ab"_s << u"ab"_s;
    QTest::newRow("pairs are whole") << u"a\U0001F600\U0001F600"_s << u"a\U0001F600\U0001F600"_s;
    QTest::newRow("lone high at the end") << u"a\xD83D"_s << u"a?"_s;
    // The literal is split because a hex escape takes in every hex digit after it, and 'a' is one.
    QTest::newRow("lone low first") << u"\xDE00"
                                       u"a"_s
                                    << u"?a"_s;
    // The first high is followed by another high, so it stands alone; the second pairs with the
    // low.
    QTest::newRow("high, high, low") << u"\xD83D\xD83D\xDE00"_s << u"?\U0001F600"_s;
    QTest::newRow("low, high") << u"\xDE00\xD83D"_s << u"??"_s;
}

// Only a surrogate that is no half of a pair is found and becomes '?'.
void tst_Work_Text::loneSurrogates()
{
    QFETCH(QString, text);
    QFETCH(QString, repaired);
    QCOMPARE(workspace::hasLoneSurrogate(text), text != repaired);
    QString s = text;
    // The non-const data() detaches s from text, so the repair in place leaves text intact for the
    // comparison below.
    auto *const p = reinterpret_cast<char16_t *>(s.data());
    QCOMPARE(workspace::repairSurrogates(p, p + s.size()), text != repaired);
    QCOMPARE(s, repaired);
}

QTEST_GUILESS_MAIN(tst_Work_Text)
#include "tst_work_text.moc"
