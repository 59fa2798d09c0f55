// The profile-string layer: reading rules, writes that keep the rest of the
// file, values that come back exactly, and failed writes.
#include "Failure.h"
#include "Profile.h"
#include "Test_Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using workspace::Failure;

using settings::getProfileString;
using settings::Profile_Value_Limit;
using settings::writeProfileString;
using settings::writeProfileStringFrom;

// Qt Test runs the private slots in the order they are declared, and a slot with a partner named
// *_data runs once for each row of that partner. init() comes before each run, so a row starts in
// an empty folder of its own, and file_ names a file that is not there until the test puts it
// there. A helper declared among the slots would be run as a test.
class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reading_data();
    void reading();
    void readingEncodings_data();
    void readingEncodings();
    void missingFileGivesDefault();
    void writing_data();
    void writing();
    void valuesComeBackExactly_data();
    void valuesComeBackExactly();
    void othersEncodingsKept_data();
    void othersEncodingsKept();
    void writingFromAnotherSource();
    void othersFilesSurviveAClose_data();
    void othersFilesSurviveAClose();
    void failedWrite_data();
    void failedWrite();
    void unreadableFileIsNotReplaced();
    void onlyRegularFilesRead_data();
    void onlyRegularFilesRead();
    void writeCutShortFails_data();
    void writeCutShortFails();
    void writtenInPlace();
    void keepsOwner();
    void plantedLinkRefused();

private:
    // Held by pointer so that init() can swap it: destroying the former QTemporaryDir deletes its
    // folder with what is in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Just a path inside dir_. Tests of a missing file rely on init() not creating it.
    QString file_;
};

void tst_Profile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    file_ = dir_->filePath(u"Qel_html.ini"_s);
}

// The text "default" in the last column means that the lookup found no such key. An empty string
// there means something else: the key exists and has no value.
void tst_Profile::reading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("[Setup]\nwin1=abc\n") << u"win1"_s << u"abc"_s;
    QTest::newRow("double quotes removed")
        << QByteArray("[Setup]\nwin1=\"abc\"\n") << u"win1"_s << u"abc"_s;
    QTest::newRow("single quotes removed")
        << QByteArray("[Setup]\nwin1='abc'\n") << u"win1"_s << u"abc"_s;
    // Quote removal is done once, not repeated: ""abc"" loses its outer pair and gives "abc" with
    // the inner pair still on it.
    QTest::newRow("only one pair removed")
        << QByteArray("[Setup]\nwin1=\"\"abc\"\"\n") << u"win1"_s << u"\"abc\""_s;
    QTest::newRow("quotes inside spaces kept")
        << QByteArray("[Setup]\nwin1=\" a \"\n") << u"win1"_s << u" a "_s;
    QTest::newRow("mismatched quotes kept")
        << QByteArray("[Setup]\nwin1=\"abc'\n") << u"win1"_s << u"\"abc'"_s;
    QTest::newRow("opening quote only")
        << QByteArray("[Setup]\nwin1=\"abc\n") << u"win1"_s << u"\"abc"_s;
    // A single quote character cannot be both the opening and the closing one, so it is the value.
    // Three of the default settings depend on such unpaired quotes.
    QTest::newRow("lone quote") << QByteArray("[Setup]\nwin1=\"\n") << u"win1"_s << u"\""_s;
    QTest::newRow("empty quotes") << QByteArray("[Setup]\nwin1=\"\"\n") << u"win1"_s << u""_s;
    // The file holds backslashes and letters here, not control characters: the reader expands no
    // escapes. The closing quote has no partner at the front and stays.
    QTest::newRow("line-end default text")
        << QByteArray("[Setup]\nwin4=\\n\\r\"\n") << u"win4"_s << u"\\n\\r\""_s;
    // White space goes from around the line, the section name inside its brackets, the key and the
    // value. The space between a and b is inside the value and stays.
    QTest::newRow("trimmed") << QByteArray("  [ Setup ]  \n\t win1 \t=  a b  \t\n") << u"win1"_s
                             << u"a b"_s;
    QTest::newRow("empty value") << QByteArray("[Setup]\nwin1=\n") << u"win1"_s << u""_s;
    // The first equals sign ends the key; later ones belong to the value.
    QTest::newRow("equals sign in value")
        << QByteArray("[Setup]\nwin1=a=b\n") << u"win1"_s << u"a=b"_s;
    QTest::newRow("names without case")
        << QByteArray("[sETUP]\nWIN1=abc\n") << u"win1"_s << u"abc"_s;
    QTest::newRow("CR LF lines") << QByteArray("[Setup]\r\nwin1=abc\r\nwin2=x\r\n") << u"win1"_s
                                 << u"abc"_s;
    QTest::newRow("no final line break")
        << QByteArray("[Setup]\nwin1=abc") << u"win1"_s << u"abc"_s;
    QTest::newRow("first key wins")
        << QByteArray("[Setup]\nwin1=first\nWin1=second\n") << u"win1"_s << u"first"_s;
    // The search stops at the first section of that name, even when the key is missing there and a
    // later [setup] has it. The writer has to follow the same rule, or a written key would not be
    // found again.
    QTest::newRow("first section wins")
        << QByteArray("[Setup]\nwin2=x\n[Other]\nwin1=o\n[setup]\nwin1=second\n") << u"win1"_s
        << u"default"_s;
    QTest::newRow("key in another section")
        << QByteArray("[Other]\nwin1=o\n[Setup]\nwin2=x\n") << u"win1"_s << u"default"_s;
    QTest::newRow("key before any section")
        << QByteArray("win1=o\n[Setup]\n") << u"win1"_s << u"default"_s;
    QTest::newRow("commented-out key")
        << QByteArray("[Setup]\n;win1=o\n") << u"win1"_s << u"default"_s;
    QTest::newRow("line without equals sign")
        << QByteArray("[Setup]\nwin1\n") << u"win1"_s << u"default"_s;
    // Names are compared whole, so a key that merely starts with the wanted name is no match.
    QTest::newRow("longer key name")
        << QByteArray("[Setup]\nwin10=o\n") << u"win1"_s << u"default"_s;
    // Bytes 0B, 0C and 1A count as white space around names and values, just as space and tab do.
    QTest::newRow("VT, FF and ^Z trimmed")
        << QByteArray("[Setup]\n\x0Bwin1\x0C=\x1A a\x0B\x1A\n") << u"win1"_s << u"a"_s;
    // The literal is split because a hex escape in C++ takes all hex digits after it: \xA0
    // followed directly by a would be read as one escape.
    QTest::newRow("no-break space is no white space") << QByteArray("[Setup]\nwin1=\xC2\xA0"
                                                                    "a\n")
                                                      << u"win1"_s << u"\u00A0a"_s;
    QTest::newRow("no-break space belongs to the name")
        << QByteArray("[Setup]\n\xC2\xA0win1=a\n") << u"win1"_s << u"default"_s;
    QTest::newRow("line ends at a CR")
        << QByteArray("[Setup]\rwin2=x\rwin1=abc\r") << u"win1"_s << u"abc"_s;
    // CR LF is one break and the CR after it ends an empty line. The closing LF CR likewise makes
    // two breaks, and neither leaves a stray character in the value.
    QTest::newRow("CR then LF then CR")
        << QByteArray("[Setup]\r\n\rwin1=abc\n\r") << u"win1"_s << u"abc"_s;
    QTest::newRow("Cyrillic path") << QByteArray("[Setup]\nopen_file=/home/я/файл.html\n")
                                   << u"open_file"_s << u"/home/я/файл.html"_s;

    // The limit counts UTF-16 units of the value, not bytes of the file. The rows below stand on
    // it, just past it, and on it with quotes around.
    const QString limit(Profile_Value_Limit, u'x');
    QTest::newRow("2047 characters")
        << QByteArray("[Setup]\nwin1=" + limit.toUtf8() + "\n") << u"win1"_s << limit;
    QTest::newRow("longer value cut at 2047")
        << QByteArray("[Setup]\nwin1=" + limit.toUtf8() + "yz\n") << u"win1"_s << limit;
    // Between the equals sign and the line break there are 2049 characters, but the pair of quotes
    // goes first and the 2047 left are within the limit, so nothing is cut.
    QTest::newRow("limit counts after quote removal")
        << QByteArray("[Setup]\nwin1=\"" + limit.toUtf8() + "\"\n") << u"win1"_s << limit;
    // The four bytes F0 9F 98 80 are one character that takes two UTF-16 units. After 2046 x's the
    // value is 2048 units long; a cut at 2047 would keep half of the pair, so the whole pair goes
    // and 2046 units are left.
    const QString almost(Profile_Value_Limit - 1, u'x');
    QTest::newRow("cut never splits a surrogate pair")
        << QByteArray("[Setup]\nwin1=" + almost.toUtf8() + "\xF0\x9F\x98\x80\n") << u"win1"_s
        << almost;
}

void tst_Profile::reading()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeBytes(file_, content);
    QCOMPARE(getProfileString(file_, u"Setup", key, u"default"_s), expected);
}

void tst_Profile::readingEncodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // Cyrillic letters and the euro sign take more than one byte in UTF-8, so a wrong guess at the
    // encoding shows in the value instead of passing unnoticed.
    const QString text = u"[Setup]\r\nopen_file=C:/Дом/€.html\r\n"_s;
    QTest::newRow("UTF-8") << text.toUtf8() << u"C:/Дом/€.html"_s;
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF" + text.toUtf8()) << u"C:/Дом/€.html"_s;
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    // Writes each UTF-16 unit by hand in both byte orders: Д is 0414, so le gets 14 04 and be gets
    // 04 14. Adding single chars also keeps the zero bytes that ASCII text has in UTF-16, such as
    // 5B 00 for an opening bracket.
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        le += lo, le += hi;
        be += hi, be += lo;
    }
    QTest::newRow("UTF-16 LE") << le << u"C:/Дом/€.html"_s;
    QTest::newRow("UTF-16 BE") << be << u"C:/Дом/€.html"_s;
    // "Дом" in code page 1251 is not valid UTF-8.
    QTest::newRow("code page 1251")
        << QByteArray("[Setup]\nopen_file=C:/\xC4\xEE\xEC\n") << u"C:/Дом"_s;
    // As a text file is read: only the byte that is not UTF-8 is lost.
    QTest::newRow("UTF-8 with BOM and a bad byte elsewhere")
        << QByteArray("\xEF\xBB\xBF; \xFF\r\n" + text.toUtf8()) << u"C:/Дом/€.html"_s;
}

void tst_Profile::readingEncodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    writeBytes(file_, content);
    QCOMPARE(getProfileString(file_, u"Setup", u"open_file", QString()), expected);
}

void tst_Profile::missingFileGivesDefault()
{
    QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"\""_s), u"\""_s);
    // Reading must not create the file as a side effect. The mkdir below also needs the name to be
    // free.
    QVERIFY(!QFile::exists(file_));
    // A folder where the file should be reads as missing, too.
    QVERIFY(QDir(dir_->path()).mkdir(u"Qel_html.ini"_s));
    QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"d"_s), u"d"_s);
}

namespace {

// Bytes of the text alone: an encoder with default flags writes no byte-order mark, so callers put
// the mark in front themselves. encode() gives a proxy that does its work on conversion to
// QByteArray, which happens in the return while the encoder still exists.
QByteArray encodedIn(const QString &text, const QByteArray &encoding)
{
    QStringEncoder encoder(encoding.constData());
    return encoder.encode(text);
}

// Another program's file: its lines in an encoding of its choice, one of them
// (`stray`) as raw bytes.
QByteArray othersFile(const QByteArray &mark, const QByteArray &encoding, const QStringList &lines,
                      const QByteArray &stray)
{
    QByteArray bytes = mark;
    // A null line is the place of `stray`, while an empty but non-null one would be an ordinary
    // empty line. The break goes through the encoder as well, since in UTF-16 LE it has to be 0D
    // 00 0A 00 and not two bytes.
    for (const QString &line : lines)
        bytes +=
            (line.isNull() ? stray : encodedIn(line, encoding)) + encodedIn(u"\r\n"_s, encoding);
    return bytes;
}

} // namespace

// Each row writes `key` to [Setup] once and gives the whole file expected afterwards, so a byte
// changed elsewhere fails it too. A null `before` means that there is no file. In the row where a
// 1251 file turns into UTF-16, the new value would be bytes D0 9F, which are also the UTF-8 form
// of another letter, П; the next read would take them for that.
void tst_Profile::writing_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << u"win1"_s << u"abc"_s
                              << QByteArray("[Setup]\nwin1=abc\n");
    // What stands before the equals sign keeps its spelling and spacing, and what follows it up to
    // the line break is replaced, with the spaces around the old value. The win1 of [Other] is not
    // touched, and the last line, which has no break, gets none.
    QTest::newRow("value replaced, rest kept byte for byte")
        << QByteArray("; comment\r\n[Other]\r\nwin1=other\r\n\r\n[Setup]\r\n  Win1 = old \r\n"
                      "win2=keep\r\n\r\n[Last]\r\nx=1")
        << u"win1"_s << u"new"_s
        << QByteArray("; comment\r\n[Other]\r\nwin1=other\r\n\r\n[Setup]\r\n  Win1 =new\r\n"
                      "win2=keep\r\n\r\n[Last]\r\nx=1");
    // The new key goes after the last line of the section that is not blank, so the empty line
    // still separates it from [Other].
    QTest::newRow("missing key after the section's last line, CR LF kept")
        << QByteArray("[Setup]\r\nwin1=a\r\n\r\n[Other]\r\nx=1\r\n") << u"win2"_s << u"b"_s
        << QByteArray("[Setup]\r\nwin1=a\r\nwin2=b\r\n\r\n[Other]\r\nx=1\r\n");
    // Two breaks are added: one to end win1=a, which had none, and one after the new line. Without
    // the first the new key would become part of win1's value.
    QTest::newRow("missing key in a section at the end without final break")
        << QByteArray("[Setup]\nwin1=a") << u"win2"_s << u"b"_s
        << QByteArray("[Setup]\nwin1=a\nwin2=b\n");
    QTest::newRow("missing section appended")
        << QByteArray("[Other]\r\nx=1\r\n") << u"win1"_s << u"a"_s
        << QByteArray("[Other]\r\nx=1\r\n[Setup]\r\nwin1=a\r\n");
    QTest::newRow("missing section after a last line without break")
        << QByteArray("[Other]\nx=1") << u"win1"_s << u"a"_s
        << QByteArray("[Other]\nx=1\n[Setup]\nwin1=a\n");
    QTest::newRow("first of two equal keys changed")
        << QByteArray("[Setup]\nwin1=a\nWIN1=b\n") << u"win1"_s << u"c"_s
        << QByteArray("[Setup]\nwin1=c\nWIN1=b\n");
    // The key is added to the first section although the second one has it, because reads look no
    // further than the first. Changing the second would leave the new value unseen.
    QTest::newRow("first of two equal sections changed")
        << QByteArray("[Setup]\nwin2=a\n[SETUP]\nwin1=b\n") << u"win1"_s << u"c"_s
        << QByteArray("[Setup]\nwin2=a\nwin1=c\n[SETUP]\nwin1=b\n");
    QTest::newRow("commented-out key left alone")
        << QByteArray("[Setup]\n;win1=a\n") << u"win1"_s << u"c"_s
        << QByteArray("[Setup]\n;win1=a\nwin1=c\n");
    // CR LF becomes one space, not two. Written as it is, the break would end the value at a, and
    // the rest would turn into lines of the file.
    QTest::newRow("line break written as a space")
        << QByteArray("[Setup]\nwin2=x\n") << u"win1"_s << u"a\r\nb\nc\rd"_s
        << QByteArray("[Setup]\nwin2=x\nwin1=a b c d\n");
    // The mark stands directly before the bracket, so it has to be set aside for [Setup] to be
    // recognised, and then written again.
    QTest::newRow("UTF-8 byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[Setup]\nwin1=a\n") << u"win1"_s << u"b"_s
        << QByteArray("\xEF\xBB\xBF[Setup]\nwin1=b\n");
    QTest::newRow("UTF-16 file stays UTF-16")
        << "\xFF\xFE"_ba + encodedIn(u"[S]\nx=Ж\n"_s, "UTF-16LE") << u"win1"_s << u"b"_s
        << "\xFF\xFE"_ba + encodedIn(u"[S]\nx=Ж\n[Setup]\nwin1=b\n"_s, "UTF-16LE");
    // A ^Z at the end of the file is not dropped with the old value, as trailing spaces are: the
    // new value goes in before it. The value was empty here, so y lands between the equals sign
    // and the ^Z.
    QTest::newRow("UTF-16 ^Z and lone CR kept")
        << "\xFE\xFF"_ba + encodedIn(u"[Setup]\rwin1=\x1A"_s, "UTF-16BE") << u"win1"_s << u"y"_s
        << "\xFE\xFF"_ba + encodedIn(u"[Setup]\rwin1=y\x1A"_s, "UTF-16BE");
    // An odd last byte is no character: it stays as it was.
    QTest::newRow("UTF-16 with an odd last byte")
        << "\xFF\xFE"_ba + encodedIn(u"[Setup]\r\nwin1=a\r\n;"_s, "UTF-16LE") + "!" << u"win1"_s
        << u"b"_s << "\xFF\xFE"_ba + encodedIn(u"[Setup]\r\nwin1=b\r\n;"_s, "UTF-16LE") + "!";
    // When text has to follow the odd byte, it cannot stay: the new two-byte units would start at
    // an odd offset and be misread. U+FFFD takes its place, so FF FE 5B becomes FF FE FD FF, and
    // the new lines follow.
    QTest::newRow("UTF-16 mark and one byte")
        << "\xFF\xFE["_ba << u"win1"_s << u"v"_s
        << "\xFF\xFE"_ba + encodedIn(u"\uFFFD\n[Setup]\nwin1=v\n"_s, "UTF-16LE");
    // As no break came before the odd byte, its U+FFFD ends up on the line of win1, and the break
    // and the new key come after it.
    QTest::newRow("UTF-16 odd last byte, a line added after it")
        << "\xFF\xFE"_ba + encodedIn(u"[Setup]\r\nwin1=a"_s, "UTF-16LE") + "!" << u"win2"_s
        << u"b"_s
        << "\xFF\xFE"_ba + encodedIn(u"[Setup]\r\nwin1=a\uFFFD\r\nwin2=b\r\n"_s, "UTF-16LE");
    // Our 1251 bytes would make the file valid UTF-8, which reads otherwise.
    QTest::newRow("1251 file our value makes UTF-8: UTF-16")
        << QByteArray("[Setup]\nwin1=\xD0\n") << u"win1"_s << u"Рџ"_s
        << "\xFF\xFE"_ba + encodedIn(u"[Setup]\nwin1=Рџ\n"_s, "UTF-16LE");
    // The bytes C4 EE EC still keep the file from being valid UTF-8, so it goes on being read as
    // 1251 and the new Ж can be the single byte C6.
    QTest::newRow("code page 1251 file stays 1251")
        << QByteArray("[Setup]\nopen_file=C:/\xC4\xEE\xEC\n") << u"win1"_s << u"\u0416"_s
        << QByteArray("[Setup]\nopen_file=C:/\xC4\xEE\xEC\nwin1=\xC6\n");
    QTest::newRow("CR line ends: value replaced")
        << QByteArray("[Setup]\rwin1=a\rwin2=b\r") << u"win1"_s << u"x"_s
        << QByteArray("[Setup]\rwin1=x\rwin2=b\r");
    QTest::newRow("CR line ends: key added in their style")
        << QByteArray("[Setup]\rwin1=a\r") << u"win2"_s << u"x"_s
        << QByteArray("[Setup]\rwin1=a\rwin2=x\r");
    QTest::newRow("lone CR in a CR LF file ends the line before")
        << QByteArray("[Setup]\r\nwin1=a\rwin2=b\r\n") << u"win2"_s << u"x"_s
        << QByteArray("[Setup]\r\nwin1=a\rwin2=x\r\n");
    // The new line is put between the last value and the ^Z, with a CR LF before and after it.
    // Added after the ^Z, it would leave that character in the middle of the file.
    QTest::newRow("^Z mark after the last value stays at the end")
        << QByteArray("[Setup]\r\nwin1=a\x1A") << u"win2"_s << u"x"_s
        << QByteArray("[Setup]\r\nwin1=a\r\nwin2=x\r\n\x1A");
    QTest::newRow("^Z mark after the last line stays at the end")
        << QByteArray("[Other]\r\nx=1\r\n\x1A") << u"win1"_s << u"a"_s
        << QByteArray("[Other]\r\nx=1\r\n[Setup]\r\nwin1=a\r\n\x1A");
    // No quotes are put around this value: the reader does not trim no-break spaces, so they need
    // no protection.
    QTest::newRow("no-break space written as it is")
        << QByteArray() << u"win1"_s << u"\u00A0a\u00A0"_s
        << QByteArray("[Setup]\nwin1=\xC2\xA0"
                      "a\xC2\xA0\n");
}

// Files written by other programs, as the classic services read them: the
// value comes out as they give it, and writing it back, as closing the window
// does, leaves the file byte for byte as it was.
void tst_Profile::othersFilesSurviveAClose_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no-break spaces around a value")
        << QByteArray("[Setup]\r\nwin1=\xC2\xA0;\xC2\xA0\r\n") << u"win1"_s << u"\u00A0;\u00A0"_s;
    // The bytes E3 80 80 are U+3000. QString::trimmed() would remove it, and the no-break space of
    // the row above, so the reader cannot rely on that function.
    QTest::newRow("ideographic space after a value")
        << QByteArray("[Setup]\r\nwin4=x\xE3\x80\x80\r\n") << u"win4"_s << u"x\u3000"_s;
    // The ^Z is no part of the value read, yet it has to be there again after the value is written
    // back.
    QTest::newRow("^Z after the last value")
        << QByteArray("[Setup]\r\nwin5=;\x1A") << u"win5"_s << u";"_s;
    QTest::newRow("CR line ends") << QByteArray("[Setup]\rwin1=a\rwin2=b\r") << u"win2"_s << u"b"_s;
    QTest::newRow("lone CR in a CR LF file")
        << QByteArray("[Setup]\r\nwin1=a\rwin2=b\r\nwin3=c\r\n") << u"win2"_s << u"b"_s;
}

void tst_Profile::othersFilesSurviveAClose()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeBytes(file_, content);
    const QString value = getProfileString(file_, u"Setup", key, u"default"_s);
    // Checked before the write, so that a failed lookup cannot go on to store the text "default"
    // in the file.
    QCOMPARE(value, expected);
    writeProfileString(file_, u"Setup", key, value);
    QCOMPARE(readBytes(file_), content);
}

// markAfter and encodingAfter differ from the first two columns in one row, where the value does
// not fit the file's own encoding.
void tst_Profile::othersEncodingsKept_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("stray"); // a line of raw bytes, first in the file
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("markAfter");
    QTest::addColumn<QByteArray>("encodingAfter");

    const QString path = uR"(C:\Новый\b.html)"_s;
    QTest::newRow("UTF-16 LE") << "\xFF\xFE"_ba
                               << "UTF-16LE"_ba << QByteArray() << path << "\xFF\xFE"_ba
                               << "UTF-16LE"_ba;
    QTest::newRow("UTF-16 BE") << "\xFE\xFF"_ba
                               << "UTF-16BE"_ba << QByteArray() << path << "\xFE\xFF"_ba
                               << "UTF-16BE"_ba;
    QTest::newRow("1251") << QByteArray() << "windows-1251"_ba << QByteArray() << path
                          << QByteArray() << "windows-1251"_ba;
    // Code page 1251 has no 新. Rather than lose the character, the writer moves the whole file to
    // UTF-16 LE with a mark, the unchanged lines included.
    QTest::newRow("1251, a value 1251 cannot hold")
        << QByteArray() << "windows-1251"_ba << QByteArray() << uR"(C:\新\b.html)"_s
        << "\xFF\xFE"_ba
        << "UTF-16LE"_ba;
    // The bare FF stands between two valid letters, с and а. It cannot be decoded, so the line
    // survives only if its bytes are copied and not made again from decoded text.
    QTest::newRow("UTF-8 with its mark and a bad byte")
        << "\xEF\xBB\xBF"_ba
        << "UTF-8"_ba << QByteArray("; \xD1\x81\xFF\xD0\xB0") << path << "\xEF\xBB\xBF"_ba
        << "UTF-8"_ba;
    QTest::newRow("UTF-8 with its mark, a value in any script")
        << "\xEF\xBB\xBF"_ba
        << "UTF-8"_ba << QByteArray("; ok") << uR"(C:\新\b.html)"_s << "\xEF\xBB\xBF"_ba
        << "UTF-8"_ba;
}

// A file another program keeps in its own encoding is written back in it: the
// lines we do not change keep their bytes, ours are in the same encoding, and
// the program reads its own lines as before.
void tst_Profile::othersEncodingsKept()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, stray);
    QFETCH(QString, value);
    QFETCH(QByteArray, markAfter);
    QFETCH(QByteArray, encodingAfter);

    // [Setup] stands between two sections with Cyrillic names and values, so that lines before and
    // after the changed ones would show a wrong encoding. No two lines are equal, which the
    // searches with indexOf() below need.
    QStringList lines{u"; Настройки окна"_s,
                      u"[Окно]"_s,
                      u"Заголовок=Главное окно"_s,
                      u"[Setup]"_s,
                      u"open_file=C:\\Старый\\a.html"_s,
                      u"win1=\""_s,
                      u"[Последняя]"_s,
                      u"ключ=значение"_s};
    // The null string marks the place where othersFile() puts the raw bytes.
    if (!stray.isNull())
        lines.prepend(QString());
    writeBytes(file_, othersFile(mark, encoding, lines, stray));
    QCOMPARE(getProfileString(file_, u"Setup", u"open_file", QString()), u"C:\\Старый\\a.html"_s);

    // Three kinds of write in a row: a changed value, a value equal to the old one, and a key that
    // is not there yet. Each starts from the file the one before left, so a wrong encoding after
    // the first would spoil the others.
    writeProfileString(file_, u"Setup", u"open_file", value);
    writeProfileString(file_, u"Setup", u"win1", u"\""_s);
    writeProfileString(file_, u"Setup", u"win5", u";"_s);

    QStringList after = lines;
    after.replace(after.indexOf(u"open_file=C:\\Старый\\a.html"_s), u"open_file="_s + value);
    // win1 is the last line of [Setup], so the new key belongs directly after it and before the
    // next section.
    after.insert(after.indexOf(u"win1=\""_s) + 1, u"win5=;"_s);
    QCOMPARE(readBytes(file_), othersFile(markAfter, encodingAfter, after, stray));
    QCOMPARE(getProfileString(file_, u"Setup", u"open_file", QString()), value);
    QCOMPARE(getProfileString(file_, u"Setup", u"win1", QString()), u"\""_s);
    QCOMPARE(getProfileString(file_, u"Setup", u"win5", QString()), u";"_s);
    QCOMPARE(getProfileString(file_, u"Окно", u"Заголовок", QString()), u"Главное окно"_s);
    // The file spells this key with a small letter: names match without case in Cyrillic as well
    // as in ASCII.
    QCOMPARE(getProfileString(file_, u"Последняя", u"Ключ", QString()), u"значение"_s);
}

void tst_Profile::writing()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    // Null and empty differ here: a null `before` leaves the file missing, an empty one would
    // create it with no bytes.
    if (!before.isNull())
        writeBytes(file_, before);
    writeProfileString(file_, u"Setup", key, value);
    QCOMPARE(readBytes(file_), after);
}

// Most of these values would be changed by the reader's trimming and quote removal if they were
// stored bare. The writer has to put one more pair of quotes around those, which the reader takes
// off again: 'x' is stored as "'x'".
void tst_Profile::valuesComeBackExactly_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("leading space") << u" abc"_s;
    QTest::newRow("^Z at the end") << u"abc\x1A"_s;
    QTest::newRow("VT at the start") << u"\x0B"
                                        "abc"_s;
    QTest::newRow("no-break spaces") << u"\u00A0abc\u00A0"_s;
    QTest::newRow("trailing space") << u"abc "_s;
    QTest::newRow("spaces only") << u"   "_s;
    QTest::newRow("tab at the end") << u"abc\t"_s;
    QTest::newRow("double-quoted") << u"\"abc\""_s;
    QTest::newRow("single-quoted") << u"'x'"_s;
    // Stored bare, this would read back as an empty value.
    QTest::newRow("two double quotes") << u"\"\""_s;
    QTest::newRow("quoted with spaces inside") << u"\" a \""_s;
    QTest::newRow("lone double quote") << u"\""_s;
    QTest::newRow("lone single quote") << u"'"_s;
    QTest::newRow("backslash quote") << u"\\\""_s;
    QTest::newRow("line-end text") << u"\\n\\r\""_s;
    QTest::newRow("mismatched quotes") << u"'abc\""_s;
    QTest::newRow("semicolon") << u";"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("equals sign and brackets") << u"[a]=b"_s;
    QTest::newRow("Cyrillic path with space") << u"/home/я/мои файлы/a.html "_s;
    // Exactly at the limit: 2045 letters and the two quotes make 2047. The extra pair in the file
    // makes it 2049, which is no loss, as the limit counts after one pair is removed.
    QTest::newRow("2047 characters, quoted") << (u'"' + QString(2045, u'q') + u'"');
}

void tst_Profile::valuesComeBackExactly()
{
    QFETCH(QString, value);
    // win2 follows the changed line so that a value that runs over into the next line would show.
    writeBytes(file_, "[Setup]\nwin1=old\nwin2=next\n");
    writeProfileString(file_, u"Setup", u"win1", value);
    QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"default"_s), value);
    QCOMPARE(getProfileString(file_, u"Setup", u"win2", u"default"_s), u"next"_s);
    // The three breaks are those of the header and the two keys; a value that added or swallowed a
    // line would change the count.
    QCOMPARE(readBytes(file_).count('\n'), 3);
}

// The text comes from `source`, gets the one key changed and goes to file_ as a whole, so
// code_page is carried along. The source itself is never written.
void tst_Profile::writingFromAnotherSource()
{
    const QString source = dir_->filePath(u"source.ini"_s);
    writeBytes(source, "[Setup]\ncode_page=1251\nwin1=a\n");
    writeProfileStringFrom(source, file_, u"Setup", u"win1", u"b"_s);
    QCOMPARE(readBytes(file_), QByteArray("[Setup]\ncode_page=1251\nwin1=b\n"));
    QCOMPARE(readBytes(source), QByteArray("[Setup]\ncode_page=1251\nwin1=a\n"));

    // A missing source is an empty start.
    writeProfileStringFrom(dir_->filePath(u"none.ini"_s), file_, u"Setup", u"win1", u"c"_s);
    // file_ still held code_page=1251 from the first write. The line is gone because the target's
    // former content is replaced, not merged.
    QCOMPARE(readBytes(file_), QByteArray("[Setup]\nwin1=c\n"));
}

void tst_Profile::failedWrite_data()
{
    QTest::addColumn<QString>("target");
    // A regular file where a folder should be stops root as well.
    QTest::newRow("folder is a file") << u"blocker/Qel_html.ini"_s;
    // A missing folder is an error and is not created on the way. The per-user settings need their
    // folder made before this function is called.
    QTest::newRow("folder missing") << u"missing/Qel_html.ini"_s;
    QTest::newRow("target is a folder") << u"folder"_s;
}

void tst_Profile::failedWrite()
{
    QFETCH(QString, target);
    writeBytes(dir_->filePath(u"blocker"_s), "keep");
    QVERIFY(QDir(dir_->path()).mkdir(u"folder"_s));
    const QString path = dir_->filePath(target);
    try {
        writeProfileString(path, u"Setup", u"win1", u"x"_s);
        QFAIL("the write did not fail");
    } catch (const Failure &e) {
        QCOMPARE(e.message(), u"Unable to write to "_s + path);
    }
    // Whatever stood in the way must still be there: a failed write may not clear its own path.
    QCOMPARE(readBytes(dir_->filePath(u"blocker"_s)), QByteArray("keep"));
    QVERIFY(QFileInfo(dir_->filePath(u"folder"_s)).isDir());
}

void tst_Profile::unreadableFileIsNotReplaced()
{
    const Without_Permission_Override strict;
    writeBytes(file_, "[Setup]\nwin1=a\n");
    // The file can be written but not read. Its lines are then unknown, so writing a key could
    // only produce a file without win1; the write has to fail instead.
    QVERIFY(QFile::setPermissions(file_, QFile::WriteOwner));
    QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"d"_s), u"d"_s);
    QVERIFY_THROWS_EXCEPTION(Failure, writeProfileString(file_, u"Setup", u"win2", u"b"_s));
    QVERIFY(QFile::setPermissions(file_, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readBytes(file_), QByteArray("[Setup]\nwin1=a\n"));
}

// `read` says whether the file counts as settings at all. A link to /dev/null would read as empty
// at once and still is refused, as what the link leads to is no regular file. The last two rows
// stand on either side of the size limit, 4194304 bytes.
void tst_Profile::onlyRegularFilesRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("FIFO") << u"fifo"_s << false;
    QTest::newRow("link to a FIFO") << u"link to fifo"_s << false;
    QTest::newRow("link to /dev/zero") << u"/dev/zero"_s << false;
    QTest::newRow("link to /dev/null") << u"/dev/null"_s << false;
    QTest::newRow("folder") << u"folder"_s << false;
    QTest::newRow("4 MiB") << u"4 MiB"_s << true;
    QTest::newRow("4 MiB and a byte") << u"4 MiB + 1"_s << false;
}

// A FIFO would make the first read wait for ever, /dev/zero grow without end:
// such a settings file gives the defaults, and nothing is written over it.
void tst_Profile::onlyRegularFilesRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    const QString fifo = dir_->filePath(u"fifo"_s);
    QByteArray big;
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(file_).constData(), 0600), 0);
    } else if (kind == u"link to fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, file_));
    } else if (kind.startsWith(u'/')) {
        QVERIFY(QFile::link(kind, file_));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(file_));
    } else {
        big = "[Setup]\nwin1=abc\n;";
        // Fills a comment line up to exactly 4 MiB: the text above is 18 bytes, so 4194285 letters
        // and a final line break complete the 4194304. The next step adds a single byte for the
        // row that is too large.
        big += QByteArray((qsizetype(4) << 20) - big.size() - 1, 'c') + '\n';
        if (kind.endsWith(u"+ 1"))
            big += ';';
        writeBytes(file_, big);
    }

    QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"default"_s),
             read ? u"abc"_s : u"default"_s);
    // The new value is two bytes shorter than the old, so the file stays under the limit and can
    // be read again.
    if (read) {
        writeProfileString(file_, u"Setup", u"win1", u"b"_s);
        QCOMPARE(getProfileString(file_, u"Setup", u"win1", u"default"_s), u"b"_s);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(Failure, writeProfileString(file_, u"Setup", u"win1", u"b"_s));
    const QFileInfo info(file_);
    // A writer that puts a new file in place of the old name would have turned the link into a
    // regular file.
    if (kind.startsWith(u"link") || kind.startsWith(u'/'))
        QVERIFY(info.isSymLink());
    // symLinkTarget() is empty for what is no link, so the plain FIFO is compared with its own
    // path and passes trivially; the linked one must still point at the FIFO.
    if (kind.contains(u"fifo"))
        QCOMPARE(info.symLinkTarget().isEmpty() ? file_ : info.symLinkTarget(),
                 kind == u"fifo" ? file_ : fifo);
    if (!big.isEmpty())
        QVERIFY(readBytes(file_) == big);
}

void tst_Profile::writeCutShortFails_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("new file beside") << false;
    // The folder takes no new file: the file is rewritten in place.
    QTest::newRow("in place") << true;
}

void tst_Profile::writeCutShortFails()
{
    // A file-size limit makes the write stop part way, as a full disk does: the
    // write must fail and the old file stay whole.
    QFETCH(bool, inPlace);
    // The content comes to 7713 bytes, well over the limit of 4000 set below. The new value is as
    // long as the old one, so the write has to stop about half way.
    QByteArray old = "[Other]\n";
    for (int i = 0; i < 600; ++i)
        old += "key" + QByteArray::number(i) + "=value\n";
    old += "[Setup]\nwin1=a\n";
    QVERIFY(old.size() > 4096);
    writeBytes(file_, old);
    const Without_Permission_Override strict;
    // Without write permission on the folder no second file can be made, which leaves rewriting
    // the old one.
    if (inPlace)
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));

    QString message;
    {
        // The limit ends with this block, before the checks. If it were not active, the write
        // would succeed and the test would show nothing about a cut.
        const File_Size_Limit limit(4000);
        QVERIFY(limit.active());
        try {
            writeProfileString(file_, u"Setup", u"win1", u"b"_s);
        } catch (const Failure &failure) {
            message = failure.message();
        }
    }
    // Done before the checks, so that a failed one does not leave a folder that QTemporaryDir
    // cannot empty.
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // An empty message means that no Failure was thrown.
    QCOMPARE(message, u"Unable to write to "_s + file_);
    QCOMPARE(readBytes(file_), old);
    // No half-written helper file may remain, not even a hidden one.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"Qel_html.ini"_s});
}

// The folder refuses new files, so the old file itself is rewritten. The new content is 15 bytes
// shorter, and the file has to be cut to its new length or the end of the old text would remain
// after win2=x.
void tst_Profile::writtenInPlace()
{
    writeBytes(file_, "[Setup]\nwin1=a long old value\nwin2=x\n");
    {
        const Without_Permission_Override strict;
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
        writeProfileString(file_, u"Setup", u"win1", u"b"_s);
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(readBytes(file_), QByteArray("[Setup]\nwin1=b\nwin2=x\n"));
}

// A file that root creates belongs to root, so replacing the user's file has to hand owner, group
// and mode on to the new one.
void tst_Profile::keepsOwner()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make a file owned by another user");
    // Root closing a user's program must not take the user's settings away.
    constexpr uid_t Nobody = 65534;
    writeBytes(file_, "[Setup]\nwin1=a\n");
    const QByteArray name = QFile::encodeName(file_);
    QCOMPARE(::chown(name.constData(), Nobody, Nobody), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    writeProfileString(file_, u"Setup", u"win1", u"b"_s);
    struct stat st = {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(st.st_uid, Nobody);
    QCOMPARE(st.st_gid, gid_t(Nobody));
    // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(readBytes(file_), QByteArray("[Setup]\nwin1=b\n"));
}

void tst_Profile::plantedLinkRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make a link owned by another user");
    // Another user's link in a sticky folder open to all is not followed.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString victim = home.filePath(u".bashrc"_s);
    // The link's target does not exist yet, so a write that followed the link would create it,
    // which the last check would see.
    QVERIFY(QFile::link(victim, file_));
    // lchown() changes the link itself, where chown() would follow it to its missing target and
    // fail.
    QCOMPARE(::lchown(QFile::encodeName(file_).constData(), 65534, 65534), 0);
    const QByteArray folder = QFile::encodeName(dir_->path());
    QCOMPARE(::chmod(folder.constData(), 01777), 0);
    QString message;
    try {
        writeProfileString(file_, u"Setup", u"win1", u"b"_s);
    } catch (const Failure &failure) {
        message = failure.message();
    }
    ::chmod(folder.constData(), 0700);
    QCOMPARE(message, u"Unable to write to "_s + file_);
    QVERIFY(!QFile::exists(victim));
}

QTEST_GUILESS_MAIN(tst_Profile)
#include "tst_profile.moc"
