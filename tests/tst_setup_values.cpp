// The seven values kept between runs: defaults, round trips, code_page, and
// where the file goes when the program's folder cannot be written.
#include "Failure.h"
#include "Profile.h"
#include "Program_Place.h"
#include "Setup_Values.h"
#include "Test_Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

using workspace::Failure;

using settings::installedCopy;
using settings::Program_Dir;
using settings::readSetupValues;
using settings::settingsFile;
using settings::Setup_Values;
using settings::userSettingsFile;
using settings::writeSetupValues;

namespace {

// `dir` must end with a slash, as the name is simply added to it. The file appears under its name
// at commit(), so success needs open, commit and removal, and a folder that passes is left without
// the probe.
bool canCreateFileIn(const QString &dir)
{
    QSaveFile probe(dir + u"probe"_s);
    return probe.open(QIODevice::WriteOnly) && probe.commit() && QFile::remove(dir + u"probe"_s);
}

// Most of these values would not survive being stored bare: outer spaces, paired quotes, a lone
// quote, an empty string. codePage keeps its default, which lets tests show that writing does not
// touch a code_page line in the file.
Setup_Values edited()
{
    Setup_Values v;
    v.open_file = u"/home/я/мои файлы/source.html"_s;
    v.save_file = u" /tmp/out.h "_s;
    v.win1 = u"'x'"_s;
    v.win2 = u"\"abc\""_s;
    v.win3 = u"\""_s;
    v.win4 = u"\\n\""_s;
    v.win5 = u""_s;
    return v;
}

// Leaves out codePage, which is read from the file but not written; tests compare it on their own.
bool sameValues(const Setup_Values &a, const Setup_Values &b)
{
    return a.open_file == b.open_file && a.save_file == b.save_file && a.win1 == b.win1
           && a.win2 == b.win2 && a.win3 == b.win3 && a.win4 == b.win4 && a.win5 == b.win5;
}

} // namespace

// init() gives each run a writable program folder and a per-user configuration path of its own,
// and cleanup() takes them away. Tests that need a folder without write permission call
// makeProgramDirUnwritable(), which points programDir_ at a second folder, so they must read
// programDir_ after that call and not before.
class tst_Setup_Values : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void programDir();
    void firstRunGivesDefaults();
    void editedValuesComeBack();
    void codePage_data();
    void codePage();
    void unwritableFolderFallsBackToUserFile();
    void fallbackCarriesTheProgramFile();
    void userCopyOnlyWhereTheFolderIsNotWritable();
    void neitherWritable();
    void namesNotUtf8();
    void installedCopyUsesTheUserFile_data();
    void installedCopyUsesTheUserFile();

private:
    // programDir_ made a read-only folder (holding settings, if given), and
    // root held to its permission bits until the test's end.
    void makeProgramDirUnwritable(const QByteArray &settings = QByteArray());

    QTemporaryDir home_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Ends with a slash, because file names are added to it directly.
    QString programDir_;
    // Empty unless a test took write permission away; cleanup() gives it back to this folder.
    QString readOnlyDir_;
    // Optional, so that the restriction can start in the middle of a test and last until
    // cleanup().
    std::optional<Without_Permission_Override> strict_;
};

void tst_Setup_Values::initTestCase()
{
    QVERIFY(home_.isValid());
    // Set before the first test, so that a path built from HOME cannot lead to the real settings
    // of whoever runs the tests.
    qputenv("HOME", QFile::encodeName(home_.path()));
}

void tst_Setup_Values::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    programDir_ = dir_->filePath(u"prog"_s) + u'/';
    QVERIFY(QDir().mkpath(programDir_));
    // The config folder is named but not created, so a first write to the per-user file has to
    // make it. The check below also shows that the variable is read at each call, since its value
    // changes with each run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(u"config"_s)));
    QCOMPARE(userSettingsFile(), dir_->filePath(u"config/Verlinta/Qel_html.ini"_s));
}

void tst_Setup_Values::cleanup()
{
    // Order matters: the restriction ends first, then the folder gets its write permission back,
    // and then the tree can be removed.
    strict_.reset();
    if (!readOnlyDir_.isEmpty())
        QFile::setPermissions(readOnlyDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    readOnlyDir_.clear();
    removeTree(QFile::encodeName(dir_->path()));
    dir_.reset();
}

void tst_Setup_Values::makeProgramDirUnwritable(const QByteArray &settings)
{
    programDir_ = dir_->filePath(u"read-only"_s) + u'/';
    QVERIFY(QDir().mkpath(programDir_));
    // The file has to be written while the folder still takes new files. A null `settings` leaves
    // the folder empty.
    if (!settings.isNull())
        writeBytes(programDir_ + u"Qel_html.ini"_s, settings);
    readOnlyDir_ = programDir_;
    QVERIFY(QFile::setPermissions(programDir_, QFile::ReadOwner | QFile::ExeOwner));
    strict_.emplace();
    // A failed check leaves this function but not the test that called it, which is why callers
    // ask currentTestFailed() right afterwards.
    QVERIFY2(!canCreateFileIn(programDir_), "the folder can be written after all");
}

void tst_Setup_Values::programDir()
{
    const QString dir = Program_Dir();
    QVERIFY(dir.endsWith(u'/'));
    QCOMPARE(dir, QCoreApplication::applicationDirPath() + u'/');
}

void tst_Setup_Values::firstRunGivesDefaults()
{
    // With no file at all, both paths default to the program's folder and the code page to 65001.
    const Setup_Values v = readSetupValues(programDir_);
    QCOMPARE(v.open_file, programDir_);
    QCOMPARE(v.save_file, programDir_);
    QCOMPARE(v.win1, u"\""_s);
    QCOMPARE(v.win2, u"\""_s);
    QCOMPARE(v.win3, u"\\\""_s);
    QCOMPARE(v.win4, u"\\n\\r\""_s);
    QCOMPARE(v.win5, u";"_s);
    QCOMPARE(v.codePage, 65001);

    writeSetupValues(programDir_, v);
    const QByteArray dir = QFile::encodeName(programDir_);
    // The keys come in the order they are written. The defaults need no quotes around them, since
    // an unpaired quote is read back as it is, and no code_page line is added.
    QCOMPARE(readBytes(programDir_ + u"Qel_html.ini"_s),
             "[Setup]\nopen_file=" + dir + "\nsave_file=" + dir
                 + "\nwin1=\"\nwin2=\"\nwin3=\\\"\nwin4=\\n\\r\"\nwin5=;\n");
    QVERIFY(!QFile::exists(userSettingsFile()));
    QVERIFY(sameValues(readSetupValues(programDir_), v));
}

void tst_Setup_Values::editedValuesComeBack()
{
    const QString file = programDir_ + u"Qel_html.ini"_s;
    // Another spelling of the names, CR LF breaks, an unknown key and a section after ours: a
    // write has to work around these and leave them be.
    writeBytes(file, "; mine\r\n[setup]\r\nWIN5 = old\r\ncode_page=1251\r\n\r\n[Other]\r\nx=1\r\n");
    writeSetupValues(programDir_, edited());
    const Setup_Values back = readSetupValues(programDir_);
    QVERIFY(sameValues(back, edited()));
    QCOMPARE(back.codePage, 1251);
    const QByteArray bytes = readBytes(file);
    // WIN5 keeps its place and spelling and becomes empty; the missing keys follow the last line
    // of the section, open_file first.
    QVERIFY2(bytes.startsWith("; mine\r\n[setup]\r\nWIN5 =\r\ncode_page=1251\r\nopen_file="),
             bytes.constData());
    // win4 is the last key added, because win5 was there already, and the blank line before
    // [Other] stays behind it.
    QVERIFY(bytes.endsWith("win4=\\n\"\r\n\r\n[Other]\r\nx=1\r\n"));
    // Equal counts mean that no bare LF was mixed into the CR LF file.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
}

void tst_Setup_Values::codePage_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    QTest::newRow("missing") << QByteArray() << 65001;
    QTest::newRow("1251") << QByteArray("code_page=1251") << 1251;
    QTest::newRow("spaces and quotes") << QByteArray("Code_Page = \"866\" ") << 866;
    // The value has to be a number as a whole; digits after other text are not picked out.
    QTest::newRow("not a number") << QByteArray("code_page=cp1251") << 65001;
    QTest::newRow("negative") << QByteArray("code_page=-1") << 65001;
    QTest::newRow("empty") << QByteArray("code_page=") << 65001;
}

void tst_Setup_Values::codePage()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    writeBytes(programDir_ + u"Qel_html.ini"_s, "[Setup]\n" + line + "\n");
    QCOMPARE(readSetupValues(programDir_).codePage, expected);
}

void tst_Setup_Values::unwritableFolderFallsBackToUserFile()
{
    makeProgramDirUnwritable();
    if (QTest::currentTestFailed())
        return;
    writeSetupValues(programDir_, edited());
    QVERIFY(QFile::exists(userSettingsFile()));
    // Once the fallback file exists, it is also the place that is read, so values do not seem lost
    // on the next run.
    QCOMPARE(settingsFile(programDir_), userSettingsFile());
    QVERIFY(sameValues(readSetupValues(programDir_), edited()));

    // The next run reads and writes the same copy.
    Setup_Values again = edited();
    again.win5 = u"end"_s;
    writeSetupValues(programDir_, again);
    QCOMPARE(readSetupValues(programDir_).win5, u"end"_s);
}

void tst_Setup_Values::fallbackCarriesTheProgramFile()
{
    const QByteArray settings("; installed\n[Setup]\ncode_page=1251\nwin1=old\n");
    makeProgramDirUnwritable(settings);
    if (QTest::currentTestFailed())
        return;
    // There is no per-user copy yet, so the file beside the program is still the one read.
    QCOMPARE(readSetupValues(programDir_).win1, u"old"_s);

    writeSetupValues(programDir_, edited());
    QCOMPARE(readBytes(programDir_ + u"Qel_html.ini"_s), settings);
    const QByteArray copy = readBytes(userSettingsFile());
    // The copy starts from the program's file: comment and code_page are carried over, win1 is
    // replaced where it stood, and the missing keys come after it. The value 'x' gets a pair of
    // quotes around it, as its own would be removed on reading.
    QVERIFY2(copy.startsWith("; installed\n[Setup]\ncode_page=1251\nwin1=\"'x'\"\nopen_file="),
             copy.constData());
    const Setup_Values back = readSetupValues(programDir_);
    QVERIFY(sameValues(back, edited()));
    QCOMPARE(back.codePage, 1251);
}

void tst_Setup_Values::userCopyOnlyWhereTheFolderIsNotWritable()
{
    // Once a per-user copy exists (an installed copy ran), a copy whose own
    // folder can be written (a build folder) still keeps to its own file.
    const QByteArray own("[Setup]\nwin1=own\n");
    const QByteArray user("[Setup]\nwin1=user\n");
    writeBytes(programDir_ + u"Qel_html.ini"_s, own);
    QVERIFY(QDir().mkpath(QFileInfo(userSettingsFile()).absolutePath()));
    writeBytes(userSettingsFile(), user);

    QCOMPARE(settingsFile(programDir_), programDir_ + u"Qel_html.ini"_s);
    QCOMPARE(readSetupValues(programDir_).win1, u"own"_s);
    writeSetupValues(programDir_, edited());
    QCOMPARE(readBytes(userSettingsFile()), user);
    QVERIFY(sameValues(readSetupValues(programDir_), edited()));

    // Where the folder cannot be written, the per-user copy is the one.
    makeProgramDirUnwritable();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(settingsFile(programDir_), userSettingsFile());
    QCOMPARE(readSetupValues(programDir_).win1, u"user"_s);
}

void tst_Setup_Values::neitherWritable()
{
    makeProgramDirUnwritable();
    if (QTest::currentTestFailed())
        return;
    // A regular file where the configuration folder should be.
    const QString config = dir_->filePath(u"config"_s);
    writeBytes(config, "not a folder");

    try {
        writeSetupValues(programDir_, edited());
        QFAIL("the write did not fail");
    } catch (const Failure &e) {
        // Both places failed, but the message names the file beside the program, not the per-user
        // one.
        QCOMPARE(e.message(), u"Unable to write to "_s + programDir_ + u"Qel_html.ini"_s);
    }
    // No key went anywhere: the first one failed and the others were not tried.
    QVERIFY(!QFile::exists(programDir_ + u"Qel_html.ini"_s));
    QCOMPARE(readBytes(config), QByteArray("not a folder"));
    QVERIFY(sameValues(readSetupValues(programDir_),
                       Setup_Values{programDir_, programDir_, u"\""_s, u"\""_s, u"\\\""_s,
                                    u"\\n\\r\""_s, u";"_s}));
}

// A folder whose name is not UTF-8 is that folder, not the one beside it
// named with U+FFFD; and a path the settings file cannot hold as it is (the
// file is text) is not kept, rather than come back as that other name.
void tst_Setup_Values::namesNotUtf8()
{
    const QString fe = QString(QChar(0xDCFE)); // byte FE, as a name holds it
    const QByteArray here = QFile::encodeName(dir_->path()) + '/';
    // The bytes EF BF BD are U+FFFD in UTF-8, the character that a lossy conversion puts in place
    // of FE. Such a conversion would therefore open the second folder instead of the first.
    for (const char *name : {"prog\xFE", "prog\xEF\xBF\xBD"})
        QCOMPARE(::mkdir(QByteArray(here + name).constData(), 0700), 0);
    writeNamed(here + "prog\xFE/Qel_html.ini", "[Setup]\nwin1=mine\n");
    writeNamed(here + "prog\xEF\xBF\xBD/Qel_html.ini", "[Setup]\nwin1=other\n");
    const QString program = dir_->path() + u"/prog"_s + fe + u'/';
    QCOMPARE(readSetupValues(program).win1, u"mine"_s);

    Setup_Values values = edited();
    values.open_file = dir_->path() + u"/page"_s + fe + u".html"_s;
    writeSetupValues(program, values);
    const QByteArray written = readNamed(here + "prog\xFE/Qel_html.ini");
    // open_file is stored empty, as its path contains the byte FE; the other values are written as
    // usual.
    QVERIFY2(written.contains("\nopen_file=\nsave_file=\" /tmp/out.h \"\n"), written.constData());
    QCOMPARE(readNamed(here + "prog\xEF\xBF\xBD/Qel_html.ini"),
             QByteArray("[Setup]\nwin1=other\n"));

    // The per-user copy under a configuration folder whose name is not UTF-8.
    qputenv("XDG_CONFIG_HOME", here + "config\xFE");
    QCOMPARE(userSettingsFile(), dir_->path() + u"/config"_s + fe + u"/Verlinta/Qel_html.ini"_s);
    makeProgramDirUnwritable();
    if (QTest::currentTestFailed())
        return;
    writeSetupValues(programDir_, edited());
    QVERIFY(readNamed(here + "config\xFE/Verlinta/Qel_html.ini").contains("win1=\"'x'\""));
    // A lossy conversion of the variable would have made this folder instead.
    QVERIFY(!QFile::exists(dir_->filePath(u"config\uFFFD"_s)));
    QVERIFY(sameValues(readSetupValues(programDir_), edited()));
}

// What tells the two layouts apart is where the window module lies, under ../lib/verlinta or
// beside the program. A null `programFile` means that there is no settings file beside the
// program.
void tst_Setup_Values::installedCopyUsesTheUserFile_data()
{
    QTest::addColumn<QString>("module"); // the window module, from the program's folder
    QTest::addColumn<QByteArray>("programFile");
    QTest::addColumn<bool>("installed");

    const QByteArray shipped("; shipped\n[Setup]\ncode_page=1251\nwin1=old\n");
    QTest::newRow("installed") << u"../lib/verlinta/verlinta-window.so"_s << QByteArray() << true;
    QTest::newRow("installed, with a file beside the program")
        << u"../lib/verlinta/verlinta-window.so"_s << shipped << true;
    QTest::newRow("build folder") << u"verlinta-window.so"_s << QByteArray() << false;
    QTest::newRow("build folder, with its file") << u"verlinta-window.so"_s << shipped << false;
}

// An installed copy's folder (<prefix>/bin) is never the settings' place, even
// where it can be written (by root): its settings are the per-user file,
// started from the file beside the program if there is one.
void tst_Setup_Values::installedCopyUsesTheUserFile()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, programFile);
    QFETCH(bool, installed);
    programDir_ = dir_->filePath(u"prefix/bin/"_s);
    QVERIFY(QDir().mkpath(programDir_));
    // The module's folder lies outside bin in the installed rows, so it is made separately. An
    // empty file is enough there, as its presence is what counts.
    QVERIFY(QDir().mkpath(QFileInfo(programDir_ + module).absolutePath()));
    writeBytes(programDir_ + module, "");
    const QString own = programDir_ + u"Qel_html.ini"_s;
    if (!programFile.isNull())
        writeBytes(own, programFile);

    QCOMPARE(installedCopy(programDir_), installed);
    // Before the first write there is no per-user file, so even an installed copy reads the file
    // beside it, or falls back to the default quote.
    QCOMPARE(readSetupValues(programDir_).win1, programFile.isNull() ? u"\""_s : u"old"_s);
    writeSetupValues(programDir_, edited());
    QVERIFY(sameValues(readSetupValues(programDir_), edited()));
    QCOMPARE(readSetupValues(programDir_).codePage, programFile.isNull() ? 65001 : 1251);
    QCOMPARE(settingsFile(programDir_), installed ? userSettingsFile() : own);
    if (!installed) {
        QVERIFY(!QFile::exists(userSettingsFile()));
        return;
    }
    QCOMPARE(readBytes(own), programFile);
    // The first line shows where the new file started from: the shipped text, or nothing.
    QVERIFY(readBytes(userSettingsFile())
                .startsWith(programFile.isNull() ? "[Setup]\n" : "; shipped\n"));
}

QTEST_GUILESS_MAIN(tst_Setup_Values)
#include "tst_setup_values.moc"
