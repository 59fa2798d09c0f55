// Reading and writing text files: byte-order marks, line breaks, code pages,
// and failures that must lose nothing.
#include "Code_Page.h"
#include "Failure.h"
#include "File_Replace.h"
#include "Plain_Decode.h"
#include "Test_Support.h"
#include "Work_Text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::byteOrderMark;
using workspace::Code_Page;
using workspace::Decode_Path;
using workspace::decodeText;
using workspace::Failure;
using workspace::File_Read;
using workspace::Memo_Capacity;
using workspace::normaliseBreaks;
using workspace::Replaced_Bytes;
using workspace::Text_Reading;
using workspace::Work_Text;

Q_DECLARE_METATYPE(workspace::Decode_Path)

namespace {

// The test program re-run with this argument saves in a child process, for
// the test that kills a save part way.
const char Save_Child_Argument[] = "--save-child";
// ... and with this one loads a file in a child, for the peak-memory test.
const char Load_Child_Argument[] = "--load-child";
// ... and with this one saves in place on a full file system of its own.
const char Full_Disk_Argument[] = "--full-disk-child";

// A file whose folder takes no new file while the file itself may be
// written: the save then has to go in place. Root is held to the permission
// bits meanwhile by a Without_Permission_Override of the caller's.
class Locked_Folder
{
public:
    explicit Locked_Folder(const QByteArray &old)
    {
        QVERIFY(dir_.isValid());
        folder_ = dir_.filePath(u"locked"_s);
        QVERIFY(QDir().mkdir(folder_));
        file_ = folder_ + u"/target.txt"_s;
        writeBytes(file_, old);
        QVERIFY(QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner));
    }
    ~Locked_Folder()
    {
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Locked_Folder(const Locked_Folder &) = delete;
    Locked_Folder &operator=(const Locked_Folder &) = delete;

    [[nodiscard]] const QString &folder() const { return folder_; }
    [[nodiscard]] const QString &file() const { return file_; }
    [[nodiscard]] QStringList entries() const
    {
        return QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString file_;
};

// Two plain users, for tests run as root: one plants files for the other.
constexpr uid_t Attacker = 61001;
constexpr uid_t Victim = 61002;
constexpr uid_t Nobody = 65534;

// A save of `units` of 'n' at target by this test program re-run as the plain
// user `user`: what it said once ready ("saved", or "failed: " and the
// message), or why it said nothing of the kind.
QByteArray saveAsUser(uid_t user, const QString &target, qsizetype units)
{
    QProcess child;
    child.setChildProcessModifier([user] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!becomeUser(user))
            ::_exit(3);
    });
    static const Reachable_Copies self({QCoreApplication::applicationFilePath()});
    child.start(self.at(0),
                {QString::fromLatin1(Save_Child_Argument), target, QString::number(units), u"0"_s});
    if (!child.waitForFinished(30000))
        return "no end: " + child.errorString().toUtf8();
    const QList<QByteArray> said = child.readAllStandardOutput().split('\n');
    if (said.size() != 3 || said[0] != "ready")
        return "no start: " + child.readAllStandardError();
    return said[1];
}

// Names a QString can hold and no file can have. Qt would make them "a" and
// "x<U+FFFD>", the names of other files.
std::vector<std::pair<const char *, QString>> namesNoFileHas()
{
    return {{"NUL in the name", u"a"_s + QChar(0) + u"b"_s},
            {"a lone high surrogate", u"x"_s + QChar(0xD800)}};
}

} // namespace

class tst_Text_Files : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void load_data();
    void load();
    void save_data();
    void save();
    void markedFileIsSavedWithoutMark();
    void replacedBytesReported_data();
    void replacedBytesReported();
    void loadAcrossBlocks_data();
    void loadAcrossBlocks();
    void loadAcrossReadBlocks_data();
    void loadAcrossReadBlocks();
    void saveAcrossBlocks_data();
    void saveAcrossBlocks();
    void utf8AgreesWithQt();
    void singleByteRoundTrip_data();
    void singleByteRoundTrip();
    void openFailure_data();
    void openFailure();
    void tooLargeToLoad_data();
    void tooLargeToLoad();
    void anyCapacity_data();
    void anyCapacity();
    void refusedBeforeTheBuffer_data();
    void refusedBeforeTheBuffer();
    void procFilesLoad();
    void loadWhileWritten_data();
    void loadWhileWritten();
    void reasonsInEnglish();
    void createFailure_data();
    void createFailure();
    void failedWriteKeepsOldFile();
    void inPlaceSave_data();
    void inPlaceSave();
    void failingSourceKeepsOldFile_data();
    void failingSourceKeepsOldFile();
    void inPlaceUnderSizeLimit();
    void inPlaceOnAFullDisk_data();
    void inPlaceOnAFullDisk();
    void inPlaceHardLink();
    void lockedTarget_data();
    void lockedTarget();
    void fifoSwappedIn();
    void killedSave_data();
    void killedSave();
    void writesThroughSymlink();
    void plantedLink_data();
    void plantedLink();
    void keepsPermissions_data();
    void keepsPermissions();
    void keepsOwner_data();
    void keepsOwner();
    void plantedTarget_data();
    void plantedTarget();

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    void writeBytes(const QString &name, const QByteArray &bytes) const;
    QByteArray readBytes(const QString &name) const;
    QString saveUnderSizeLimit(const QString &file, qsizetype size);

    QTemporaryDir dir_;
};

void tst_Text_Files::writeBytes(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray tst_Text_Files::readBytes(const QString &name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void tst_Text_Files::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void tst_Text_Files::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("expected");
    const int utf8 = Code_Page::Utf8_Number;

    QTest::newRow("empty") << QByteArray() << utf8 << QString();
    QTest::newRow("UTF-8, no mark") << "h\xC3\xA9 \xD0\x94"_ba << utf8 << u"hé Д"_s;
    QTest::newRow("FF FE") << "\xFF\xFE\x14\x04\r\0"_ba << 1251 << u"Д\r\n"_s;
    QTest::newRow("FE FF") << "\xFE\xFF\0a\x04\x14"_ba << utf8 << u"aД"_s;
    QTest::newRow("EF BB BF") << "\xEF\xBB\xBF\xD0\x94"_ba << 1251 << u"Д"_s;
    QTest::newRow("FF FE with pair") << "\xFF\xFE\x3D\xD8\x00\xDE"_ba << utf8 << u"😀"_s;
    QTest::newRow("second mark is text") << "\xEF\xBB\xBF\xEF\xBB\xBFx"_ba << utf8 << u"\uFEFFx"_s;
    QTest::newRow("LF") << "a\nb\n"_ba << utf8 << u"a\r\nb\r\n"_s;
    QTest::newRow("CR") << "a\rb"_ba << utf8 << u"a\r\nb"_s;
    QTest::newRow("CR LF") << "a\r\nb\r\n"_ba << utf8 << u"a\r\nb\r\n"_s;
    QTest::newRow("mixed breaks") << "a\r\r\nb\n\rc\n"_ba << utf8 << u"a\r\n\r\nb\r\n\r\nc\r\n"_s;
    QTest::newRow("LF in UTF-16") << "\xFF\xFEx\0\n\0"_ba << utf8 << u"x\r\n"_s;
    QTest::newRow("not UTF-8: 1251") << "\xCF\xF0\xE8\xE2\xE5\xF2\n"_ba << utf8 << u"Привет\r\n"_s;
    QTest::newRow("partly UTF-8: whole file 1251") << "\xC3\xA9\xFF"_ba << utf8 << u"Г©я"_s;
    QTest::newRow("cut-off UTF-8: 1251") << "ab\xD0"_ba << utf8 << u"abР"_s;
    // The classic UTF-8 stress cases: overlong forms, a surrogate, past
    // U+10FFFF, a lone continuation byte, bytes UTF-8 never uses. None is
    // UTF-8, so each file is read in 1251.
    QTest::newRow("overlong /, C0 AF") << "ab\xC0\xAF"_ba << utf8 << u"abАЇ"_s;
    QTest::newRow("overlong, C1 BF") << "ab\xC1\xBF"_ba << utf8 << u"abБї"_s;
    QTest::newRow("overlong /, E0 80 AF") << "ab\xE0\x80\xAF"_ba << utf8 << u"abаЂЇ"_s;
    QTest::newRow("surrogate, ED A0 80") << "ab\xED\xA0\x80"_ba << utf8 << u"abн\u00A0Ђ"_s;
    QTest::newRow("past U+10FFFF, F4 90 80 80") << "ab\xF4\x90\x80\x80"_ba << utf8 << u"abфђЂЂ"_s;
    QTest::newRow("lone continuation, 80") << "ab\x80"_ba << utf8 << u"abЂ"_s;
    QTest::newRow("never UTF-8, FE") << "ab\xFE"_ba << utf8 << u"abю"_s;
    QTest::newRow("never UTF-8, FF") << "ab\xFF"_ba << utf8 << u"abя"_s;
    QTest::newRow("page 1251") << "\xC4\xEE\xEC"_ba << 1251 << u"Дом"_s;
    QTest::newRow("page 1252") << "\x80\xE9"_ba << 1252 << u"€é"_s;
    QTest::newRow("page 866, ASCII kept") << "\x80\x7F\x1A"_ba << 866 << u"А\x7F\x1A"_s;
    QTest::newRow("unknown page is UTF-8") << "\xD0\x94"_ba << 12345 << u"Д"_s;
    QTest::newRow("multi-byte page is UTF-8") << "\xD0\x94"_ba << 932 << u"Д"_s;
    QTest::newRow("NUL kept") << "a\0b"_ba << utf8 << QStringView(u"a\0b", 3).toString();
}

void tst_Text_Files::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, page);
    QFETCH(QString, expected);
    writeBytes(u"load.txt"_s, bytes);
    Work_Text work(u"old"_s);
    work.Load_Text(path(u"load.txt"_s), Code_Page::fromNumber(page));
    QCOMPARE(work.text(), expected);
}

void tst_Text_Files::replacedBytesReported_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<int>("page"); // what bytes without a mark were read in

    const QByteArray mark = "\xEF\xBB\xBF"_ba;
    const int utf8 = Code_Page::Utf8_Number;
    QTest::newRow("marked, clean")
        << mark + "a\r\n\xD0\x94\n"_ba << qsizetype(0) << qsizetype(0) << utf8;
    QTest::newRow("marked, a real U+FFFD is no loss")
        << mark + "\xEF\xBF\xBD\n"_ba << qsizetype(0) << qsizetype(0) << utf8;
    QTest::newRow("marked, bytes on lines 3 and 4, after CR LF, CR and LF")
        << mark + "a\r\nb\rc\xFF\nd\xFF"_ba << qsizetype(2) << qsizetype(3) << utf8;
    QTest::newRow("marked, a real U+FFFD before a bad byte")
        << mark + "\xEF\xBF\xBD\r\n\xF0\x9F\x98\x80\x80"_ba << qsizetype(1) << qsizetype(2) << utf8;
    // U+0800 is the first character of three bytes.
    QTest::newRow("marked, a real U+FFFD after U+0800 and a bad byte")
        << mark + "\xE0\xA0\x80\xFF\xEF\xBF\xBD"_ba << qsizetype(1) << qsizetype(1) << utf8;
    // The classic UTF-8 stress cases, each byte of them replaced.
    QTest::newRow("marked, overlong C0 AF")
        << mark + "\xC0\xAF"_ba << qsizetype(2) << qsizetype(1) << utf8;
    QTest::newRow("marked, surrogate ED A0 80")
        << mark + "x\n\xED\xA0\x80"_ba << qsizetype(3) << qsizetype(2) << utf8;
    QTest::newRow("marked, past U+10FFFF")
        << mark + "\xF4\x90\x80\x80"_ba << qsizetype(4) << qsizetype(1) << utf8;
    QTest::newRow("marked, cut off before a break")
        << mark + "\n\n\xE2\x82\r\n\xE2\x82"_ba << qsizetype(4) << qsizetype(3) << utf8;
    QTest::newRow("marked, lone continuation bytes")
        << mark + "\x80\x80\xBF"_ba << qsizetype(3) << qsizetype(1) << utf8;
    QTest::newRow("UTF-16, odd last byte") << "\xFF\xFE"
                                              "a\0\n\0b\0!"_ba
                                           << qsizetype(1) << qsizetype(2) << utf8;
    QTest::newRow("UTF-16, one byte alone")
        << "\xFE\xFF!"_ba << qsizetype(1) << qsizetype(1) << utf8;
    QTest::newRow("UTF-16, even") << "\xFE\xFF\0a\0\n"_ba << qsizetype(0) << qsizetype(0) << utf8;
    QTest::newRow("no mark, not UTF-8: 1251 whole, nothing lost")
        << "\xFF\n\xC0\xAF"_ba << qsizetype(0) << qsizetype(0) << 1251;
    QTest::newRow("no mark, UTF-8") << "\xD0\x94"_ba << qsizetype(0) << qsizetype(0) << utf8;
}

// A load loses bytes only after a mark, and then says how many and where.
void tst_Text_Files::replacedBytesReported()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, line);
    QFETCH(int, page);
    Text_Reading reading;
    const QString text = decodeText(bytes, Code_Page(), Memo_Capacity, &reading);
    QCOMPARE(reading.replaced.count, count);
    QCOMPARE(reading.replaced.firstLine, line);
    QCOMPARE(reading.page, page);
    QCOMPARE(reading.mark, byteOrderMark(bytes));
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (count > 0)
        QCOMPARE(reading.replaced.encoding, utf16 ? u"UTF-16" : u"UTF-8");
    // As many U+FFFD as bytes replaced, besides those the file spells.
    QCOMPARE(text.count(QChar::ReplacementCharacter), count + bytes.count("\xEF\xBF\xBD"_ba));

    writeBytes(u"replaced.txt"_s, bytes);
    Work_Text work;
    const Replaced_Bytes loaded = work.Load_Text(path(u"replaced.txt"_s)).replaced;
    QCOMPARE(work.text(), text);
    QCOMPARE(loaded.count, count);
    QCOMPARE(loaded.firstLine, line);
}

void tst_Text_Files::save_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("expected");
    const int utf8 = Code_Page::Utf8_Number;

    QTest::newRow("empty") << QString() << utf8 << QByteArray();
    QTest::newRow("UTF-8") << u"Дé\r\n"_s << utf8 << "\xD0\x94\xC3\xA9\r\n"_ba;
    QTest::newRow("no final break") << u"a\r\nb"_s << utf8 << "a\r\nb"_ba;
    QTest::newRow("pair in UTF-8") << u"😀"_s << utf8 << "\xF0\x9F\x98\x80"_ba;
    QTest::newRow("lone high surrogate") << u"a"_s + QChar(0xD83D) + u"b"_s << utf8 << "a?b"_ba;
    QTest::newRow("lone low surrogate") << QChar(0xDE00) + u"\r\n"_s << utf8 << "?\r\n"_ba;
    QTest::newRow("page 1251") << u"Привет"_s << 1251 << "\xCF\xF0\xE8\xE2\xE5\xF2"_ba;
    QTest::newRow("1251 cannot: é") << u"é-Д"_s << 1251 << "?-\xC4"_ba;
    QTest::newRow("1251 cannot: pair is one char") << u"x😀y"_s << 1251 << "x?y"_ba;
    QTest::newRow("1252 euro, no Cyrillic") << u"€Д"_s << 1252 << "\x80?"_ba;
}

void tst_Text_Files::save()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(QByteArray, expected);
    const Work_Text work(text);
    QFile::remove(path(u"save.txt"_s));
    work.Save_Text(path(u"save.txt"_s), Code_Page::fromNumber(page));
    QCOMPARE(readBytes(u"save.txt"_s), expected);
    // A new file is made as open() makes one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path(u"save.txt"_s)).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), int(0666 & ~mask));
}

void tst_Text_Files::markedFileIsSavedWithoutMark()
{
    writeBytes(u"marked.txt"_s, "\xEF\xBB\xBF\xD0\x94\n"_ba);
    Work_Text work;
    work.Load_Text(path(u"marked.txt"_s));
    work.Save_Text(path(u"marked.txt"_s));
    QCOMPARE(readBytes(u"marked.txt"_s), "\xD0\x94\r\n"_ba);
}

void tst_Text_Files::singleByteRoundTrip_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("1251") << 1251;
    QTest::newRow("1252") << 1252;
    QTest::newRow("866") << 866;
}

void tst_Text_Files::singleByteRoundTrip()
{
    QFETCH(int, page);
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes += char(b);
    }
    writeBytes(u"all.txt"_s, bytes);
    const Code_Page codePage = Code_Page::fromNumber(page);
    QCOMPARE(codePage.number(), page);
    Work_Text work;
    work.Load_Text(path(u"all.txt"_s), codePage);
    QCOMPARE(work.text().size(), bytes.size());
    work.Save_Text(path(u"copy.txt"_s), codePage);
    QCOMPARE(readBytes(u"copy.txt"_s), bytes);
}

void tst_Text_Files::openFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"no such.txt"_s << u"No such file or directory"_s;
    QTest::newRow("missing folder") << u"none/x.txt"_s << u"No such file or directory"_s;
    QTest::newRow("folder") << u"."_s << u"Is a directory"_s;
    // Opening a FIFO would wait for a writer and hang the program, reading
    // /dev/ptmx would wait for ever, /dev/zero never ends.
    QTest::newRow("fifo") << u"in.fifo"_s << u"Not a regular file"_s;
    for (const QString &device : {u"/dev/ptmx"_s, u"/dev/zero"_s, u"/dev/null"_s}) {
        if (QFile::exists(device))
            QTest::newRow(qPrintable(device)) << device << u"Not a regular file"_s;
    }
    QTest::newRow("link to a device") << u"link:/dev/ptmx"_s << u"Not a regular file"_s;
    QTest::newRow("link to a folder") << u"link:/"_s << u"Is a directory"_s;
    // No file has these names: refused, not read as "a" or "x<U+FFFD>".
    for (const auto &[row, name] : namesNoFileHas())
        QTest::newRow(row) << name << u"Not a valid file name"_s;
}

void tst_Text_Files::openFailure()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    writeBytes(u"a"_s, "a");
    writeBytes(u"x\uFFFD"_s, "x");
    QString file = name.startsWith(u'/') ? name : path(name);
    if (file.endsWith(u".fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    if (name.startsWith(u"link:")) {
        file = path(u"link-to-device"_s);
        QFile::remove(file);
        QVERIFY(QFile::link(name.sliced(5), file));
    }
    Work_Text work(u"kept\r\n"_s);
    try {
        work.Load_Text(file);
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), u"Cannot open file \"%1\". %2"_s.arg(file, reason));
    }
    QCOMPARE(work.text(), u"kept\r\n"_s);
}

void tst_Text_Files::tooLargeToLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<bool>("fits");
    QTest::newRow("file far too big") << QByteArray(100, 'x') << qsizetype(10) << false;
    QTest::newRow("breaks grow it over") << "\n\n\n"_ba << qsizetype(5) << false;
    QTest::newRow("breaks grow it to") << "\n\n\n"_ba << qsizetype(6) << true;
    // Each at its exact size and one unit short of it, in one buffer and
    // across the read blocks of big files.
    constexpr qsizetype Block = workspace::text_coding::Read_Block;
    const QByteArray euro = "\xE2\x82\xAC";
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype units;
    } texts[] = {
        {"3-byte characters", euro.repeated(3), 3},
        // Fewer units than the capacity at the break, but not the two it takes.
        {"UTF-8, a break at the end", "ab\n"_ba, 4},
        {"UTF-8 mark, LF", "\xEF\xBB\xBF\n\n"_ba, 4},
        {"UTF-16, LF",
         "\xFF\xFE"
         "a\0\n\0"_ba,
         3},
        {"not UTF-8: 1251", "\xCF\xF0\n"_ba, 4},
        {"big, LF", QByteArray(Block + 1, '\n'), 2 * (Block + 1)},
        {"big, CR LF across the read block",
         QByteArray(Block - 1, 'a') + "\r\n" + QByteArray(100, 'b'), Block + 101},
        {"big, 3-byte characters", euro.repeated(Block / 3 + 10), Block / 3 + 10},
        {"big, not UTF-8: 1251", QByteArray(Block + 10, '\xCF') + '\n', Block + 12},
        {"big, UTF-8 mark", "\xEF\xBB\xBF"_ba + euro.repeated(Block / 3 + 10), Block / 3 + 10},
    };
    for (const auto &t : texts) {
        QTest::addRow("%s, exactly", t.name) << t.bytes << t.units << true;
        QTest::addRow("%s, one over", t.name) << t.bytes << t.units - 1 << false;
    }
}

void tst_Text_Files::tooLargeToLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, capacity);
    QFETCH(bool, fits);
    writeBytes(u"big.txt"_s, bytes);
    Work_Text work(u"k"_s, capacity);
    try {
        work.Load_Text(path(u"big.txt"_s));
        QVERIFY2(fits, "no failure");
        QCOMPARE(work.text().size(), capacity);
    } catch (const Failure &failure) {
        QVERIFY(!fits);
        QCOMPARE(failure.message(), u"Text exceeds memo capacity"_s);
        QCOMPARE(work.text(), u"k"_s);
    }
}

void tst_Text_Files::anyCapacity_data()
{
    // Three times the capacity, the most bytes a text can come from, must not
    // overflow for the largest capacities.
    QTest::addColumn<qsizetype>("capacity");
    constexpr qsizetype Most = std::numeric_limits<qsizetype>::max();
    QTest::newRow("largest") << Most;
    QTest::newRow("largest - 1") << Most - 1;
    QTest::newRow("a third of the largest") << Most / 3;
    QTest::newRow("just over a third") << Most / 3 + 1;
}

void tst_Text_Files::anyCapacity()
{
    QFETCH(qsizetype, capacity);
    for (const qsizetype size : {qsizetype(4), workspace::text_coding::Read_Block + 1}) {
        writeBytes(u"any.txt"_s, QByteArray(size - 1, 'a') + '\n');
        Work_Text work(QString(), capacity);
        work.Load_Text(path(u"any.txt"_s));
        QCOMPARE(work.text().size(), size + 1);
    }
}

void tst_Text_Files::refusedBeforeTheBuffer_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("lineFeed");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<int>("copiesOfFile");
    // 32 MiB of line feeds: twice as many units once mended, too many for
    // the capacity. Seen by its size and breaks before its text is made,
    // the refusal should cost no more than the bytes read in one piece.
    QTest::newRow("no mark, in blocks") << QByteArray() << "\n"_ba << (qsizetype(32) << 20) << 0;
    QTest::newRow("UTF-8 mark, in one piece") << "\xEF\xBB\xBF"_ba
                                              << "\n"_ba << (qsizetype(32) << 20) << 1;
    QTest::newRow("UTF-16, in one piece")
        << "\xFF\xFE"_ba << QByteArray("\n\0", 2) << (qsizetype(24) << 20) << 2;
}

// The peak memory of a load that is refused, measured in a child process of
// its own with getrusage, so nothing else this test does blurs it.
void tst_Text_Files::refusedBeforeTheBuffer()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, lineFeed);
    QFETCH(qsizetype, capacity);
    QFETCH(int, copiesOfFile);
    constexpr qsizetype Size = qsizetype(32) << 20;
    const QString file = path(u"line feeds.txt"_s);
    writeBytes(u"line feeds.txt"_s, mark + lineFeed.repeated(Size / lineFeed.size()));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(Load_Child_Argument), file, QString::number(capacity)});
    QVERIFY(child.waitForFinished(60000));
    const QList<QByteArray> said = child.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(said.size(), 3);
    QCOMPARE(said[2], "refused");
    const qint64 grownKiB = said[1].toLongLong() - said[0].toLongLong();
    const qint64 boundKiB = (copiesOfFile * Size + (qsizetype(16) << 20)) / 1024;
    QVERIFY2(grownKiB < boundKiB,
             qPrintable(u"peak grew by %1 KiB, bound %2 KiB"_s.arg(grownKiB).arg(boundKiB)));
}

void tst_Text_Files::procFilesLoad()
{
    // Regular files that give no size: read to their end all the same.
    Work_Text work;
    work.Load_Text(u"/proc/self/status"_s);
    QVERIFY2(work.text().startsWith(u"Name:\t"_s), qPrintable(work.text().left(40)));
    QVERIFY(work.text().contains(u"\r\nPid:\t"_s));
}

void tst_Text_Files::loadWhileWritten_data()
{
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("countedFirst");
    QTest::newRow("cut short") << false << false;
    QTest::newRow("grown") << true << false;
    // A capacity close to the text's size has the file counted before it is
    // decoded, so it also changes between the two reads.
    QTest::newRow("cut short, counted first") << false << true;
    QTest::newRow("grown, counted first") << true << true;
}

// Another program cuts the file short or adds to it while it is loaded, at a
// moment spread over the time a load takes: the load must neither crash nor
// make up text. The file only ever holds a start of the whole (cut at a page
// edge, so the system zeroes no part of a page), so every load must give a
// start of the whole text, at least as long as the shorter file's.
void tst_Text_Files::loadWhileWritten()
{
    QFETCH(bool, grows);
    QFETCH(bool, countedFirst);
    const QByteArray whole = QByteArray("a line of text\n").repeated(300000);
    const qsizetype cut = (whole.size() / 3) & ~qsizetype(4095);
    const QString expected = normaliseBreaks(QString::fromLatin1(whole));
    const QString file = path(u"written.txt"_s);
    const QByteArray name = QFile::encodeName(file);
    const qsizetype capacity = countedFirst ? expected.size() : Memo_Capacity;
    QElapsedTimer timer;
    writeBytes(u"written.txt"_s, whole);
    timer.start();
    Work_Text(QString(), capacity).Load_Text(file);
    const qint64 loadNs = timer.nsecsElapsed();
    for (int i = 0; i < 24; ++i) {
        writeBytes(u"written.txt"_s, grows ? whole.first(cut) : whole);
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        std::atomic<bool> written = false;
        std::thread writer([&, fd] {
            QElapsedTimer wait;
            wait.start();
            while (wait.nsecsElapsed() < loadNs * i / 16) {
            }
            const QByteArrayView rest = QByteArrayView(whole).sliced(cut);
            written = grows ? ::pwrite(fd, rest.data(), size_t(rest.size()), cut) == rest.size()
                            : ::ftruncate(fd, cut) == 0;
        });
        const auto joinWriter = qScopeGuard([&] {
            if (writer.joinable())
                writer.join();
            ::close(fd);
        });
        Work_Text work(QString(), capacity);
        work.Load_Text(file);
        QVERIFY2(work.text().size() >= 16 * cut / 15 && expected.startsWith(work.text()),
                 qPrintable(u"load %1: %2 units"_s.arg(i).arg(work.text().size())));
        writer.join();
        QVERIFY(written);
    }
}

// The system's reason stays English when Qt's Russian translation is loaded,
// as the program loads it: Qt's own error strings would turn Russian for some
// errors and not for others.
void tst_Text_Files::reasonsInEnglish()
{
    QTranslator russian;
    if (!russian.load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QSKIP("Qt's Russian translation is not installed");
    QCoreApplication::installTranslator(&russian);
    const auto removeTranslator =
        qScopeGuard([&] { QCoreApplication::removeTranslator(&russian); });
    QVERIFY(QCoreApplication::translate("QIODevice", "No such file or directory")
            != u"No such file or directory"_s);

    const Without_Permission_Override strict;
    const QString missing = path(u"none/x.txt"_s);
    const QString unreadable = path(u"unreadable.txt"_s);
    const QString readOnly = path(u"read-only.txt"_s);
    writeBytes(u"unreadable.txt"_s, "x");
    QVERIFY(QFile::setPermissions(unreadable, QFile::WriteOwner));
    writeBytes(u"read-only.txt"_s, "x");
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));
    const auto message = [](const std::function<void()> &command) {
        try {
            command();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QString();
    };
    Work_Text work(u"text"_s);
    QCOMPARE(message([&] { work.Load_Text(missing); }),
             u"Cannot open file \"%1\". No such file or directory"_s.arg(missing));
    QCOMPARE(message([&] { work.Load_Text(unreadable); }),
             u"Cannot open file \"%1\". Permission denied"_s.arg(unreadable));
    QCOMPARE(message([&] { work.Save_Text(missing); }),
             u"Cannot create file \"%1\". No such file or directory"_s.arg(missing));
    QCOMPARE(message([&] { work.Save_Text(readOnly); }),
             u"Cannot create file \"%1\". Permission denied"_s.arg(readOnly));
}

void tst_Text_Files::createFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << path(u"none/x.txt"_s) << u"No such file or directory"_s;
    QTest::newRow("folder") << path(QString()) << u"Is a directory"_s;
    // A device: written in place, and a full disk is an error, not success.
    if (QFile::exists(u"/dev/full"_s))
        QTest::newRow("disk full") << u"/dev/full"_s << u"No space left on device"_s;
    QTest::newRow("fifo") << path(u"out.fifo"_s) << u"Not a regular file"_s;
    for (const auto &[row, name] : namesNoFileHas())
        QTest::newRow(row) << path(name) << u"Not a valid file name"_s;
}

void tst_Text_Files::createFailure()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QFile::remove(path(u"a"_s));
    QFile::remove(path(u"x\uFFFD"_s));
    if (file.endsWith(u".fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const Work_Text work(u"text\r\n"_s);
    try {
        work.Save_Text(file);
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), u"Cannot create file \"%1\". %2"_s.arg(file, reason));
    }
    QCOMPARE(work.text(), u"text\r\n"_s);
    if (file.startsWith(u"/dev/"))
        QVERIFY(!QFileInfo(file).isFile());
    QVERIFY(!QFile::exists(path(u"a"_s)));
    QVERIFY(!QFile::exists(path(u"x\uFFFD"_s)));
}

void tst_Text_Files::failedWriteKeepsOldFile()
{
    // A file-size limit makes the write fail part way, even for root.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"target.txt"_s);
    ::writeBytes(file, "old content");
    // Both a write larger than one block of the encoder and one within it,
    // and one a byte over the limit.
    for (const qsizetype size : {100000, 5000, 4097}) {
        QCOMPARE(saveUnderSizeLimit(file, size),
                 u"Cannot create file \"%1\". File too large"_s.arg(file));
        QCOMPARE(::readBytes(file), "old content"_ba);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"target.txt"_s});
    }
    // Up to the limit itself, the file is written.
    QCOMPARE(saveUnderSizeLimit(file, 4096), QString());
    QCOMPARE(::readBytes(file), QByteArray(4096, 'x'));
}

// The message of a save of `size` units under a file-size limit of 4 KiB.
QString tst_Text_Files::saveUnderSizeLimit(const QString &file, qsizetype size)
{
    const Work_Text work(QString(size, u'x'));
    const File_Size_Limit limit(4096);
    if (!limit.active())
        return u"no limit"_s;
    try {
        work.Save_Text(file);
    } catch (const Failure &failure) {
        return failure.message();
    }
    return QString();
}

void tst_Text_Files::inPlaceSave_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("longer") << "old"_ba << u"new text\r\n"_s << "new text\r\n"_ba;
    QTest::newRow("shorter: cut after") << "old content"_ba << u"Д"_s << "\xD0\x94"_ba;
    QTest::newRow("same length") << "abc"_ba << u"xyz"_s << "xyz"_ba;
    QTest::newRow("empty") << "old"_ba << QString() << QByteArray();
}

void tst_Text_Files::inPlaceSave()
{
    QFETCH(QByteArray, old);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const Without_Permission_Override strict;
    const Locked_Folder locked(old);
    Work_Text(text).Save_Text(locked.file());
    QCOMPARE(::readBytes(locked.file()), expected);
    QCOMPARE(locked.entries(), QStringList{u"target.txt"_s});
}

void tst_Text_Files::failingSourceKeepsOldFile_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("piecesBeforeFailing");
    QTest::newRow("new file, fails at once") << false << 0;
    QTest::newRow("new file, fails after a piece") << false << 1;
    QTest::newRow("in place, fails at once") << true << 0;
    QTest::newRow("in place, fails after a piece") << true << 1;
}

void tst_Text_Files::failingSourceKeepsOldFile()
{
    // A source read from a file can fail part way (an I/O error, a file cut
    // short); the target keeps its old bytes, in place too.
    QFETCH(bool, inPlace);
    QFETCH(int, piecesBeforeFailing);
    const Without_Permission_Override strict;
    const Locked_Folder locked("old content");
    QTemporaryDir open;
    QVERIFY(open.isValid());
    const QString file = inPlace ? locked.file() : open.filePath(u"target.txt"_s);
    if (!inPlace)
        ::writeBytes(file, "old content");
    const auto failing = [&](const workspace::Byte_Sink &sink) {
        for (int i = 0; i < piecesBeforeFailing; ++i)
            if (!sink("new"))
                return false;
        return false;
    };
    QVERIFY(!workspace::replaceFile(file, failing).isEmpty());
    QCOMPARE(::readBytes(file), "old content"_ba);
}

void tst_Text_Files::inPlaceUnderSizeLimit()
{
    // Where the text has to go in place, a limit that the new text would pass
    // is found before a byte of the old one changes.
    const Without_Permission_Override strict;
    const QByteArray old(600000, 'o');
    const Locked_Folder locked(old);
    for (const qsizetype size : {1000000, 5000, 4097}) {
        QCOMPARE(saveUnderSizeLimit(locked.file(), size),
                 u"Cannot create file \"%1\". File too large"_s.arg(locked.file()));
        QVERIFY(::readBytes(locked.file()) == old);
    }
    QCOMPARE(saveUnderSizeLimit(locked.file(), 4096), QString());
    QVERIFY(::readBytes(locked.file()) == QByteArray(4096, 'x'));
    QCOMPARE(locked.entries(), QStringList{u"target.txt"_s});
}

void tst_Text_Files::inPlaceOnAFullDisk_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("sparseReason");
    // A file system that reserves room (fallocate), and one that cannot, where
    // the room is taken by writing past the old end first. A file with holes
    // would need room where its old bytes lie: refused there.
    QTest::newRow("tmpfs") << u"tmpfs"_s << u"No space left on device"_s;
    QTest::newRow("ext2, no fallocate")
        << u"ext2"_s << u"Cannot reserve room for it on this file system"_s;
}

namespace {

// Attaches image to a free loop device, let go again once nothing holds it,
// and mounts it at where as ext2; false when that cannot be done. Runs in a
// child between fork and exec: system calls only.
bool mountExt2Image(const char *image, const char *where)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(image, O_RDWR | O_CLOEXEC);
    if (control < 0 || backing < 0)
        return false;
    // Another program may take the free device first.
    for (int tries = 0; tries < 50; ++tries) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            return false;
        char device[32] = "/dev/loop";
        *std::to_chars(device + 9, device + sizeof device - 1, number).ptr = '\0';
        const int fd = ::open(device, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        loop_config config = {};
        config.fd = __u32(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0)
            return ::mount(device, where, "ext2", 0, nullptr) == 0;
        ::close(fd);
        if (errno != EBUSY)
            return false;
    }
    return false;
}

} // namespace

// A full disk once replaced a target of 600,000 bytes by the first MiB of the
// new text, and on ext2 (no fallocate) a target of 712,593 bytes by the start
// of the new one. The child mounts a small file system of its own (unseen by
// anyone else, gone with the child), fills it, and saves in place there.
void tst_Text_Files::inPlaceOnAFullDisk()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, sparseReason);
    if (::geteuid() != 0)
        QSKIP("needs root to mount a file system of its own");
    QTemporaryDir mountPoint, images;
    QVERIFY(mountPoint.isValid() && images.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    const QByteArray image = QFile::encodeName(images.filePath(u"ext2.img"_s));
    const bool ext2 = fileSystem == u"ext2";
    if (ext2) {
        QString mkfs = QStandardPaths::findExecutable(u"mkfs.ext2"_s);
        if (mkfs.isEmpty())
            mkfs = QStandardPaths::findExecutable(u"mkfs.ext2"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        if (mkfs.isEmpty())
            QSKIP("mkfs.ext2 (e2fsprogs) is not installed");
        QFile file(QFile::decodeName(image));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
        file.close();
        QProcess make;
        make.start(mkfs, {u"-q"_s, u"-F"_s, u"-m"_s, u"0"_s, u"-b"_s, u"1024"_s, file.fileName()});
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    }
    QProcess child;
    child.setChildProcessModifier([where, image, ext2] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        if (ext2 ? !mountExt2Image(image.constData(), where.constData())
                 : ::mount("verlinta-test", where.constData(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(78);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(Full_Disk_Argument), mountPoint.path()});
    QVERIFY(child.waitForFinished(60000));
    if (child.exitCode() == 77)
        QSKIP("no mount namespace of its own can be made here");
    if (child.exitCode() == 78)
        QSKIP(ext2 ? "no loop device can be used here to mount an ext2 image"
                   : "no tmpfs can be mounted here");
    const QString message = u"Cannot create file \"%1/locked/%2\". %3\n"_s;
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
             message.arg(mountPoint.path(), u"target.txt"_s, u"No space left on device"_s)
                 + u"old content whole\n"_s
                 + message.arg(mountPoint.path(), u"sparse.txt"_s, sparseReason)
                 + u"sparse file whole\nshorter text saved\nlonger text saved\n"_s);
}

void tst_Text_Files::inPlaceHardLink()
{
    // Written in place, the file's other names would change too.
    const Without_Permission_Override strict;
    const Locked_Folder locked("old");
    const QString other = path(u"second name.txt"_s);
    QCOMPARE(
        ::link(QFile::encodeName(locked.file()).constData(), QFile::encodeName(other).constData()),
        0);
    const auto removeOther = qScopeGuard([&] { QFile::remove(other); });
    try {
        Work_Text(u"new"_s).Save_Text(locked.file());
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(),
                 u"Cannot create file \"%1\". Has other hard links"_s.arg(locked.file()));
    }
    QCOMPARE(::readBytes(locked.file()), "old"_ba);
}

void tst_Text_Files::lockedTarget_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::newRow("let go soon: waited for") << 300;
    QTest::newRow("held for ever: given up") << -1;
}

// Another program holding the target locked (as another in-place save does)
// is waited for, but not for ever.
void tst_Text_Files::lockedTarget()
{
    QFETCH(int, holdMs);
    const Without_Permission_Override strict;
    const Locked_Folder locked("old content");
    const int fd = ::open(QFile::encodeName(locked.file()).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    std::thread holder([fd, holdMs] {
        if (holdMs >= 0) {
            ::usleep(useconds_t(holdMs) * 1000);
            ::flock(fd, LOCK_UN);
        }
    });
    const auto letGo = qScopeGuard([&] {
        holder.join();
        ::close(fd);
    });
    QString message;
    try {
        Work_Text(u"new"_s).Save_Text(locked.file());
    } catch (const Failure &failure) {
        message = failure.message();
    }
    if (holdMs >= 0) {
        QCOMPARE(message, QString());
        QCOMPARE(::readBytes(locked.file()), "new"_ba);
    } else {
        QCOMPARE(message,
                 u"Cannot create file \"%1\". Locked by another program"_s.arg(locked.file()));
        QCOMPARE(::readBytes(locked.file()), "old content"_ba);
    }
}

namespace {

// Ends the test program with a message should it still run after the given
// time: a save that hangs fails the test instead of hanging the test run.
class Hang_Watchdog
{
public:
    explicit Hang_Watchdog(unsigned seconds)
    {
        old_ = std::signal(SIGALRM, [](int) {
            static const char said[] = "FAIL! a save hung\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
            ::_exit(1);
        });
        ::alarm(seconds);
    }
    ~Hang_Watchdog()
    {
        ::alarm(0);
        std::signal(SIGALRM, old_);
    }
    Hang_Watchdog(const Hang_Watchdog &) = delete;
    Hang_Watchdog &operator=(const Hang_Watchdog &) = delete;

private:
    void (*old_)(int) = SIG_DFL;
};

} // namespace

// Someone who may write the folder swaps a FIFO in for the target between
// the save's look at it and its open: the open must not wait for a reader.
// The swapping thread keeps root's rights while the saving one is held to the
// permission bits (capabilities belong to a thread), so saves go in place.
void tst_Text_Files::fifoSwappedIn()
{
    if (::geteuid() != 0)
        QSKIP("needs root: one thread must write a folder that the saving one may not");
    const Locked_Folder locked("old");
    const QByteArray target = QFile::encodeName(locked.file());
    const QByteArray fifo = QFile::encodeName(locked.folder() + u"/fifo"_s);
    QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, target.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
    });
    const auto stopSwapping = qScopeGuard([&] {
        stop = true;
        swapper.join();
        struct stat st = {};
        if (::lstat(target.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            ::renameat2(AT_FDCWD, target.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
    });
    const Hang_Watchdog watchdog(60);
    const Without_Permission_Override strict;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        try {
            Work_Text(u"new %1"_s.arg(i)).Save_Text(locked.file());
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(),
                     u"Cannot create file \"%1\". Not a regular file"_s.arg(locked.file()));
            ++refused;
        }
    }
    QVERIFY(refused > 0);
}

namespace {

// What a killed save left: the old bytes whole, the new ones whole, or, in
// place only, the start of the new ones over the rest of the old, never cut.
QString killedContent(const QByteArray &bytes, qsizetype oldSize, qsizetype newSize)
{
    // A NUL among the bytes stops strspn short, which is junk as it should be.
    const auto k = qsizetype(std::strspn(bytes.constData(), "n"));
    if (k + qsizetype(std::strspn(bytes.constData() + k, "o")) != bytes.size())
        return u"junk"_s;
    if (k == 0 && bytes.size() == oldSize)
        return u"old"_s;
    if (k == newSize && bytes.size() == newSize)
        return u"new"_s;
    if (bytes.size() == qMax(oldSize, k))
        return u"new over old"_s;
    return u"cut at %1 of %2 bytes"_s.arg(bytes.size()).arg(oldSize);
}

// The child's side: saves `units` of 'n' over target, after saying so.
int runSaveChild(const char *target, qsizetype units, bool inPlace)
{
    std::optional<Without_Permission_Override> strict;
    if (inPlace)
        strict.emplace();
    const Work_Text work(QString(units, u'n'));
    std::puts("ready");
    std::fflush(stdout);
    try {
        work.Save_Text(QFile::decodeName(target));
    } catch (const Failure &failure) {
        std::printf("failed: %s\n", qUtf8Printable(failure.message()));
        return 1;
    }
    std::puts("saved");
    return 0;
}

// The child's side of the peak-memory test: the peak before and after the
// load, in KiB, and whether it was refused.
int runLoadChild(const char *file, qsizetype capacity)
{
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    Work_Text work(QString(), capacity);
    bool refused = false;
    try {
        work.Load_Text(QFile::decodeName(file));
    } catch (const Failure &) {
        refused = true;
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("%ld %ld %s\n", before.ru_maxrss, after.ru_maxrss, refused ? "refused" : "loaded");
    return 0;
}

// The child's side of the full-disk test, on its own file system at `where`:
// a target of 100 KiB and a sparse file, the rest filled; then in place a
// save that cannot fit, one over the holes, one that fits, and, with room
// made, a longer one.
int runFullDiskChild(const char *where)
{
    const QString folder = QFile::decodeName(where) + u"/locked"_s;
    const QString target = folder + u"/target.txt"_s;
    const QString sparse = folder + u"/sparse.txt"_s;
    const QByteArray old(100 << 10, 'o');
    if (!QDir().mkdir(folder))
        return 2;
    {
        QFile file(target);
        QFile holes(sparse);
        if (!file.open(QIODevice::WriteOnly) || file.write(old) != old.size()
            || !holes.open(QIODevice::WriteOnly) || !holes.seek((64 << 10) - 1)
            || holes.write("s") != 1)
            return 2;
    }
    const QByteArray sparseOld = QByteArray((64 << 10) - 1, '\0') + 's';
    const QString filler = QFile::decodeName(where) + u"/filler"_s;
    QFile fill(filler);
    if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    const QByteArray block(1024, 'f');
    while (fill.write(block) == block.size()) {
    }
    fill.close();
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return 2;
    const Without_Permission_Override strict;
    const auto save = [](const QString &file, qsizetype units) {
        try {
            Work_Text(QString(units, u'n')).Save_Text(file);
        } catch (const Failure &failure) {
            std::puts(qUtf8Printable(failure.message()));
        }
        return ::readBytes(file);
    };
    std::puts(save(target, 200 << 10) == old ? "old content whole" : "old content changed");
    std::puts(save(sparse, 10 << 10) == sparseOld ? "sparse file whole" : "sparse file changed");
    const auto text = [](qsizetype size) { return QByteArray(size, 'n'); };
    std::puts(save(target, 60 << 10) == text(60 << 10) ? "shorter text saved"
                                                       : "shorter text wrong");
    QFile::remove(filler);
    std::puts(save(target, 150 << 10) == text(150 << 10) ? "longer text saved"
                                                         : "longer text wrong");
    return 0;
}

} // namespace

void tst_Text_Files::killedSave_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<qsizetype>("oldSize");
    QTest::newRow("beside the target, old shorter") << false << (qsizetype(3) << 19);
    QTest::newRow("beside the target, old longer") << false << (qsizetype(5) << 20);
    QTest::newRow("in place, old longer") << true << (qsizetype(5) << 20);
    QTest::newRow("in place, old shorter") << true << (qsizetype(3) << 19);
}

// kill -9 of a save of 2 MiB at points through its writing: before a byte is
// written, part way, and once the last byte has gone out, at once and at each
// call after it (the syncs and the rename still to come, or done). The child
// kills itself there (VERLINTA_SAVE_KILL of the library that logs a save).
void tst_Text_Files::killedSave()
{
    QFETCH(bool, inPlace);
    QFETCH(qsizetype, oldSize);
    constexpr qsizetype New_Size = qsizetype(2) << 20;
    struct Point
    {
        double written;
        int thenCalls;
    };
    std::optional<Without_Permission_Override> strict;
    if (inPlace)
        strict.emplace();
    for (const Point at : {Point{0, 0}, Point{0.3, 0}, Point{0.6, 0}, Point{0.9, 0}, Point{1, 0},
                           Point{1, 1}, Point{1, 2}, Point{1, 3}}) {
        const Locked_Folder folder(QByteArray(oldSize, 'o'));
        if (!inPlace)
            QVERIFY(QFile::setPermissions(folder.folder(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, preloadAfterSanitizer(QStringLiteral(SAVE_TRACE)));
        env.insert(u"VERLINTA_SAVE_KILL"_s,
                   u"%1 %2"_s.arg(qint64(at.written * double(New_Size))).arg(at.thenCalls));
        child.setProcessEnvironment(env);
        child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(Save_Child_Argument), folder.file(),
                     QString::number(New_Size), inPlace ? u"1"_s : u"0"_s});
        QVERIFY(child.waitForFinished(60000));
        const QString left = killedContent(::readBytes(folder.file()), oldSize, New_Size);
        const QString where = u"killed at %1 of the writing, %2 calls later: %3"_s.arg(at.written)
                                  .arg(at.thenCalls)
                                  .arg(left);
        // Before the last byte, the point is always reached.
        if (at.written < 1)
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(where));
        if (inPlace)
            QVERIFY2(left == u"old" || left == u"new" || left == u"new over old",
                     qPrintable(where));
        else
            QVERIFY2(left == u"old" || left == u"new", qPrintable(where));
    }
}

void tst_Text_Files::writesThroughSymlink()
{
    writeBytes(u"real.txt"_s, "old"_ba);
    const QString link = path(u"link.txt"_s);
    QVERIFY(QFile::link(path(u"real.txt"_s), link));
    Work_Text(u"new"_s).Save_Text(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(u"real.txt"_s), "new"_ba);
}

void tst_Text_Files::plantedLink_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderOurs");
    QTest::addColumn<bool>("linkOurs");
    QTest::addColumn<bool>("victimExists");
    QTest::addColumn<bool>("followed");
    // As the kernel's protected_symlinks: in a sticky folder everyone may
    // write, only our own links and the folder owner's are followed.
    QTest::newRow("our link in a sticky folder of all") << 01777 << true << true << true << true;
    if (::geteuid() != 0)
        return; // only root can make a link owned by someone else
    QTest::newRow("planted, dangling") << 01777 << true << false << false << false;
    QTest::newRow("planted, to a file of ours") << 01777 << true << false << true << false;
    QTest::newRow("the folder owner's link") << 01777 << false << false << true << true;
    QTest::newRow("not sticky") << 0777 << true << false << true << true;
    QTest::newRow("sticky, not open to all") << 01775 << true << false << true << true;
}

void tst_Text_Files::plantedLink()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderOurs);
    QFETCH(bool, linkOurs);
    QFETCH(bool, victimExists);
    QFETCH(bool, followed);
    QTemporaryDir shared, home;
    QVERIFY(shared.isValid() && home.isValid());
    const QByteArray folder = QFile::encodeName(shared.path());
    const QString victim = home.filePath(u".bashrc"_s);
    if (victimExists)
        ::writeBytes(victim, "victim");
    const QString link = shared.filePath(u"page.h"_s);
    QVERIFY(QFile::link(victim, link));
    if (!linkOurs)
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), Nobody, Nobody), 0);
    if (!folderOurs)
        QCOMPARE(::chown(folder.constData(), Nobody, Nobody), 0);
    QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);

    QString message;
    try {
        Work_Text(u"new"_s).Save_Text(link);
    } catch (const Failure &failure) {
        message = failure.message();
    }
    ::chmod(folder.constData(), 0700);
    if (followed) {
        QCOMPARE(message, QString());
        QCOMPARE(::readBytes(victim), "new"_ba);
    } else {
        QCOMPARE(message, u"Cannot create file \"%1\". Permission denied"_s.arg(link));
        QCOMPARE(QFile::exists(victim), victimExists);
        if (victimExists)
            QCOMPARE(::readBytes(victim), "victim"_ba);
    }
    QVERIFY(QFileInfo(link).isSymLink());
}

void tst_Text_Files::keepsPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << 0600;
    QTest::newRow("set-group-ID, the group may write") << 02664;
    QTest::newRow("sticky") << 01644;
    QTest::newRow("set-user-ID program") << 04755;
    QTest::newRow("set-user-ID, set-group-ID and sticky") << 07700;
}

// The new file that takes the old one's place takes all its mode, the bits
// above the permissions too. Root saves as a plain user, who may set them
// only on a file of their own and of a group of theirs.
void tst_Text_Files::keepsPermissions()
{
    QFETCH(int, mode);
    const uid_t user = ::geteuid() == 0 ? Victim : 0;
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QByteArray folder = QFile::encodeName(base.filePath(u"own"_s));
    const QByteArray file = folder + "/kept.txt";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    writeNamed(file, "old");
    if (user != 0) {
        QCOMPARE(::chown(folder.constData(), user, user), 0);
        QCOMPARE(::chown(file.constData(), user, user), 0);
    }
    QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    struct stat before = {};
    QCOMPARE(::stat(file.constData(), &before), 0);
    if (user != 0)
        QCOMPARE(saveAsUser(user, QFile::decodeName(file), 3), "saved"_ba);
    else
        Work_Text(u"nnn"_s).Save_Text(QFile::decodeName(file));
    struct stat after = {};
    QCOMPARE(::stat(file.constData(), &after), 0);
    QCOMPARE(::readNamed(file), "nnn"_ba);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
}

void tst_Text_Files::keepsOwner_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mayChown");
    QTest::addColumn<bool>("usersFolder");
    QTest::addColumn<uid_t>("owner");
    QTest::addColumn<gid_t>("group");
    const gid_t theirs = Nobody;
    QTest::newRow("root saves a user's read-only file")
        << 0444 << true << false << Nobody << theirs;
    QTest::newRow("root saves a user's group file") << 0640 << true << false << Nobody << theirs;
    // Owner and group are each kept, also where only one of them is not ours.
    QTest::newRow("root saves its own file of a user's group")
        << 0640 << true << false << uid_t(0) << theirs;
    QTest::newRow("root saves a user's file of root's group")
        << 0640 << true << false << Nobody << gid_t(0);
    // Giving the new file away clears its set-ID bits: they are set after.
    QTest::newRow("root saves a user's set-user-ID program in the user's folder")
        << 04755 << true << true << Nobody << theirs;
    QTest::newRow("root saves a user's set-group-ID file in the user's folder")
        << 02750 << true << true << Nobody << theirs;
    QTest::newRow("root saves a user's file of every mode bit in the user's folder")
        << 07777 << true << true << Nobody << theirs;
    // Without the right to give a file away, only writing in place keeps the
    // owner of a file someone else lets us write.
    QTest::newRow("another user's file open to all") << 0666 << false << false << Nobody << theirs;
}

void tst_Text_Files::keepsOwner()
{
    QFETCH(int, mode);
    QFETCH(bool, mayChown);
    QFETCH(bool, usersFolder);
    QFETCH(uid_t, owner);
    QFETCH(gid_t, group);
    if (::geteuid() != 0)
        QSKIP("needs root to make a file owned by another user");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (usersFolder)
        QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), Nobody, Nobody), 0);
    const QString file = folder.filePath(u"theirs.txt"_s);
    const QByteArray name = QFile::encodeName(file);
    ::writeBytes(file, "old");
    QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    {
        std::optional<Without_Capabilities> strict;
        if (!mayChown)
            strict.emplace(std::initializer_list<int>{CAP_CHOWN, CAP_DAC_OVERRIDE});
        Work_Text(u"new"_s).Save_Text(file);
    }
    struct stat st = {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(::readBytes(file), "new"_ba);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"theirs.txt"_s});
}

void tst_Text_Files::plantedTarget_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("usersFolder");
    QTest::addColumn<uid_t>("saver");
    QTest::addColumn<bool>("mayChown");
    QTest::addColumn<bool>("refused");
    // The file another user planted where ours is to go (a hard link to one
    // of theirs is their file too): the page must not go into it, neither in
    // place nor as a new file that takes their owner.
    QTest::newRow("planted file, sticky folder of all")
        << false << 01777 << false << Victim << false << true;
    QTest::newRow("planted hard link, sticky folder of all")
        << true << 01777 << false << Victim << false << true;
    QTest::newRow("planted file, folder open to all")
        << false << 0777 << false << Victim << false << true;
    QTest::newRow("planted file, group may write the folder")
        << false << 0775 << false << Victim << false << true;
    QTest::newRow("root, a user's file in a sticky folder of all")
        << false << 01777 << false << uid_t(0) << true << true;
    // A user's file in a folder only that user may write is the user's own.
    QTest::newRow("root, a user's file in the user's folder")
        << false << 0755 << true << uid_t(0) << true << false;
    QTest::newRow("root, a user's file in the user's folder the group may write")
        << false << 0775 << true << uid_t(0) << true << false;
    QTest::newRow("root who may not give files away: in place in the user's folder")
        << false << 0755 << true << uid_t(0) << false << false;
}

void tst_Text_Files::plantedTarget()
{
    QFETCH(bool, hardLink);
    QFETCH(int, folderMode);
    QFETCH(bool, usersFolder);
    QFETCH(uid_t, saver);
    QFETCH(bool, mayChown);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("needs root, to run as two other users");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString folder = base.filePath(u"shared"_s);
    const QByteArray folderName = QFile::encodeName(folder);
    QCOMPARE(::mkdir(folderName.constData(), 0700), 0);
    QCOMPARE(::chown(folderName.constData(), usersFolder ? Attacker : 0, Attacker), 0);
    QCOMPARE(::chmod(folderName.constData(), mode_t(folderMode)), 0);

    const QString target = folder + u"/page.h"_s;
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray theirsName = QFile::encodeName(folder + u"/theirs.h"_s);
    const QByteArray planted = "their header\n";
    QVERIFY(runAsUser(Attacker, [&] {
        const QByteArray &made = hardLink ? theirsName : targetName;
        const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const bool written =
            fd >= 0
            && ::write(fd, planted.data(), size_t(planted.size())) == ssize_t(planted.size());
        return written && ::close(fd) == 0
               && (!hardLink || ::link(theirsName.constData(), targetName.constData()) == 0);
    }));
    struct stat before = {};
    QCOMPARE(::stat(targetName.constData(), &before), 0);

    constexpr qsizetype Units = 64;
    QString message;
    if (saver == 0) {
        std::optional<Without_Capabilities> strict;
        if (!mayChown)
            strict.emplace(std::initializer_list<int>{CAP_CHOWN});
        try {
            Work_Text(QString(Units, u'n')).Save_Text(target);
        } catch (const Failure &failure) {
            message = failure.message();
        }
    } else {
        const QByteArray said = saveAsUser(saver, target, Units);
        QVERIFY2(said == "saved" || said.startsWith("failed: "), said.constData());
        if (said.startsWith("failed: "))
            message = QString::fromUtf8(said.sliced(8));
    }

    struct stat after = {};
    QCOMPARE(::stat(targetName.constData(), &after), 0);
    if (refused) {
        QCOMPARE(
            message,
            u"Cannot create file \"%1\". Owned by another user in a folder others may write"_s.arg(
                target));
        QCOMPARE(::readBytes(target), planted);
        QCOMPARE(after.st_ino, before.st_ino);
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(::readBytes(target), QByteArray(Units, 'n'));
        QCOMPARE(after.st_uid, Attacker);
        QCOMPARE(int(after.st_mode & 07777), 0666);
        // Without the right to give the new file away, only the old one itself
        // keeps its owner.
        if (!mayChown)
            QCOMPARE(after.st_ino, before.st_ino);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), hardLink ? 2 : 1);
}

// Big files are read and written in blocks; what straddles a block's edge, or
// turns up far into the file, must come out as in a small one. The offsets
// sweep the edges of blocks of 32 and 64 KiB, in bytes and in units.
namespace {
// Places around the edges of the slices breaks are counted in and of the
// blocks decoded and encoded in, as the code has them.
QList<qsizetype> blockEdges()
{
    QList<qsizetype> offsets;
    for (const qsizetype edge :
         {workspace::text_coding::Count_Slice, workspace::text_coding::Decode_Block,
          workspace::text_coding::Encode_Block}) {
        for (qsizetype k = edge - 5; k <= edge + 5; ++k)
            offsets << k;
    }
    return offsets;
}
} // namespace

void tst_Text_Files::loadAcrossBlocks_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<Decode_Path>("way");

    const Decode_Path fast = Decode_Path::Fast_Path;
    const Decode_Path rule = Decode_Path::Utf8_Rule;
    const Decode_Path fallback = Decode_Path::Fallback_1251;
    QTest::newRow("CR LF") << "\r\n"_ba << false << fast;
    QTest::newRow("lone CR") << "x\r"_ba << false << fast;
    QTest::newRow("CR, LF, CR") << "\r\n\r"_ba << false << fast;
    QTest::newRow("lone LF") << "\n"_ba << false << fast;
    QTest::newRow("two bytes") << "\xC3\xA9"_ba << false << fast;
    QTest::newRow("three bytes") << "\xE2\x82\xAC"_ba << false << rule;
    QTest::newRow("four bytes") << "\xF0\x9F\x98\x80"_ba << false << rule;
    QTest::newRow("Cyrillic run") << "\xD0\x94\xE2\x82\xAC\xD0\xBE\r\xD0\xBC"_ba << false << rule;
    // The first and last character of each form whose second byte has a
    // range of its own, so that a block cut inside one shows.
    QTest::newRow("U+0080, U+07FF") << "\xC2\x80\xDF\xBF"_ba << false << fast;
    QTest::newRow("U+0800, U+0FFF") << "\xE0\xA0\x80\xE0\xBF\xBF"_ba << false << rule;
    QTest::newRow("U+D000, U+D7FF") << "\xED\x80\x80\xED\x9F\xBF"_ba << false << rule;
    QTest::newRow("U+10000, U+3FFFF") << "\xF0\x90\x80\x80\xF0\xBF\xBF\xBF"_ba << false << rule;
    QTest::newRow("U+100000, U+10FFFF") << "\xF4\x80\x80\x80\xF4\x8F\xBF\xBF"_ba << false << rule;
    QTest::newRow("not UTF-8 late: 1251") << "\xCF\xF0"_ba << false << fallback;
    QTest::newRow("CR LF, then not UTF-8: 1251") << "\r\n\xC4"_ba << false << fallback;
    QTest::newRow("cut-off sequence late: 1251") << "\xE2\x82\n"_ba << false << fallback;
    QTest::newRow("overlong late: 1251") << "\xE0\x9F\xBF"_ba << false << fallback;
    QTest::newRow("surrogate late: 1251") << "\xED\xA0\x80"_ba << false << fallback;
    QTest::newRow("past U+10FFFF late: 1251") << "\xF4\x90\x80\x80"_ba << false << fallback;
    QTest::newRow("four continuation bytes late: 1251")
        << "\xE2\x82\xAC\xBF"_ba << false << fallback;
    QTest::newRow("marked, not UTF-8 late") << "\xCF\xF0\n"_ba << true << Decode_Path::Qt_Decoder;
    QTest::newRow("marked, four bytes") << "\xF0\x9F\x98\x80\r"_ba << true << rule;
}

void tst_Text_Files::loadAcrossBlocks()
{
    QFETCH(QByteArray, piece);
    QFETCH(bool, marked);
    QFETCH(Decode_Path, way);
    const QByteArray mark = marked ? "\xEF\xBB\xBF"_ba : QByteArray();
    for (const qsizetype at : blockEdges()) {
        const QString where = u"piece at %1"_s.arg(at);
        const QByteArray body = QByteArray(at, 'a') + piece + QByteArray(70000, 'b') + piece;
        writeBytes(u"blocks.txt"_s, mark + body);
        Work_Text work;
        const Text_Reading loaded = work.Load_Text(path(u"blocks.txt"_s));
        // The same bytes decoded whole, then their breaks mended.
        const QString expected =
            normaliseBreaks(marked ? QStringDecoder(QStringConverter::Utf8,
                                                    QStringConverter::Flag::ConvertInitialBom)
                                         .decode(body)
                                   : plainDecode(body));
        QVERIFY2(work.text() == expected, qPrintable(where));
        // A file without a mark is decoded as it is read; by the way the row
        // says, and not by a slower one that gives the same text.
        QVERIFY2(loaded.read == (marked ? File_Read::Whole : File_Read::Blocks), qPrintable(where));
        QVERIFY2(loaded.path == way, qPrintable(where));
        // And the same bytes decoded in one piece, as a marked file or
        // standard input is.
        Text_Reading reading;
        QVERIFY2(decodeText(mark + body, Code_Page(), Memo_Capacity, &reading) == expected,
                 qPrintable(where + u", in one piece"_s));
        QVERIFY2(reading.path == way, qPrintable(where + u", in one piece"_s));
    }
}

void tst_Text_Files::loadAcrossReadBlocks_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("page");
    QTest::addColumn<Decode_Path>("way");
    const int utf8 = Code_Page::Utf8_Number;
    const Decode_Path fast = Decode_Path::Fast_Path;
    const Decode_Path rule = Decode_Path::Utf8_Rule;
    const Decode_Path fallback = Decode_Path::Fallback_1251;

    QTest::newRow("CR LF") << "\r\n"_ba << utf8 << fast;
    QTest::newRow("lone CR") << "x\r"_ba << utf8 << fast;
    QTest::newRow("lone LF") << "\n\n"_ba << utf8 << fast;
    QTest::newRow("two bytes") << "\xC3\xA9"_ba << utf8 << fast;
    QTest::newRow("three bytes") << "\xE2\x82\xAC"_ba << utf8 << rule;
    QTest::newRow("four bytes, CR") << "\xF0\x9F\x98\x80\r"_ba << utf8 << rule;
    QTest::newRow("U+10FFFF, CR LF") << "\xF4\x8F\xBF\xBF\r\n"_ba << utf8 << rule;
    QTest::newRow("not UTF-8 late: 1251") << "\xCF\xF0\r"_ba << utf8 << fallback;
    QTest::newRow("cut-off sequence late: 1251") << "\xE2\x82\n"_ba << utf8 << fallback;
    QTest::newRow("stray continuation late: 1251") << "\x80\x80\x80\x80\x80"_ba << utf8 << fallback;
    QTest::newRow("not UTF-8 late, CR LF: 1251") << "\xFF\r\n"_ba << utf8 << fallback;
    QTest::newRow("page 1251, CR LF") << "\xC4\r\n"_ba << 1251 << Decode_Path::Page_Table;
    QTest::newRow("page 866, lone CR") << "\x80\r"_ba << 866 << Decode_Path::Page_Table;
}

// Big files are read in blocks of a mebibyte: a piece just before, across and
// after the first two block edges. Each is read once straight into a buffer
// of the most units it can give, and once counted first, as a file that
// could exceed the capacity is; either way in blocks, by the row's way, so
// that a miscount that makes the read in blocks give up cannot hide behind
// the read in one piece, which gives the same text.
void tst_Text_Files::loadAcrossReadBlocks()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, page);
    QFETCH(Decode_Path, way);
    constexpr qsizetype Edge = workspace::text_coding::Read_Block;
    const Code_Page codePage = Code_Page::fromNumber(page);
    for (qsizetype at = Edge - 6; at <= Edge + 1; ++at) {
        const QByteArray body =
            QByteArray(at, 'a') + piece + QByteArray(Edge - piece.size(), 'b') + piece + "c";
        writeBytes(u"read-blocks.txt"_s, body);
        const QString expected = normaliseBreaks(plainDecode(body, codePage));
        // Just over the text, so that the count must be right to the unit:
        // the buffer made to it must be filled exactly, and not overflow.
        for (const qsizetype capacity : {Memo_Capacity, expected.size() + 1}) {
            const QString where = u"piece at %1, capacity %2"_s.arg(at).arg(capacity);
            Work_Text work(QString(), capacity);
            Text_Reading reading;
            try {
                reading = work.Load_Text(path(u"read-blocks.txt"_s), codePage);
            } catch (const Failure &failure) {
                QFAIL(qPrintable(where + u": "_s + failure.message()));
            }
            QVERIFY2(work.text() == expected, qPrintable(where));
            QVERIFY2(
                reading.read
                    == (capacity == Memo_Capacity ? File_Read::Blocks : File_Read::Counted_Blocks),
                qPrintable(where));
            QVERIFY2(reading.path == way, qPrintable(where));
        }
    }
}

void tst_Text_Files::saveAcrossBlocks_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("pair") << u"😀"_s << Code_Page::Utf8_Number << "\xF0\x9F\x98\x80"_ba;
    QTest::newRow("lone high surrogate")
        << QString(QChar(0xD83D)) << Code_Page::Utf8_Number << "?"_ba;
    QTest::newRow("lone low after a pair")
        << u"😀"_s + QChar(0xDE00) << Code_Page::Utf8_Number << "\xF0\x9F\x98\x80?"_ba;
    QTest::newRow("two bytes") << u"é\r\n"_s << Code_Page::Utf8_Number << "\xC3\xA9\r\n"_ba;
    QTest::newRow("1251: pair is one char") << u"😀Д"_s << 1251 << "?\xC4"_ba;
}

void tst_Text_Files::saveAcrossBlocks()
{
    QFETCH(QString, piece);
    QFETCH(int, page);
    QFETCH(QByteArray, bytes);
    for (const qsizetype at : blockEdges()) {
        const Work_Text work(QString(at, u'a') + piece + QString(70000, u'b') + piece);
        work.Save_Text(path(u"blocks.txt"_s), Code_Page::fromNumber(page));
        const QByteArray expected = QByteArray(at, 'a') + bytes + QByteArray(70000, 'b') + bytes;
        QVERIFY2(readBytes(u"blocks.txt"_s) == expected, qPrintable(u"piece at %1"_s.arg(at)));
    }
}

// Our own UTF-8 paths against Qt's, on every character of the BMP and some
// pairs, between ASCII runs of every length a vector step may meet.
void tst_Text_Files::utf8AgreesWithQt()
{
    QString text;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        text += QChar(c);
        if (c % 97 == 0)
            text += QString(int(c % 23), u'x');
    }
    for (const char32_t c : {0x10000U, 0x1F600U, 0x10FFFFU})
        text += QString::fromUcs4(&c, 1) + u"abcdefghij"_s;
    const QByteArray bytes = text.toUtf8();
    const Work_Text out(text);
    out.Save_Text(path(u"every.txt"_s));
    QVERIFY(readBytes(u"every.txt"_s) == bytes);
    Work_Text in;
    in.Load_Text(path(u"every.txt"_s));
    QVERIFY(in.text() == normaliseBreaks(text));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], Full_Disk_Argument) == 0)
        return runFullDiskChild(argv[2]);
    if (argc == 4 && qstrcmp(argv[1], Load_Child_Argument) == 0)
        return runLoadChild(argv[2], qsizetype(std::atoll(argv[3])));
    if (argc == 5 && qstrcmp(argv[1], Save_Child_Argument) == 0)
        return runSaveChild(argv[2], qsizetype(std::atoll(argv[3])), qstrcmp(argv[4], "1") == 0);
    QCoreApplication app(argc, argv);
    tst_Text_Files test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_text_files.moc"
