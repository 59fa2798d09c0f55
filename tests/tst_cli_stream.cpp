// The streamed literal against the whole text the window makes: the same
// page and options through the real program twice, once with
// VERLINTA_WHOLE_TEXT=1, must give the same bytes on standard output, in a
// file and from standard input, the same messages and the same exit code.
// The rows are the pages where a stream goes wrong first: block edges,
// breaks, a decision that changes late, marks and the texts' pieces.
#include "Program_Run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");
// The stream's read block: pages are cut around it.
constexpr qsizetype Block = 256 * 1024;

// Runs the program with the switch set or taken out. Taking it out matters: if the tests were
// started with the variable set, both runs would make the whole text and the comparison would
// prove nothing.
Program_Run run(const QStringList &arguments, bool wholeText, const QByteArray &input = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (wholeText)
        env.insert(u"VERLINTA_WHOLE_TEXT"_s, u"1"_s);
    else
        env.remove(u"VERLINTA_WHOLE_TEXT"_s);
    return runToEnd(Program, arguments, input, {}, env);
}

// The placeholder tells a file that cannot be opened from one that is empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// The checks need a void function; a failure marks the test as failed but returns from this helper
// alone.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray repeated(char c, qsizetype n)
{
    return QByteArray(n, c);
}

} // namespace

class tst_Cli_Stream : public QObject
{
    Q_OBJECT

private slots:
    void sameAsWholeText_data();
    void sameAsWholeText();
    void unchangedTargetKept();
};

void tst_Cli_Stream::sameAsWholeText_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("options");

    const QStringList none;
    // A low limit, so that even short pages are cut into several literals and escapes fall at the
    // cuts.
    const QStringList split = {u"--max-literal"_s, u"9"_s};
    QTest::newRow("empty") << QByteArray() << none;
    QTest::newRow("empty, named") << QByteArray()
                                  << QStringList{u"--name"_s, u"p"_s, u"--length"_s};
    QTest::newRow("only a mark, named")
        << "\xEF\xBB\xBF"_ba << QStringList{u"--name"_s, u"p"_s, u"--line-start"_s, u"L\""_s};
    QTest::newRow("lone CR at the end") << "a\r"_ba << none;
    QTest::newRow("CR CR LF") << "a\r\r\n"_ba << none;
    QTest::newRow("two breaks at the end") << "a\n\n"_ba << none;
    // The '\r' is the last byte of the first block and the '\n' the first of the second, so the
    // break has to be recognised across two reads.
    QTest::newRow("CR LF across the block edge") << repeated('a', Block - 1) + "\r\nb" << none;
    // Two question marks can begin a trigraph in C, so how a '?' is written depends on what stands
    // beside it.
    QTest::newRow("?? escapes") << "x??? ?a? \"q\" \\ \t\x01\x7F"_ba + QByteArray(1, '\0') << none;
    QTest::newRow("not UTF-8: 1251") << "\xCF\xF0\xE8\xE2\xE5\xF2 \x98 ?\r\n\xC0"_ba << none;
    // The page reads as valid UTF-8 for 786432 bytes, and then the last byte overturns that after
    // three blocks have gone by.
    QTest::newRow("a bad byte late") << repeated('z', 3 * Block) + "\xFF" << none;
    QTest::newRow("cut short at the end") << "abc\xE2\x82"_ba << none;
    // The character starts two bytes before the edge, so half of it comes with each read.
    QTest::newRow("four bytes across the edge")
        << repeated('a', Block - 2) + "\xF0\x9F\x98\x80?" << none;
    QTest::newRow("marked UTF-8 to 1251")
        << "\xEF\xBB\xBFx?\xF0\x9F\x98\x80?y \xD0\xBF \xE2\x82\xAC \xE4\xB8\xAD"_ba
        << QStringList{u"--code-page"_s, u"1251"_s};
    // The literal is split after \xBF because the 'a' that follows is a hex digit and would be
    // taken into the escape.
    QTest::newRow("marked UTF-8, not valid") << "\xEF\xBB\xBF"
                                                "a\nb\xC0\x80\xE2\x82"_ba
                                             << none;
    QTest::newRow("second mark inside") << "a\xEF\xBB\xBF"
                                           "b"_ba
                                        << none;
    // The length is given because the bytes contain zeros. D800 stands alone before the '?', while
    // D83D DE00 is a proper pair.
    QTest::newRow("UTF-16 with a lone surrogate") << QByteArray("\xFF\xFE"
                                                                "a\0\0\xD8?\0=\xD8\0\xDE",
                                                                12)
                                                  << none;
    // Seven bytes: the mark, two whole units and half of a third.
    QTest::newRow("UTF-16, odd last byte") << QByteArray("\xFF\xFE"
                                                         "a\0\n\0b",
                                                         7)
                                           << none;
    QTest::newRow("single-byte page 866")
        << "\x80\xAF\xF0\r\n\xFF"_ba << QStringList{u"--code-page"_s, u"866"_s};
    QTest::newRow("unknown page is UTF-8")
        << "\xD0\xBF"_ba << QStringList{u"--code-page"_s, u"12345"_s};
    // Code page 1251 has the euro sign but neither the emoji nor the Chinese character, so the
    // fault lies in the line start and end and not in the page.
    QTest::newRow("texts in 1251 lack a character")
        << "ab"_ba << QStringList{u"--code-page"_s,        u"1251"_s,  u"--line-start"_s,
                                  u"\"\u20AC\U0001F600"_s, u"--end"_s, u"; // \u4E2D"_s};
    QTest::newRow("split, escapes at the limit") << "ab\"cd\x01"
                                                    "ef??gh\xD0\xBF\xD0\xBFij"_ba
                                                 << split;
    QTest::newRow("split after one byte") << "a\x01"
                                             "b\x02"_ba
                                          << QStringList{u"--max-literal"_s, u"6"_s};
    // The line start ends in an open \x, so the page's first letters, hex digits themselves, would
    // continue that escape.
    QTest::newRow("split, \\x in the line start swallows hex digits")
        << "deadbeef\nz0"_ba
        << QStringList{u"--line-start"_s, u"L\"\\x"_s, u"--max-literal"_s, u"7"_s};
    QTest::newRow("split, line end's inner part")
        << repeated('q', 40) + "\n" + repeated('r', 3)
        << QStringList{u"--line-end"_s, u"\\r\\n\"  "_s, u"--max-literal"_s, u"11"_s,
                       u"--name"_s,     u"n"_s,          u"--progmem"_s,     u"--length"_s};
    // One line of 524293 bytes without a break, so the cuts must come from the limit while the
    // line runs through three reads.
    QTest::newRow("split, a long page line")
        << repeated('s', 2 * Block + 5) << QStringList{u"--max-literal"_s, u"100"_s};
    QTest::newRow("split in 1251, not UTF-8")
        << "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"_ba + repeated('\xE0', 30) << split;
}

// Standard output, a file target and standard input, by both paths.
void tst_Cli_Stream::sameAsWholeText()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"page.html"_s);
    write(source, page);

    // The whole-text run is the reference: its code, messages and output are what the file targets
    // below are held to as well.
    const Program_Run streamed = run(QStringList{u"--convert"_s, source} + options, false);
    const Program_Run whole = run(QStringList{u"--convert"_s, source} + options, true);
    QCOMPARE(streamed.code, whole.code);
    QCOMPARE(streamed.err, whole.err);
    QCOMPARE(streamed.out, whole.out);

    for (const bool wholeText : {false, true}) {
        const QString target = dir.filePath(wholeText ? u"whole.h"_s : u"stream.h"_s);
        // The target exists beforehand, so a run that fails can be seen to leave "old" in place,
        // and one that succeeds to replace it.
        write(target, "old");
        const Program_Run r =
            run(QStringList{u"--convert"_s, source, u"-o"_s, target} + options, wholeText);
        QCOMPARE(r.code, whole.code);
        QCOMPARE(readAll(target), whole.code == 0 ? whole.out : "old"_ba);
    }

    // The input is compared between the two paths only, not with the runs above, since the source
    // is named differently.
    const Program_Run piped = run(QStringList{u"--convert"_s, u"-"_s} + options, false, page);
    const Program_Run pipedWhole = run(QStringList{u"--convert"_s, u"-"_s} + options, true, page);
    QCOMPARE(piped.code, pipedWhole.code);
    QCOMPARE(piped.err, pipedWhole.err);
    QCOMPARE(piped.out, pipedWhole.out);
}

// A target that holds the literal already is neither written nor touched,
// and --check says so; one that differs in its last byte is out of date.
void tst_Cli_Stream::unchangedTargetKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"page.html"_s);
    const QString target = dir.filePath(u"page.h"_s);
    // Longer than one block, so comparing it with the target also takes more than one read.
    write(source, repeated('k', Block + 7) + "\n\xD0\xBF");
    QCOMPARE(run({u"--convert"_s, source, u"-o"_s, target}, false).code, 0);
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);
    QCOMPARE(run({u"--convert"_s, source, u"-o"_s, target, u"--check"_s}, false).code, 0);
    QCOMPARE(run({u"--convert"_s, source, u"-o"_s, target}, false).code, 0);
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    // A target replaced by a new file would have another inode; the same number shows that neither
    // --check nor the second run put one in its place.
    QCOMPARE(after.st_ino, before.st_ino);

    QByteArray changed = readAll(target);
    // The changed byte is the third from the end, so the difference comes after more than a block
    // of equal text.
    changed[changed.size() - 3] = 'X';
    write(target, changed);
    const Program_Run check = run({u"--convert"_s, source, u"-o"_s, target, u"--check"_s}, false);
    // --check reports by its exit code and message; the plain run after it brings the target up to
    // date, which the last comparison confirms against the whole text.
    QCOMPARE(check.code, 1);
    QVERIFY(check.err.contains("is out of date"));
    QCOMPARE(run({u"--convert"_s, source, u"-o"_s, target}, false).code, 0);
    QCOMPARE(readAll(target), run({u"--convert"_s, source}, true).out);
}

QTEST_GUILESS_MAIN(tst_Cli_Stream)
#include "tst_cli_stream.moc"
