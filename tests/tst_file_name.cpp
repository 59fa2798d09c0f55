// File names as bytes and back: every name comes back as the bytes it was,
// valid UTF-8 reads as Qt reads it, and no two names meet in one QString.
#include "File_Name.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

using workspace::fileUrl;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::qtKeepsName;
using workspace::withBytesShown;

namespace {

// Qt's own reading: the reference for which bytes are valid UTF-8.
bool qtReadsAsUtf8(QByteArrayView bytes, QString &text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = decoder(bytes);
    return !decoder.hasError();
}

QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (const char16_t u : list)
        s += QChar(u);
    return s;
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// Every name made of the bytes: decoded, the bytes come back; valid UTF-8
// decodes as Qt decodes it, and anything else holds an escape.
void checkName(const QByteArray &bytes)
{
    const QString name = nameFromBytes(bytes);
    const std::optional<QByteArray> back = nameToBytes(name);
    QVERIFY2(back && *back == bytes, bytes.toHex().constData());
    QString qt;
    const bool valid = qtReadsAsUtf8(bytes, qt);
    QVERIFY2(qtKeepsName(name) == valid, bytes.toHex().constData());
    if (valid)
        QVERIFY2(name == qt, bytes.toHex().constData());
}

} // namespace

class tst_File_Name : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void everyByteAtEveryPlace();
    void everyShortSequence();
    void refused_data();
    void refused();
    void shown_data();
    void shown();
    void fileUrl_data();
    void fileUrl();
};

void tst_File_Name::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("ASCII") << QByteArray("/tmp/page.html") << u"/tmp/page.html"_s;
    QTest::newRow("Cyrillic") << QByteArray("/tmp/Папка/файл.txt") << u"/tmp/Папка/файл.txt"_s;
    QTest::newRow("four bytes, a surrogate pair")
        << QByteArray("\xF0\x9F\x92\xA9") << units({0xD83D, 0xDCA9});
    QTest::newRow("U+FFFD itself") << QByteArray("a\xEF\xBF\xBD") << u"a\uFFFD"_s;
    QTest::newRow("one bad byte") << QByteArray("out\xFE.h")
                                  << u"out"_s + units({0xDCFE}) + u".h"_s;
    QTest::newRow("overlong '/'") << QByteArray("\xC0\xAF") << units({0xDCC0, 0xDCAF});
    QTest::newRow("overlong '/', three bytes")
        << QByteArray("\xE0\x80\xAF") << units({0xDCE0, 0xDC80, 0xDCAF});
    QTest::newRow("a surrogate written in UTF-8")
        << QByteArray("\xED\xA0\x80") << units({0xDCED, 0xDCA0, 0xDC80});
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80});
    QTest::newRow("cut short, then ASCII")
        << QByteArray("\xE2\x82z") << units({0xDCE2, 0xDC82, 'z'});
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << units({0xDC80});
    QTest::newRow("escaped bytes are not read as a pair")
        << QByteArray("\xED\xB3\xBE") << units({0xDCED, 0xDCB3, 0xDCBE});
}

void tst_File_Name::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QCOMPARE(nameFromBytes(bytes), name);
    QCOMPARE(nameToBytes(name), std::optional<QByteArray>(bytes));
}

// Each byte value alone, first, in the middle and last, after a character of
// each length and before a continuation byte.
void tst_File_Name::everyByteAtEveryPlace()
{
    const QByteArray around[] = {"", "a", "\xD0\x9F", "\xE2\x82\xAC", "\xF0\x9F\x92\xA9", "\x80"};
    for (int value = 1; value < 256; ++value) {
        const QByteArray byte(1, char(value));
        for (const QByteArray &before : around) {
            for (const QByteArray &after : around) {
                checkName(before + byte + after);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
}

// All sequences of one and two bytes, and of three and four bytes with every
// lead byte and continuations at the edges of the ranges that decide.
void tst_File_Name::everyShortSequence()
{
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b)
            checkName(bytesOf({a, b}));
    }
    const uchar edges[] = {0x01, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xC0; lead < 256; ++lead) {
        for (const uchar b : edges) {
            for (const uchar c : edges) {
                checkName(bytesOf({lead, b, c}));
                for (const uchar d : edges)
                    checkName(bytesOf({lead, b, c, d}));
            }
        }
        if (QTest::currentTestFailed())
            return;
    }
}

// A QString may hold what no name can: the way back refuses it rather than
// give another name's bytes.
void tst_File_Name::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: refused
    QTest::newRow("NUL") << u"a"_s + QChar(0) + u"b"_s << QByteArray();
    QTest::newRow("lone high surrogate") << u"a"_s + units({0xD800}) + u"b"_s << QByteArray();
    QTest::newRow("high surrogate last") << u"a"_s + units({0xDBFF}) << QByteArray();
    QTest::newRow("low surrogate below the escapes") << units({0xDC7F}) << QByteArray();
    QTest::newRow("U+DC00") << units({0xDC00}) << QByteArray();
    QTest::newRow("lowest escape") << units({0xDC80}) << QByteArray("\x80");
    QTest::newRow("highest escape") << units({0xDCFF}) << QByteArray("\xFF");
    QTest::newRow("escape after a pair")
        << units({0xD83D, 0xDCA9, 0xDCA9}) << QByteArray("\xF0\x9F\x92\xA9\xA9");
}

void tst_File_Name::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> got = nameToBytes(name);
    QCOMPARE(got.has_value(), !bytes.isNull());
    if (got)
        QCOMPARE(*got, bytes);
    QVERIFY(!qtKeepsName(name));
}

void tst_File_Name::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << u"Cannot open file \"/tmp/Папка\""_s
                           << u"Cannot open file \"/tmp/Папка\""_s;
    QTest::newRow("bytes") << nameFromBytes("\"out\xFE\xC0.h\"") << u"\"out\\xFE\\xC0.h\""_s;
    QTest::newRow("a pair stays") << units({0xD83D, 0xDCA9}) << units({0xD83D, 0xDCA9});
    QTest::newRow("U+FFFD stays") << u"a\uFFFD"_s << u"a\uFFFD"_s;
    QTest::newRow("a lone high surrogate") << units({'a', 0xD800}) << u"a\\uD800"_s;
}

void tst_File_Name::shown()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withBytesShown(text), shown);
}

void tst_File_Name::fileUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("plain") << u"/tmp/a b"_s << QByteArray("file:///tmp/a%20b");
    QTest::newRow("Cyrillic") << u"/tmp/П"_s << QByteArray("file:///tmp/%D0%9F");
    QTest::newRow("not UTF-8") << nameFromBytes("/tmp/d\xFE/") << QByteArray("file:///tmp/d%FE/");
}

void tst_File_Name::fileUrl()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, address);
    QCOMPARE(::fileUrl(path).toEncoded(), address);
}

QTEST_GUILESS_MAIN(tst_File_Name)
#include "tst_file_name.moc"
