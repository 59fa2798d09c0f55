// The UTF-8 rule alone (isValidUtf8), held to the plain definition by code
// point over every sequence of up to three bytes and to Qt's decoder; and the
// decoder's fast path held to the rule, each sequence reporting the way that
// decoded it, so that a fast path handing a character on to a slower path,
// which gives the same text, still shows.
#include "Plain_Decode.h"
#include "Text_Coding.h"
#include "Utf8_Check.h"

#include <QStringDecoder>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

using workspace::Byte_Order_Mark;
using workspace::byteOrderMark;
using workspace::Code_Page;
using workspace::Decode_Path;
using workspace::decodeText;
using workspace::isValidUtf8;
using workspace::Memo_Capacity;
using workspace::normaliseBreaks;
using workspace::Text_Reading;

Q_DECLARE_METATYPE(workspace::Decode_Path)

namespace {

// Valid UTF-8 by its definition: a first byte giving the length, that many
// continuation bytes, and a code point written in no more bytes than it
// needs, neither a surrogate nor past U+10FFFF.
bool plainValid(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p != end) {
        const unsigned lead = *p;
        const int length = lead < 0x80       ? 1
                           : lead >> 5 == 6  ? 2
                           : lead >> 4 == 14 ? 3
                           : lead >> 3 == 30 ? 4
                                             : 0;
        if (length == 0 || end - p < length)
            return false;
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int i = 1; i < length; ++i) {
            if (p[i] >> 6 != 2)
                return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < Least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

bool validForQt(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding is lazy: only the string made of it decodes.
    (void)QString(decoder.decode(bytes));
    return !decoder.hasError();
}

QByteArray sequence(std::initializer_list<int> bytes)
{
    QByteArray s;
    for (const int b : bytes)
        s += char(b);
    return s;
}

// Bytes at the edges of the ranges the forms use, for the later bytes of
// sequences too long to take whole.
constexpr int Edge_Bytes[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};

// The bytes through Utf8_Check, cut at `cut` when given, else in blocks.
bool checkedInBlocks(const QByteArray &bytes, std::optional<qsizetype> cut,
                     qsizetype block = 1 << 20)
{
    workspace::Utf8_Check check;
    if (cut) {
        check.feed(bytes.constData(), *cut);
        check.feed(bytes.constData() + *cut, bytes.size() - *cut);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += block)
            check.feed(bytes.constData() + at, std::min(block, bytes.size() - at));
    }
    return check.finish();
}

} // namespace

class tst_Utf8_Rule : public QObject
{
    Q_OBJECT

private slots:
    void stressCases_data();
    void stressCases();
    void everyShortSequence();
    void agreesWithQt();
    void fastPathOverEveryPair();
    void everyLongerCharacter();
    void checkInBlocks();
};

void tst_Utf8_Rule::stressCases_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Decode_Path>("path"); // for valid bytes

    const Decode_Path fast = Decode_Path::Fast_Path;
    const Decode_Path rule = Decode_Path::Utf8_Rule;
    // The first and the last character of every length, and the edges of
    // the forms whose second byte has a narrower range.
    QTest::newRow("U+0000") << sequence({0x00}) << true << fast;
    QTest::newRow("U+007F") << sequence({0x7F}) << true << fast;
    QTest::newRow("U+0080") << sequence({0xC2, 0x80}) << true << fast;
    QTest::newRow("U+07FF") << sequence({0xDF, 0xBF}) << true << fast;
    QTest::newRow("U+0800") << sequence({0xE0, 0xA0, 0x80}) << true << rule;
    QTest::newRow("U+0FFF") << sequence({0xE0, 0xBF, 0xBF}) << true << rule;
    QTest::newRow("U+1000") << sequence({0xE1, 0x80, 0x80}) << true << rule;
    QTest::newRow("U+D7FF, before the surrogates") << sequence({0xED, 0x9F, 0xBF}) << true << rule;
    QTest::newRow("U+E000, after them") << sequence({0xEE, 0x80, 0x80}) << true << rule;
    QTest::newRow("U+FEFF after the first byte is text")
        << sequence({0x78, 0xEF, 0xBB, 0xBF}) << true << rule;
    QTest::newRow("U+FFFD") << sequence({0xEF, 0xBF, 0xBD}) << true << rule;
    QTest::newRow("U+FFFE and U+FFFF, non-characters")
        << sequence({0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}) << true << rule;
    QTest::newRow("U+10000") << sequence({0xF0, 0x90, 0x80, 0x80}) << true << rule;
    QTest::newRow("U+3FFFF") << sequence({0xF0, 0xBF, 0xBF, 0xBF}) << true << rule;
    QTest::newRow("U+40000") << sequence({0xF1, 0x80, 0x80, 0x80}) << true << rule;
    QTest::newRow("U+10FFFF") << sequence({0xF4, 0x8F, 0xBF, 0xBF}) << true << rule;
    QTest::newRow("two-byte after three-byte")
        << sequence({0xE2, 0x82, 0xAC, 0xD0, 0x94}) << true << rule;
    QTest::newRow("empty") << QByteArray() << true << fast;

    // What is not UTF-8, after utfcpp's classic cases.
    const auto invalid = [](const char *name, QByteArray bytes) {
        QTest::newRow(name) << bytes << false << Decode_Path::Fast_Path;
    };
    invalid("overlong /, C0 AF", sequence({0xC0, 0xAF}));
    invalid("overlong U+007F, C1 BF", sequence({0xC1, 0xBF}));
    invalid("overlong /, E0 80 AF", sequence({0xE0, 0x80, 0xAF}));
    invalid("overlong U+07FF, E0 9F BF", sequence({0xE0, 0x9F, 0xBF}));
    invalid("overlong /, F0 80 80 AF", sequence({0xF0, 0x80, 0x80, 0xAF}));
    invalid("overlong U+FFFF, F0 8F BF BF", sequence({0xF0, 0x8F, 0xBF, 0xBF}));
    invalid("overlong NUL, C0 80", sequence({0xC0, 0x80}));
    invalid("high surrogate U+D800", sequence({0xED, 0xA0, 0x80}));
    invalid("low surrogate U+DFFF", sequence({0xED, 0xBF, 0xBF}));
    invalid("surrogate pair in UTF-8", sequence({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}));
    invalid("past U+10FFFF, F4 90 80 80", sequence({0xF4, 0x90, 0x80, 0x80}));
    invalid("F5, no form", sequence({0xF5, 0x80, 0x80, 0x80}));
    invalid("old five-byte form", sequence({0xF8, 0x88, 0x80, 0x80, 0x80}));
    invalid("old six-byte form", sequence({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}));
    invalid("FE", sequence({0xFE}));
    invalid("FF", sequence({0xFF}));
    invalid("lone continuation 80", sequence({0x80}));
    invalid("lone continuation BF", sequence({0xBF}));
    invalid("continuation after a whole character", sequence({0xD0, 0x94, 0x80}));
    invalid("two-byte cut off", sequence({0xD0}));
    invalid("three-byte cut off", sequence({0xE2, 0x82}));
    invalid("four-byte cut off", sequence({0xF0, 0x9F, 0x98}));
    invalid("first byte then ASCII", sequence({0xE2, 0x41, 0x41}));
    invalid("second byte right, third not", sequence({0xE2, 0x82, 0x41}));
    invalid("invalid after a valid one", "ab\xE2\x82\xAC\xFF"_ba);
}

// The rule alone, and the decoder on the same bytes: valid ones by the way
// the row says, both without a mark and after a UTF-8 mark; the others in
// 1251, and after a mark by Qt's decoder with the bytes replaced.
void tst_Utf8_Rule::stressCases()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(Decode_Path, path);
    QCOMPARE(isValidUtf8(bytes), valid);
    QCOMPARE(plainValid(bytes), valid);
    // The streaming check, with the bytes cut anywhere and across a vector's edge.
    for (const QByteArray &placed : {bytes, QByteArray(QByteArray(13, 'x') + bytes)}) {
        for (qsizetype cut = 0; cut <= placed.size(); ++cut)
            QCOMPARE(checkedInBlocks(placed, {cut}), valid);
    }

    Text_Reading reading;
    const QString text = decodeText(bytes, Code_Page(), Memo_Capacity, &reading);
    QCOMPARE(text, normaliseBreaks(plainDecode(bytes)));
    QCOMPARE(reading.path, valid ? path : Decode_Path::Fallback_1251);
    QCOMPARE(reading.page, valid ? Code_Page::Utf8_Number : Code_Page::Fallback_Number);

    const QString marked =
        decodeText("\xEF\xBB\xBF"_ba + bytes, Code_Page(), Memo_Capacity, &reading);
    QCOMPARE(reading.path, valid ? path : Decode_Path::Qt_Decoder);
    QCOMPARE(reading.replaced.count > 0, !valid);
    if (valid)
        QCOMPARE(marked, text);
}

// Every sequence of one, two and three bytes, and of four with the last two
// at the edges of their ranges, against the definition by code point.
void tst_Utf8_Rule::everyShortSequence()
{
    char s[4];
    qsizetype wrong = 0;
    QByteArray first;
    const auto check = [&](qsizetype n) {
        const QByteArrayView bytes(s, n);
        if (isValidUtf8(bytes) != plainValid(bytes) && wrong++ == 0)
            first = bytes.toByteArray().toHex(' ');
    };
    for (int a = 0; a < 256; ++a) {
        s[0] = char(a);
        check(1);
        for (int b = 0; b < 256; ++b) {
            s[1] = char(b);
            check(2);
            for (int c = 0; c < 256; ++c) {
                s[2] = char(c);
                check(3);
            }
            for (const int c : Edge_Bytes) {
                s[2] = char(c);
                for (const int d : Edge_Bytes) {
                    s[3] = char(d);
                    check(4);
                }
            }
        }
    }
    QVERIFY2(wrong == 0, qPrintable(u"%1 sequences judged wrongly, the first %2"_s.arg(wrong).arg(
                             QString::fromLatin1(first))));
}

// A file after a UTF-8 mark is read by Qt's decoder wherever the rule finds
// it not valid, and the tests' reference decodes by Qt's judgement: the rule
// and Qt must agree on every pair and on longer sequences at the edges.
void tst_Utf8_Rule::agreesWithQt()
{
    qsizetype wrong = 0;
    QByteArray first;
    const auto check = [&](const QByteArray &bytes) {
        if (isValidUtf8(bytes) != validForQt(bytes) && wrong++ == 0)
            first = bytes.toHex(' ');
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            check(sequence({a, b}));
            if (a >= 0xE0) {
                for (const int c : {0x7F, 0x80, 0xBF, 0xC0}) {
                    check(sequence({a, b, c}));
                    if (a >= 0xF0)
                        check(sequence({a, b, c, 0x80}));
                }
            }
        }
    }
    QVERIFY2(wrong == 0,
             qPrintable(u"%1 sequences judged otherwise by Qt, the first %2"_s.arg(wrong).arg(
                 QString::fromLatin1(first))));
}

// Every pair of bytes alone and after fifteen ASCII bytes, where the first
// vector step ends inside it: what the rule finds valid is ASCII or a
// character of two bytes, which the fast path decodes by itself, to Qt's
// text; the rest is read in 1251.
void tst_Utf8_Rule::fastPathOverEveryPair()
{
    qsizetype wrong = 0;
    QString first;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray pair = sequence({a, b});
            for (const QByteArray &bytes : {pair, QByteArray(QByteArray(15, 'x') + pair)}) {
                // FF FE and FE FF are marks, read as UTF-16.
                if (byteOrderMark(bytes) != Byte_Order_Mark::None)
                    continue;
                Text_Reading reading;
                const QString text = decodeText(bytes, Code_Page(), Memo_Capacity, &reading);
                const bool valid = isValidUtf8(bytes);
                const Decode_Path path =
                    valid ? Decode_Path::Fast_Path : Decode_Path::Fallback_1251;
                if ((reading.path != path || text != normaliseBreaks(plainDecode(bytes)))
                    && wrong++ == 0)
                    first = QString::fromLatin1(bytes.toHex(' '));
            }
        }
    }
    QVERIFY2(wrong == 0, qPrintable(u"%1 decoded otherwise, the first %2"_s.arg(wrong).arg(first)));
}

// Every character of three and four bytes, each between ASCII and a
// two-byte character, decoded by the rule to Qt's text.
void tst_Utf8_Rule::everyLongerCharacter()
{
    QString text;
    for (char32_t c = 0x800; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        text += QString::fromUcs4(&c, 1);
        text += c % 2 == 0 ? u'a' : u'ж';
    }
    const QByteArray bytes = text.toUtf8();
    QVERIFY(isValidUtf8(bytes));
    Text_Reading reading;
    QVERIFY(decodeText(bytes, Code_Page(), Memo_Capacity, &reading) == text);
    QCOMPARE(reading.path, Decode_Path::Utf8_Rule);
    // One byte short at the end is no longer UTF-8.
    QVERIFY(!isValidUtf8(QByteArrayView(bytes).chopped(3)));
}

// Every sequence of one and two bytes and of three from a lead of three or
// four, where a vector's edge falls inside it,
// and the longer characters in blocks of every small size: the streaming
// check agrees with the rule.
void tst_Utf8_Rule::checkInBlocks()
{
    qsizetype wrong = 0;
    QByteArray first;
    QByteArray bytes(14, 'x');
    // Sequences of three whose first byte is no lead of three or four are
    // shorter ones followed by another.
    const auto check = [&](int n, int v) {
        bytes.resize(14 + n);
        for (int k = 0; k < n; ++k)
            bytes[14 + k] = char(v >> (8 * (n - 1 - k)));
        if (checkedInBlocks(bytes, {}) != isValidUtf8(bytes) && wrong++ == 0)
            first = bytes.toHex(' ');
    };
    for (int v = 0; v < 1 << 16; ++v) {
        check(1, v & 0xFF);
        check(2, v);
    }
    for (int v = 0xE00000; v < 1 << 24; ++v)
        check(3, v);
    QVERIFY2(wrong == 0, qPrintable(u"%1 sequences judged wrongly, the first %2"_s.arg(wrong).arg(
                             QString::fromLatin1(first))));
    QString text;
    for (char32_t c = 0x80; c <= 0x10FFFF; c += 97) {
        if (c < 0xD800 || c > 0xDFFF)
            text += QString::fromUcs4(&c, 1);
    }
    const QByteArray page = text.toUtf8();
    for (const qsizetype block : {1, 2, 3, 5, 7, 16, 17}) {
        QVERIFY(checkedInBlocks(page, {}, block));
        QVERIFY(!checkedInBlocks(QByteArrayView(page).chopped(1).toByteArray(), {}, block));
    }
}

QTEST_GUILESS_MAIN(tst_Utf8_Rule)
#include "tst_utf8_rule.moc"
