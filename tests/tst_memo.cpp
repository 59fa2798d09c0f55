// The text area on long lines: the styles it gives a long line so that its
// layout is fast must change neither what the user sees nor the text any
// command leaves. Pixels of the area are compared with a plain Scintilla area
// of the same looks, at the start and at the end of the line.
#include "Dial.h"
#include "Line_Operations.h"
#include "Memo.h"
#include "Work_Text.h"
#include "conv_html.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Convert_All;
using workspace::Remove_Suffix;
using workspace::Replace_Forward;
using workspace::Terminate_Last;
using workspace::Work_Text;

using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

namespace {

// Minified markup and script on one line, Russian text included.
QString minifiedLine(int blocks)
{
    QString s;
    for (int i = 0; i < blocks; ++i) {
        s += u"<div class=\"card\" id=\"item-%1\"><h2>Привет, страница %1</h2>"
             u"<p class=\"text\">The price &laquo;цена&raquo; is <b>%2 ₽</b>.</p>"
             u"<script>!function(e,t){\"use strict\";var n=e.document;"
             u"t(n.getElementById(\"item-%1\"))}(window,function(a){return a});</script></div>"_s
                 .arg(i)
                 .arg(i * 37 % 1000);
    }
    return s;
}

// Letters only: no place Scintilla would choose, so pieces end at characters.
QString wordsWithoutBreaks(int n, QStringView unit)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// The darkness of each pixel, averaged with its left and right neighbours:
// a glyph drawn half a pixel to the side then looks the same, as to the eye.
std::vector<int> blurredInk(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> ink(std::size_t(grey.width() * grey.height()));
    for (int row = 0; row < grey.height(); ++row) {
        const uchar *p = grey.constScanLine(row);
        for (int col = 0; col < grey.width(); ++col) {
            int sum = 0;
            for (int c = col - 1; c <= col + 1; ++c)
                sum += 255 - p[qBound(0, c, grey.width() - 1)];
            ink[std::size_t(row * grey.width() + col)] = sum / 3;
        }
    }
    return ink;
}

// The share of pixels of one picture that no pixel of the other, at the
// same place or one pixel to either side, matches.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1;
    const std::vector<int> x = blurredInk(a), y = blurredInk(b);
    const int width = a.width();
    qsizetype unmatched = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int col = int(i % std::size_t(width));
        bool matched = false;
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
            const int c = col + dx;
            matched = c >= 0 && c < width && qAbs(x[i] - y[i + std::size_t(dx)]) <= 48
                      && qAbs(y[i] - x[i + std::size_t(dx)]) <= 48;
        }
        unmatched += !matched;
    }
    return double(unmatched) / double(x.size());
}

// A share of the ink: text covers a fifth or less of a band of lines.
double inkShare(const QImage &image, QColor paper)
{
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    qsizetype ink = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            ink += qAbs(qGray(p[col]) - qGray(paper.rgb())) > 96;
    }
    return double(ink) / double(x.width() * x.height());
}

long sci(const QsciScintilla &area, unsigned message, unsigned long w = 0, long l = 0)
{
    return area.SendScintilla(message, w, l);
}

} // namespace

class tst_Memo : public QObject
{
    Q_OBJECT

private slots:
    void looksPlain_data();
    void looksPlain();
    void typingKeepsTextAndLooks();
    void commandsOnLongLine_data();
    void commandsOnLongLine();
};

void tst_Memo::looksPlain_data()
{
    QTest::addColumn<QString>("text");
    // The share of the pixels that may differ more than half a pixel's move.
    QTest::addColumn<double>("tolerance");
    QTest::newRow("minified page") << minifiedLine(300) << 0.002;
    QTest::newRow("letters only") << wordsWithoutBreaks(4000, u"abcdefgh") << 0.002;
    QTest::newRow("Cyrillic only") << wordsWithoutBreaks(4000, u"страница") << 0.002;
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += u"<p class=\"text\">Привет, line %1</p>\r\n"_s.arg(i);
    // Lines of normal length are left as they are: the same pixels.
    QTest::newRow("normal lines") << lines << 0.0;
}

void tst_Memo::looksPlain()
{
    QFETCH(QString, text);
    QFETCH(double, tolerance);
    TMemo memo;
    // The plain area: the text area's font, colours and set-up, no styles.
    QsciScintilla plain;
    plain.setUtf8(true);
    plain.setMarginWidth(1, 0);
    plain.SendScintilla(QsciScintilla::SCI_STYLESETFONT, QsciScintilla::STYLE_DEFAULT,
                        "Times New Roman");
    plain.SendScintilla(
        QsciScintilla::SCI_STYLESETSIZEFRACTIONAL, QsciScintilla::STYLE_DEFAULT,
        sci(memo, QsciScintilla::SCI_STYLEGETSIZEFRACTIONAL, QsciScintilla::STYLE_DEFAULT));
    plain.setPaper(memo.paper());
    plain.setColor(memo.color());
    plain.SendScintilla(QsciScintilla::SCI_STYLECLEARALL);
    for (QsciScintilla *area : {static_cast<QsciScintilla *>(&memo), &plain}) {
        // No caret to blink into one picture and not the other.
        area->setCaretWidth(0);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->resize(420, 160);
        area->show();
    }
    memo.loadWholeText(text);
    const QByteArray bytes = text.toUtf8();
    plain.SendScintilla(QsciScintilla::SCI_SETTEXT, bytes.constData());
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    const auto picture = [](QsciScintilla &area) {
        // A grab paints the whole area afresh.
        return area.viewport()->grab().toImage();
    };
    const QImage memoStart = picture(memo);
    const QImage plainStart = picture(plain);
    QVERIFY(inkShare(plainStart, memo.paper()) > 0.005);
    QVERIFY2(differingShare(memoStart, plainStart) <= tolerance,
             qPrintable(QString::number(differingShare(memoStart, plainStart))));

    // The end of the first line, scrolled to the same place of each area.
    const long end = sci(memo, QsciScintilla::SCI_GETLINEENDPOSITION, 0);
    const long memoEnd = sci(memo, QsciScintilla::SCI_POINTXFROMPOSITION, 0, end)
                         + sci(memo, QsciScintilla::SCI_GETXOFFSET);
    const long plainEnd = sci(plain, QsciScintilla::SCI_POINTXFROMPOSITION, 0, end)
                          + sci(plain, QsciScintilla::SCI_GETXOFFSET);
    // The line is as wide as before, within a thousandth.
    QVERIFY2(qAbs(memoEnd - plainEnd) <= plainEnd / 1000 + 1,
             qPrintable(u"%1 against %2"_s.arg(memoEnd).arg(plainEnd)));
    if (plainEnd < 420)
        return;
    memo.SendScintilla(QsciScintilla::SCI_SETXOFFSET, memoEnd - 300);
    plain.SendScintilla(QsciScintilla::SCI_SETXOFFSET, plainEnd - 300);
    const QImage memoTail = picture(memo);
    const QImage plainTail = picture(plain);
    QVERIFY(inkShare(plainTail, memo.paper()) > 0.005);
    QVERIFY2(differingShare(memoTail, plainTail) <= tolerance,
             qPrintable(QString::number(differingShare(memoTail, plainTail))));
}

void tst_Memo::typingKeepsTextAndLooks()
{
    TMemo memo;
    memo.resize(420, 160);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    const QString line = minifiedLine(100);
    memo.loadWholeText(line);
    memo.viewport()->grab();
    // Typed into the middle of the line, then undone: the line is styled
    // afresh each time it is painted.
    const qsizetype at = line.indexOf(u"<script>"_s, 3000);
    memo.SendScintilla(QsciScintilla::SCI_GOTOPOS, long(line.first(at).toUtf8().size()));
    memo.setFocus();
    // keyClicks takes Latin-1 only.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, u"Ю"_s);
    QApplication::sendEvent(&memo, &cyrillic);
    QTest::keyClicks(&memo, u"x \"<"_s);
    memo.viewport()->grab();
    QString typed = line;
    typed.insert(at, u"Юx \"<"_s);
    QCOMPARE(memo.wholeText(), typed);
    memo.undo();
    memo.viewport()->grab();
    QCOMPARE(memo.wholeText(), line);
    // The pieces of the line are styled 0 and 1 only, and both look the same.
    for (const unsigned message :
         {unsigned(QsciScintilla::SCI_STYLEGETFORE), unsigned(QsciScintilla::SCI_STYLEGETBACK),
          unsigned(QsciScintilla::SCI_STYLEGETSIZEFRACTIONAL),
          unsigned(QsciScintilla::SCI_STYLEGETBOLD), unsigned(QsciScintilla::SCI_STYLEGETITALIC)})
        QCOMPARE(sci(memo, message, 1), sci(memo, message, 0));
    char font0[64] = {}, font1[64] = {};
    memo.SendScintilla(QsciScintilla::SCI_STYLEGETFONT, 0UL, static_cast<void *>(font0));
    memo.SendScintilla(QsciScintilla::SCI_STYLEGETFONT, 1UL, static_cast<void *>(font1));
    QCOMPARE(QByteArray(font1), QByteArray(font0));
    bool other = false;
    for (long i = 0; i < sci(memo, QsciScintilla::SCI_GETLENGTH); ++i)
        other |= sci(memo, QsciScintilla::SCI_GETSTYLEAT, i) > 1;
    QVERIFY(!other);
}

void tst_Memo::commandsOnLongLine_data()
{
    QTest::addColumn<QString>("button");
    using Op = std::function<void(Work_Text &)>;
    QTest::addColumn<Op>("op");
    // The window's default fields.
    QTest::newRow(">>>") << u"Button8"_s
                         << Op([](Work_Text &t) { Replace_Forward(t, u"\"", u"\\\""); });
    QTest::newRow("row 2 +") << u"Button2"_s << Op([](Work_Text &t) { Add_Prefix(t, u"\""); });
    QTest::newRow("row 3 +") << u"Button4"_s
                             << Op([](Work_Text &t) { Add_Suffix(t, u"\\n\\r\""); });
    QTest::newRow("row 3 -") << u"Button5"_s
                             << Op([](Work_Text &t) { Remove_Suffix(t, u"\\n\\r\""); });
    QTest::newRow("row 4 +") << u"Button6"_s << Op([](Work_Text &t) { Terminate_Last(t, u";"); });
    QTest::newRow("Преобразовать")
        << u"Button1"_s << Op([](Work_Text &t) { Convert_All(t, u"\"", u"\\n\\r\"", u";"); });
}

void tst_Memo::commandsOnLongLine()
{
    using Op = std::function<void(Work_Text &)>;
    QFETCH(QString, button);
    QFETCH(Op, op);
    QTemporaryDir programDir;
    TForm1 form(programDir.path() + u'/');
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *memo = form.findChild<TMemo *>(u"Mem_log"_s);
    const QString line = minifiedLine(200);
    memo->loadWholeText(line);
    memo->viewport()->grab();
    // Преобразовать asks first: go on.
    QTimer::singleShot(0, [] {
        if (auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget()))
            dial->findChild<QPushButton *>(u"But1"_s)->click();
    });
    form.findChild<QPushButton *>(button)->click();
    memo->viewport()->grab();
    Work_Text expected(line);
    op(expected);
    QCOMPARE(memo->wholeText(), expected.text());
}

QTEST_MAIN(tst_Memo)
#include "tst_memo.moc"
