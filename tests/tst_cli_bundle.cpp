// --bundle and --convert --gzip as a build runs them: the real program in
// real processes on a small site in a temporary folder, and the headers it
// writes compiled by gcc and g++ into programs that print the table and
// write each file back.
#include "C_Build.h"
#include "Program_Run.h"
#include "Test_Support.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The macro is a string literal pasted to "/verlinta" at compile time, so the tests start the
// binary of their own build tree, whatever the PATH holds.
const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");

// Runs the program to its end and hands back exit code, standard output and standard error apart,
// which is how the tests tell the header from the report. Without the second argument standard
// input is empty; gzipConvert sends the page through it.
Program_Run run(const QStringList &arguments, const QByteArray &input = {})
{
    return runToEnd(Program, arguments, input, {}, headless());
}

// Unpacks with the system's gzip, so the check does not depend on the program's own compression
// code. A failure returns a marker text instead of empty bytes: the comparison in the caller then
// fails and shows why.
QByteArray gunzip(const QByteArray &member)
{
    QProcess gzip;
    gzip.start(u"gzip"_s, {u"-dc"_s});
    gzip.write(member);
    // gzip reads until its input ends; with the channel left open it would wait for more and the
    // call would run into the 60 second limit.
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(60000) || gzip.exitCode() != 0)
        return "<gzip -dc failed>";
    return gzip.readAllStandardOutput();
}

// The entity tag a table entry must carry: the first 16 bytes of the SHA-256 as 32 hex digits. The
// double quotes belong to the value, so the string has 34 characters.
QByteArray etagOf(const QByteArray &bytes)
{
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).first(16).toHex()
           + '"';
}

// The small site most tests bundle: a page and a copy of it, a style, a
// script, a picture and a font in folders, and what a bundle leaves out.
QByteArray page()
{
    // The Cyrillic text puts bytes above 127 into the literals of the header. The repeated
    // paragraphs let gzip win clearly, which the rows with --gzip count on.
    QByteArray html = "<!DOCTYPE html>\n<html><head><title>Реле</title>"
                      "<link rel=\"stylesheet\" href=\"css/app.css\">"
                      "<script src=\"js/app.js\"></script></head><body>\n";
    // The backslash in "?\?=" keeps this source free of a trigraph; the page itself holds two
    // question marks and an equals sign. The generated header has to bring these through a strict
    // C compiler unchanged.
    for (int i = 1; i <= 24; ++i)
        html += "<p>Канал " + QByteArray::number(i) + ": <a href=\"/toggle?ch="
                + QByteArray::number(i) + "\">переключить</a> ?\?=</p>\n";
    return html + "</body></html>\n";
}

// Exactly 15 bytes, a number report() has written out in its expected table. gzip adds 18 bytes of
// header and trailer alone, so this file stays uncompressed even with --gzip.
const QByteArray Style = "body{margin:0}\n";
QByteArray script()
{
    // Forty nearly equal lines, so that --gzip pays for this file too.
    QByteArray js;
    for (int i = 0; i < 40; ++i)
        js += "document.getElementById('c" + QByteArray::number(i)
              + "').onclick = () => fetch('/toggle?ch=" + QByteArray::number(i) + "');\n";
    return js;
}

// The report's rows: path, then gzip ("yes" or "no").
QStringList reportRows(const QByteArray &err)
{
    QStringList rows;
    const QList<QByteArray> lines = err.split('\n');
    // Skips the heading at index 0 and, by i + 2, the totals line and the empty piece that split()
    // leaves after the last newline. Three files give six pieces, and i runs from 1 to 3. Empty
    // output gives one piece and no rows.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        // simplified() folds the padding between columns into single blanks, so the cells are
        // path, size, stored, gzip and then the words of the type. This holds as long as no path
        // in a test has a blank in it.
        const QList<QByteArray> cells = lines[i].simplified().split(' ');
        if (cells.size() >= 4)
            rows << QString::fromUtf8(cells[0] + ' ' + cells[3]);
    }
    return rows;
}

// Tells whether a file was written again. A new file moved into place shows in the inode, a write
// into the same file in the time, so both are compared.
struct File_Stamp
{
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const File_Stamp &o) const
    {
        // timespec has no comparison of its own, hence field by field, down to the nanoseconds.
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec
               && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A file that cannot be read gives the zero stamp, and two such stamps are equal. A caller that
// compares for equality must know by other means that the file exists.
File_Stamp stampOf(const QString &path)
{
    // The word struct is needed: the function stat() hides the type of the same name.
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim};
}

// A program that prints each entry of the table NAME_files and writes each
// file's data to NAME-<i>.bin.
QByteArray printerOf(const QByteArray &name)
{
    // The name goes into the function, the struct tag, the table and its count, so two bundles can
    // be printed by one program. The generated code keeps to old C, with its declarations at the
    // start of a block. Doubled backslashes leave \t and \n as escapes in the generated source.
    // The five fields are split at the tabs again in headerCompilesAndHoldsTheFiles(), and the
    // .bin files land in the program's working folder.
    return "static void print_" + name
           + "(void)\n"
             "{\n"
             "    unsigned i;\n"
             "    for (i = 0; i < "
           + name
           + "_count; ++i) {\n"
             "        const struct "
           + name + "_file *f = &" + name
           + "_files[i];\n"
             "        char file[64];\n"
             "        FILE *out;\n"
             "        printf(\"%s\\t%s\\t%lu\\t%d\\t%s\\n\", f->path, f->type, f->size, f->gzip, "
             "f->etag);\n"
             "        sprintf(file, \""
           + name
           + "-%u.bin\", i);\n"
             "        out = fopen(file, \"wb\");\n"
             "        fwrite(f->data, 1, f->size, out);\n"
             "        fclose(out);\n"
             "    }\n"
             "}\n";
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each data row again,
// so a row may change or spoil the site without harm to the next. The _data functions run before
// init(), when there is no folder yet; their rows therefore hold placeholders that expand() fills
// in later.
class tst_Cli_Bundle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paths_data();
    void paths();
    void links();
    void usageErrors_data();
    void usageErrors();
    void failures_data();
    void failures();
    void report();
    void headerCompilesAndHoldsTheFiles();
    void repeatableAndWrittenOnlyOnChange();
    void check();
    void gzipConvert_data();
    void gzipConvert();
    void gzipConvertCompiles();
    void watch();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    // Puts real paths in place of %site and %dir. Call it from a test's body, not from a _data
    // function: it needs dir_.
    QStringList expand(const QStringList &arguments) const;
    QString site() const { return path(u"site"_s); }

    // A pointer, so that each init() can start with a new folder. It is null outside a running
    // test.
    std::unique_ptr<QTemporaryDir> dir_;
    // These four keep the bytes init() wrote to the site, for tests to compare with what comes out
    // of the program.
    QByteArray page_;
    QByteArray script_;
    QByteArray picture_;
    QByteArray font_;
};

void tst_Cli_Bundle::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    page_ = page();
    script_ = script();
    // A real picture from the source tree. The check after it stops the test here if the file is
    // missing, instead of letting an empty picture pass through the bundle.
    picture_ = readBytes(QStringLiteral(VERLINTA_SOURCE_DIR "/assets/verlinta.png"));
    QVERIFY(!picture_.isEmpty());
    // A font: compressed already, whatever its bytes.
    font_ = "wOF2" + QByteArray(3000, 'f');
    // mkpath() makes the missing parents too, so site itself needs no entry.
    for (const char *folder : {"site/css", "site/js", "site/img", "site/fonts", "site/.git"})
        QVERIFY(QDir(dir_->path()).mkpath(QString::fromLatin1(folder)));
    writeBytes(path(u"site/index.html"_s), page_);
    // The same bytes under a second path: both entries must appear in the table while the data is
    // stored one time.
    writeBytes(path(u"site/copy.html"_s), page_);
    writeBytes(path(u"site/css/app.css"_s), Style);
    writeBytes(path(u"site/js/app.js"_s), script_);
    writeBytes(path(u"site/img/logo.png"_s), picture_);
    writeBytes(path(u"site/fonts/icons.woff2"_s), font_);
    // Hidden entries in three places: a file at the top, a file within a hidden folder, and one
    // beside a file that is bundled.
    writeBytes(path(u"site/.htaccess"_s), "hidden");
    writeBytes(path(u"site/.git/HEAD"_s), "hidden");
    writeBytes(path(u"site/css/.app.css.swp"_s), "hidden");
}

void tst_Cli_Bundle::cleanup()
{
    // Has to come before reset(), which takes away the object that knows the path. The path goes
    // over as bytes in the file system's encoding, not as a QString.
    removeTree(QFile::encodeName(dir_->path()));
    dir_.reset();
}

QStringList tst_Cli_Bundle::expand(const QStringList &arguments) const
{
    QStringList expanded;
    // The loop variable is a copy on purpose: replace() changes the string in place, and the
    // caller's list must stay as it is.
    for (QString argument : arguments)
        expanded << argument.replace(u"%site"_s, site()).replace(u"%dir"_s, dir_->path());
    return expanded;
}

void tst_Cli_Bundle::paths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rows"); // the report's: path and gzip
    const QString b = u"--bundle"_s;
    // Rows are expected in the order of their paths, whatever the order of the sources on the
    // command line.
    const QStringList all{u"/copy.html no"_s,    u"/css/app.css no"_s, u"/fonts/icons.woff2 no"_s,
                          u"/img/logo.png no"_s, u"/index.html no"_s,  u"/js/app.js no"_s};
    QTest::newRow("a folder, hidden entries left out") << QStringList{b, u"%site"_s} << all;
    // The page, its copy and the script shrink; the style is too short, and the font and the
    // picture count as compressed already.
    QTest::newRow("--gzip where it pays")
        << QStringList{b, u"%site"_s, u"--gzip"_s}
        << QStringList{u"/copy.html yes"_s,   u"/css/app.css no"_s, u"/fonts/icons.woff2 no"_s,
                       u"/img/logo.png no"_s, u"/index.html yes"_s, u"/js/app.js yes"_s};
    // A folder given as source lends its files but not its own name: css/app.css becomes
    // /ui/v2/app.css. The slash after js makes no difference.
    QTest::newRow("--base-path") << QStringList{b, u"%site/css"_s, u"%site/js/"_s, u"--base-path"_s,
                                                u"/ui/v2"_s}
                                 << QStringList{u"/ui/v2/app.css no"_s, u"/ui/v2/app.js no"_s};
    // Also covers the form with an equals sign. The slash at the end must not be doubled in the
    // path.
    QTest::newRow("--base-path with a slash at its end")
        << QStringList{b, u"%site/css"_s, u"--base-path=/ui/"_s}
        << QStringList{u"/ui/app.css no"_s};
    QTest::newRow("--base-path /") << QStringList{b, u"%site/css"_s, u"--base-path"_s, u"/"_s}
                                   << QStringList{u"/app.css no"_s};
    // The swap file is left out when its folder is scanned, but is bundled here because it is
    // named itself.
    QTest::newRow("files at their names, a folder's files in it")
        << QStringList{b, u"%site/index.html"_s, u"%site/img"_s, u"%site/css/.app.css.swp"_s}
        << QStringList{u"/.app.css.swp no"_s, u"/index.html no"_s, u"/logo.png no"_s};
    // With a root, paths are taken from there instead of from each source, so app.css keeps its
    // css folder.
    QTest::newRow("--root") << QStringList{b, u"--root"_s, u"%site"_s, u"%site/index.html"_s,
                                           u"%site/css"_s}
                            << QStringList{u"/css/app.css no"_s, u"/index.html no"_s};
    // The page is reached by way of the folder and by a second spelling of its path. It is one
    // file, so this is no clash, unlike two different files at one path in usageErrors_data().
    QTest::newRow("a file named twice is one")
        << QStringList{b, u"--root"_s, u"%site"_s, u"%site"_s, u"%site/./index.html"_s} << all;
    QTest::newRow("--exclude a name")
        << QStringList{b, u"%site"_s, u"--exclude"_s, u"*.png"_s, u"--exclude=*.woff2"_s}
        << QStringList{u"/copy.html no"_s, u"/css/app.css no"_s, u"/index.html no"_s,
                       u"/js/app.js no"_s};
    QTest::newRow("--exclude a folder")
        << QStringList{b, u"%site"_s, u"--exclude"_s, u"fonts"_s, u"--exclude"_s, u"img"_s}
        << QStringList{u"/copy.html no"_s, u"/css/app.css no"_s, u"/index.html no"_s,
                       u"/js/app.js no"_s};
    QTest::newRow("--exclude a path below the root, * not past /")
        << QStringList{b, u"%site"_s, u"--exclude"_s, u"*/app.*"_s, u"--exclude"_s, u"*.html"_s}
        << QStringList{u"/fonts/icons.woff2 no"_s, u"/img/logo.png no"_s};
    // An exclusion also takes out a file that was named as a source.
    QTest::newRow("--exclude a file named")
        << QStringList{b, u"%site/index.html"_s, u"%site/css"_s, u"--exclude"_s, u"index.*"_s}
        << QStringList{u"/app.css no"_s};
}

void tst_Cli_Bundle::paths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);
    const Program_Run r =
        run(expand(arguments + QStringList{u"--name"_s, u"web"_s, u"-o"_s, u"%dir/web.h"_s}));
    // With a target file the header goes there and the report to standard error, so standard
    // output must stay empty.
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(reportRows(r.err), rows);
}

// Links to files and folders are followed; a file is read at its link's path.
void tst_Cli_Bundle::links()
{
    QVERIFY(QDir(dir_->path()).mkpath(u"shared/lib"_s));
    writeBytes(path(u"shared/lib/util.js"_s), "util();\n");
    // The target of a relative link counts from the folder that holds the link, here site, so
    // "../shared/lib" leads to the folder beside it.
    QVERIFY(QFile::link(u"../shared/lib"_s, path(u"site/lib"_s)));
    QVERIFY(QFile::link(u"css/app.css"_s, path(u"site/style.css"_s)));
    // The exclusions cut the site down to the style, the script and the two links, which keeps the
    // expected rows short.
    const Program_Run r = run(expand({u"--bundle"_s, u"%site"_s, u"--name"_s, u"web"_s, u"-o"_s,
                                      u"%dir/web.h"_s, u"--exclude"_s, u"*.html"_s, u"--exclude"_s,
                                      u"img"_s, u"--exclude"_s, u"fonts"_s}));
    QCOMPARE(r.code, 0);
    QCOMPARE(reportRows(r.err), QStringList({u"/css/app.css no"_s, u"/js/app.js no"_s,
                                             u"/lib/util.js no"_s, u"/style.css no"_s}));
    // The two names of the style share one array.
    QVERIFY2(r.err.contains("(stored once, with /css/app.css)"), r.err.constData());
}

void tst_Cli_Bundle::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const auto row = [](const char *name, const QStringList &arguments, const QString &message) {
        QTest::newRow(name) << arguments << message;
    };
    const QString b = u"--bundle"_s;
    const QString s = u"%site"_s;
    // A complete, valid command line. Rows that add one option to it show that this option alone
    // causes the error.
    const QStringList named{b, s, u"--name"_s, u"web"_s};
    row("--bundle without --name", {b, s}, u"--bundle needs --name"_s);
    row("--bundle and --convert", named + QStringList{u"--convert"_s},
        u"--convert and --bundle do not go together"_s);
    row("no source", {b, u"--name"_s, u"web"_s}, u"no SOURCE given"_s);
    row("standard input", {b, u"-"_s, u"--name"_s, u"web"_s},
        u"--bundle cannot read standard input"_s);
    row("a name that is no identifier", {b, s, u"--name"_s, u"my-site"_s},
        u"--name: 'my-site' is not a C identifier"_s);
    row("--line-start with --bundle", named + QStringList{u"--line-start"_s, u"<"_s},
        u"--line-start does not go with --bundle"_s);
    row("--max-literal with --bundle", named + QStringList{u"--max-literal=80"_s},
        u"--max-literal does not go with --bundle"_s);
    row("--settings with --bundle", named + QStringList{u"--settings"_s},
        u"--settings does not go with --bundle"_s);
    row("--length with --bundle", named + QStringList{u"--length"_s},
        u"--length does not go with --bundle: the table has the sizes"_s);
    row("--gzip without --name", {u"--convert"_s, u"%site/index.html"_s, u"--gzip"_s},
        u"--gzip needs --name"_s);
    row("--gzip with --line-end",
        {u"--convert"_s, u"%site/index.html"_s, u"--gzip"_s, u"--name"_s, u"p"_s, u"--line-end"_s,
         u">"_s},
        u"--line-end does not go with --gzip: the file's own bytes are compressed"_s);
    row("--gzip with --code-page",
        {u"--convert"_s, u"%site/index.html"_s, u"--gzip"_s, u"--name"_s, u"p"_s, u"--code-page"_s,
         u"1251"_s},
        u"--code-page does not go with --gzip: the file's own bytes are compressed"_s);
    // Options that belong to --bundle, each tried with --convert. The message names the option
    // without its value: section() turns "--root=x" into "--root" and leaves "--quiet" whole.
    for (const char *option : {"--root=x", "--base-path=/ui", "--exclude=x", "--max-size=9",
                               "--max-flash=9", "--quiet"}) {
        const QString given = QString::fromLatin1(option);
        QTest::newRow(option) << QStringList{u"--convert"_s, u"%site/index.html"_s, given}
                              << given.section(u'=', 0, 0) + u" needs --bundle"_s;
    }
    row("options without a mode", {s, u"--gzip"_s}, u"the options need --convert or --bundle"_s);
    // Values refused as a base path: no slash at the start, an empty, "." or ".." part, a query
    // and a fragment. The value doubles as the name of the row.
    for (const char *bad : {"ui", "//ui", "/ui//x", "/ui/../x", "/./ui", "/ui?v=2", "/ui#top"}) {
        const QString value = QString::fromLatin1(bad);
        QTest::newRow(bad) << named + QStringList{u"--base-path"_s, value}
                           << u"--base-path: '"_s + value + u"' is not a path such as /ui"_s;
    }
    row("a bad budget", named + QStringList{u"--max-size"_s, u"32k"_s},
        u"bad number for --max-size: '32k'"_s);
    // Without --root a named file sits at its bare name, so both files come out at /index.html.
    row("two files at one path",
        {b, u"%site/index.html"_s, u"%dir/other/index.html"_s, u"--name"_s, u"web"_s},
        u"two files at /index.html: '%site/index.html' and '%dir/other/index.html'"_s);
    row("a source outside the root", named + QStringList{u"--root"_s, u"%site/css"_s},
        u"'%site' is not in --root '%site/css'"_s);
    // Characters that cannot stand in a macro become underscores, so a-b.txt and a_b.txt both end
    // as A_B_TXT. The program has to refuse them, as one macro cannot stand for two files.
    row("two paths, one macro", {b, u"%dir/clash"_s, u"--name"_s, u"web"_s},
        u"'/a-b.txt' and '/a_b.txt' give one macro, WEB_HAS_A_B_TXT"_s);
    row("the target is a source",
        named + QStringList{u"%site/index.html"_s, u"-o"_s, u"%site/index.html"_s},
        u"TARGET is SOURCE: \"%site/index.html\""_s);
    row("--watch without a target", named + QStringList{u"--watch"_s},
        u"--watch needs -o TARGET"_s);
    row("--check without a target", named + QStringList{u"--check"_s},
        u"--check needs -o TARGET"_s);
}

// A usage error: exit 2, its line and the short usage, nothing written.
void tst_Cli_Bundle::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // These folders are made for every row, though just the rows on clashing paths and macros read
    // them.
    QVERIFY(QDir(dir_->path()).mkpath(u"other"_s));
    QVERIFY(QDir(dir_->path()).mkpath(u"clash"_s));
    writeBytes(path(u"other/index.html"_s), "other");
    writeBytes(path(u"clash/a-b.txt"_s), "1");
    writeBytes(path(u"clash/a_b.txt"_s), "2");
    const Program_Run r = run(expand(arguments));
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    const QString err = QString::fromUtf8(r.err);
    // expand() works on lists, so the message goes in as a list of one and comes out as its first
    // element.
    QCOMPARE(err.section(u'\n', 0, 0), u"verlinta: "_s + expand({message}).constFirst());
    QVERIFY2(err.section(u'\n', 1).startsWith(u"Usage: verlinta --convert SOURCE"_s),
             qPrintable(err));
    QVERIFY(!QFile::exists(path(u"web.h"_s)));
    // Matters most for the row whose target is its own source: the page must survive the refusal.
    QCOMPARE(readBytes(path(u"site/index.html"_s)), page_);
}

void tst_Cli_Bundle::failures_data()
{
    // %case is a folder the row's setup fills.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    // setup picks a branch of makeCase(); an empty one makes no folder, and such a row must not
    // use %case.
    const auto row = [](const char *name, const char *setup, const QStringList &options,
                        const QString &message) {
        QTest::newRow(name) << QString::fromLatin1(setup) << options << message;
    };
    row("no such source", "", {u"%dir/none"_s},
        u"Cannot open file \"%dir/none\". No such file or directory"_s);
    row("a FIFO", "fifo", {u"%case"_s}, u"Cannot open file \"%case/pipe\". Not a regular file"_s);
    row("a link to nothing", "dangling", {u"%case"_s},
        u"Cannot open file \"%case/gone.css\". No such file or directory"_s);
    // The link a/up points back to the case folder, which holds a again. Following links without a
    // check would never come to an end.
    row("a loop of folder links", "loop", {u"%case"_s},
        u"Cannot open file \"%case/a/up\". Too many levels of symbolic links"_s);
    // The byte that is no UTF-8 is expected as the four characters \xE9, so the message itself
    // stays valid text.
    row("a name not UTF-8", "not UTF-8", {u"%case"_s},
        u"Cannot bundle \"%case/caf\\xE9.html\": its name is not UTF-8, so no URL path can "
        u"hold it"_s);
    row("an empty folder", "", {u"%dir/empty"_s},
        u"No file to bundle: the folders are empty, or all they hold is hidden or excluded"_s);
    row("all excluded", "", {u"%site"_s, u"--exclude"_s, u"*"_s},
        u"No file to bundle: the folders are empty, or all they hold is hidden or excluded"_s);
    // Stored as they are: 3008, 2008 and 1000 bytes, and the page's 9.
    row("--max-size", "budget", {u"%case"_s, u"--max-size"_s, u"1001"_s},
        u"--max-size 1001: 2 files store more than 1000 bytes (an array adds a NUL): "
        u"/a.png 3008, /b.png 2008; 6025 bytes in all"_s);
    // One byte less than the row before. Now c.woff2 is over as well: its 1000 bytes and the NUL
    // make 1001.
    row("--max-size, the NUL counted", "budget", {u"%case"_s, u"--max-size=1000"_s},
        u"--max-size 1000: 3 files store more than 999 bytes (an array adds a NUL): "
        u"/a.png 3008, /b.png 2008, /c.woff2 1000; 6025 bytes in all"_s);
    // The limit is one byte under the sum 3008 + 2008 + 1000 + 9 = 6025. Three files are named,
    // and the dots stand for the page.
    row("--max-flash", "budget", {u"%case"_s, u"--max-flash"_s, u"6024"_s},
        u"--max-flash 6024: the bundle stores 6025 bytes; the biggest: /a.png 3008, "
        u"/b.png 2008, /c.woff2 1000, ..."_s);
}

namespace {

// Makes the row's folder %case as failures_data names it.
void makeCase(const QString &setup, const QString &folder)
{
    // QVERIFY and QCOMPARE return from the function they stand in. A failure here is recorded, but
    // failures() itself goes on after the call.
    QVERIFY(QDir().mkpath(folder));
    const QByteArray name = QFile::encodeName(folder);
    // An ordinary file in every case, so that the odd entry beside it is what makes the run fail,
    // not an empty folder.
    writeBytes(folder + u"/index.html"_s, "<p>ok</p>");
    if (setup == u"fifo") {
        // Opening a FIFO for reading blocks until someone writes to it. The program must see what
        // it is first, or the run would hang.
        QCOMPARE(::mkfifo(QByteArray(name + "/pipe").constData(), 0600), 0);
    } else if (setup == u"dangling") {
        QVERIFY(QFile::link(u"none.css"_s, folder + u"/gone.css"_s));
    } else if (setup == u"loop") {
        QVERIFY(QDir().mkpath(folder + u"/a"_s));
        QVERIFY(QFile::link(u".."_s, folder + u"/a/up"_s));
    } else if (setup == u"not UTF-8") {
        // The name is built from bytes, since a QString could not carry the lone \xE9 through to
        // the file system.
        writeNamed(name + "/caf\xE9.html", "x");
    } else if (setup == u"budget") {
        // Eight bytes of PNG signature; the length is given so that the array is exactly these.
        // The runs of one letter after it would shrink to almost nothing, yet the budget rows
        // expect full sizes under --gzip: files of these kinds are stored as they are.
        const QByteArray png("\x89PNG\r\n\x1A\n", 8);
        writeBytes(folder + u"/a.png"_s, png + QByteArray(3000, 'a'));
        writeBytes(folder + u"/b.png"_s, png + QByteArray(2000, 'b'));
        writeBytes(folder + u"/c.woff2"_s, "wOF2" + QByteArray(996, 'c'));
    }
}

} // namespace

// A failure: exit 1, one line, the target as it was.
void tst_Cli_Bundle::failures()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QVERIFY(QDir(dir_->path()).mkpath(u"empty"_s));
    const QString folder = path(u"case"_s);
    if (!setup.isEmpty())
        makeCase(setup, folder);
    // A known content in the target, to show at the end that a failed run did not touch it.
    writeBytes(path(u"web.h"_s), "old");
    QStringList arguments{u"--bundle"_s, u"--gzip"_s, u"--name"_s,
                          u"web"_s,      u"-o"_s,     path(u"web.h"_s)};
    // Two passes, since expand() does not know %case: that folder exists in this test alone.
    for (const QString &option : options)
        arguments << QString(expand({option}).constFirst()).replace(u"%case"_s, folder);
    const Program_Run r = run(arguments);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    // Compares the whole of standard error, so a second line or a usage text would fail the test
    // too.
    QCOMPARE(QString::fromUtf8(r.err),
             u"verlinta: "_s + QString(expand({message}).constFirst()).replace(u"%case"_s, folder)
                 + u'\n');
    QCOMPARE(readBytes(path(u"web.h"_s)), QByteArray("old"));
}

// The report, after a write: each file and the flash in all; nothing with
// --quiet or --check; the header on standard output with -o -.
void tst_Cli_Bundle::report()
{
    const QStringList make{u"--bundle"_s,        site() + u"/css"_s, site() + u"/js"_s,
                           site() + u"/fonts"_s, u"--name"_s,        u"web"_s};
    const Program_Run written = run(make + QStringList{u"-o"_s, path(u"web.h"_s)});
    QCOMPARE(written.code, 0);
    const QByteArray js = QByteArray::number(script_.size());
    // Style has 15 bytes and the font 3004. Without --gzip nothing shrinks and no two files are
    // equal, so the size and the flash are one number.
    const QByteArray total = QByteArray::number(15 + script_.size() + font_.size());
    const QByteArray expected =
        "path               size     stored  gzip  type\n"
        "/app.css             15         15  no    text/css; charset=utf-8\n"
        "/app.js      "
        + js.rightJustified(10) + " " + js.rightJustified(10)
        + "  no    application/javascript; charset=utf-8\n"
          "/icons.woff2       3004       3004  no    font/woff2\n"
          "3 files, "
        + total + " bytes, stored in " + total + " bytes of flash\n";
    QCOMPARE(written.err, expected);

    // The report keeps to standard error, so the header on standard output can be piped on; it
    // must match the file byte for byte.
    const Program_Run toOutput = run(make + QStringList{u"-o"_s, u"-"_s});
    QCOMPARE(toOutput.code, 0);
    QCOMPARE(toOutput.err, expected);
    QCOMPARE(toOutput.out, readBytes(path(u"web.h"_s)));
    // Without -o the header goes to standard output as well, and --quiet takes away just the
    // report.
    const Program_Run quiet = run(make + QStringList{u"--quiet"_s});
    QCOMPARE(quiet.code, 0);
    QCOMPARE(quiet.err, QByteArray());
    QCOMPARE(quiet.out, toOutput.out);
    // Relies on the first run, which wrote web.h: --check compares with that file and is silent
    // when it matches.
    const Program_Run check = run(make + QStringList{u"-o"_s, path(u"web.h"_s), u"--check"_s});
    QCOMPARE(check.code, 0);
    QCOMPARE(check.err, QByteArray());
}

// Two bundles compiled into one program, one of them in a second
// translation unit too that uses nothing of it (no warning of unused data); the program prints each
// table and writes each file's data back, which must be the file (after
// gzip -dc where gzip is 1).
void tst_Cli_Bundle::headerCompilesAndHoldsTheFiles()
{
    const QString build = path(u"build"_s);
    QVERIFY(QDir().mkpath(build));
    QCOMPARE(run({u"--bundle"_s, site(), u"--gzip"_s, u"--name"_s, u"web"_s, u"-o"_s,
                  build + u"/web.h"_s, u"--quiet"_s})
                 .code,
             0);
    // A second bundle under another name, with files that web.h holds too. Both headers go into
    // main.c or main.cpp, so their names must not collide.
    QCOMPARE(run({u"--bundle"_s, site() + u"/css"_s, site() + u"/js"_s, u"--name"_s, u"assets"_s,
                  u"-o"_s, build + u"/assets.h"_s, u"--quiet"_s})
                 .code,
             0);
    // The last line printed shows the macros; the call to other() ties in the second translation
    // unit.
    const QByteArray main = "#include <stdio.h>\n#include \"web.h\"\n#include \"assets.h\"\n"
                            + printerOf("web") + printerOf("assets")
                            + "int other(void);\n"
                              "int main(void)\n"
                              "{\n"
                              "    print_web();\n"
                              "    print_assets();\n"
                              "    printf(\"%d %d %d %d %d\\n\", WEB_COUNT, ASSETS_COUNT,\n"
                              "           WEB_HAS_INDEX_HTML, WEB_HAS_FONTS_ICONS_WOFF2,\n"
                              "           WEB_FLASH_SIZE);\n"
                              "    return other();\n"
                              "}\n";
    const QByteArray other = "#include \"web.h\"\nint other(void)\n{\n    return 0;\n}\n";

    struct Expected
    {
        QString path;
        QByteArray bytes;
        QByteArray type;
    };
    // In the order of the table, by path, because the printed lines are matched to these entries
    // by index.
    const QList<Expected> web{
        {u"/copy.html"_s, page_, "text/html; charset=utf-8"},
        {u"/css/app.css"_s, Style, "text/css; charset=utf-8"},
        {u"/fonts/icons.woff2"_s, font_, "font/woff2"},
        {u"/img/logo.png"_s, picture_, "image/png"},
        {u"/index.html"_s, page_, "text/html; charset=utf-8"},
        {u"/js/app.js"_s, script_, "application/javascript; charset=utf-8"},
    };
    const QList<Expected> assets{{u"/app.css"_s, Style, web[1].type},
                                 {u"/app.js"_s, script_, web[5].type}};
    for (const C_Compiler &compiler : strictCompilers()) {
        // Headers are spared unused static data below level 2; a header
        // pasted into a file, or a unity build, is not.
        const QString program =
            buildProgram(compiler, build, {{u"main"_s, main}, {u"other"_s, other}},
                         {u"-Wunused-const-variable=2"_s});
        QVERIFY2(!program.isEmpty(), compiler.name);
        // Run in the build folder, as the program opens its .bin files by relative names. Each
        // compiler's program writes them afresh.
        const QList<QByteArray> lines = runProgram(program, {}, build).split('\n');
        // Six and two entries, the line of macros, and the empty piece after the last newline: ten
        // in all.
        QCOMPARE(lines.size(), web.size() + assets.size() + 2);
        // The distinct arrays of the web bundle. copy.html and index.html have the same data, so
        // it is added one time, as it is in flash.
        QList<QByteArray> stored;
        for (qsizetype i = 0; i < web.size() + assets.size(); ++i) {
            const bool first = i < web.size();
            const Expected &e = first ? web[i] : assets[i - web.size()];
            // The index starts again for the second bundle: with six web entries, i = 6 reads
            // assets-0.bin.
            const QString bin =
                build
                + (first ? u"/web-%1.bin"_s : u"/assets-%1.bin"_s).arg(first ? i : i - web.size());
            const QByteArray data = readBytes(bin);
            const QList<QByteArray> cells = lines[i].split('\t');
            QCOMPARE(cells.size(), 5);
            QCOMPARE(QString::fromUtf8(cells[0]), e.path);
            QCOMPARE(cells[1], e.type);
            QCOMPARE(cells[2].toLongLong(), data.size());
            QCOMPARE(cells[3] == "1" ? gunzip(data) : data, e.bytes);
            // The tag is made from the file's own bytes, not from the compressed ones, so it does
            // not depend on whether an entry is gzipped.
            QCOMPARE(cells[4], etagOf(e.bytes));
            if (first && !stored.contains(data))
                stored << data;
        }
        qsizetype flash = 0;
        for (const QByteArray &data : stored)
            flash += data.size();
        // Six files in web and two in assets, a 1 for each of the two WEB_HAS macros, then the
        // flash size as the sum of the distinct arrays.
        QCOMPARE(lines[web.size() + assets.size()], "6 2 1 1 " + QByteArray::number(flash));
    }
}

// The same files give the same bytes, every run; a header that would not
// change keeps its bytes and its time.
void tst_Cli_Bundle::repeatableAndWrittenOnlyOnChange()
{
    const QStringList make{u"--bundle"_s, site(),       u"--gzip"_s, u"--name"_s,
                           u"web"_s,      u"--quiet"_s, u"-o"_s};
    QCOMPARE(run(make + QStringList{path(u"one.h"_s)}).code, 0);
    QCOMPARE(run(make + QStringList{path(u"two.h"_s)}).code, 0);
    const QByteArray header = readBytes(path(u"one.h"_s));
    QVERIFY(header.contains("WEB_COUNT 6"));
    QCOMPARE(readBytes(path(u"two.h"_s)), header);

    // Sets the time far back. A rewrite would then show at once, even if it came within one tick
    // of the file system's clock.
    const utimbuf old{1000000000, 1000000000};
    QCOMPARE(::utime(QFile::encodeName(path(u"one.h"_s)).constData(), &old), 0);
    const File_Stamp before = stampOf(path(u"one.h"_s));
    QCOMPARE(run(make + QStringList{path(u"one.h"_s)}).code, 0);
    QVERIFY(stampOf(path(u"one.h"_s)) == before);

    // The opposite case: a changed source must reach the header, which shows that the equal stamp
    // above did not come from a run that never writes.
    writeBytes(path(u"site/css/app.css"_s), "body{margin:1px}\n");
    QCOMPARE(run(make + QStringList{path(u"one.h"_s)}).code, 0);
    QVERIFY(!(stampOf(path(u"one.h"_s)) == before));
    QVERIFY(readBytes(path(u"one.h"_s)).contains("body{margin:1px}"));
}

void tst_Cli_Bundle::check()
{
    const QString target = path(u"web.h"_s);
    const QStringList make{u"--bundle"_s, site(), u"--name"_s, u"web"_s, u"-o"_s, target};
    const QByteArray stale = "verlinta: \"" + target.toUtf8() + "\" is out of date\n";
    // A missing target counts as out of date, and the check must not create it.
    const Program_Run missing = run(make + QStringList{u"--check"_s});
    QCOMPARE(missing.code, 1);
    QCOMPARE(missing.err, stale);
    QVERIFY(!QFile::exists(target));
    QCOMPARE(run(make + QStringList{u"--quiet"_s}).code, 0);
    const Program_Run upToDate = run(make + QStringList{u"--check"_s});
    QCOMPARE(upToDate.code, 0);
    QCOMPARE(upToDate.err, QByteArray());
    const QByteArray header = readBytes(target);
    // A new file in a bundled folder makes the header stale, though no file that was in it has
    // changed.
    writeBytes(path(u"site/js/new.js"_s), "new();\n");
    const Program_Run added = run(make + QStringList{u"--check"_s});
    QCOMPARE(added.code, 1);
    QCOMPARE(added.err, stale);
    // A failed check reports and leaves the old header alone.
    QCOMPARE(readBytes(target), header);
}

void tst_Cli_Bundle::gzipConvert_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<QByteArray>("length");
    QTest::newRow("plain") << QStringList() << QByteArray("const unsigned char page[] =\n")
                           << QByteArray();
    QTest::newRow("--progmem --length")
        << QStringList{u"--progmem"_s, u"--length"_s}
        << QByteArray("const unsigned char page[] PROGMEM =\n")
        << QByteArray("const unsigned long page_len = sizeof(page) - 1;\n");
}

// The file's own bytes as one gzip member, framed for -pedantic, the same
// from a file and from standard input, and the same every time.
void tst_Cli_Bundle::gzipConvert()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, declaration);
    QFETCH(QByteArray, length);
    const QStringList make =
        QStringList{u"--convert"_s, u"--gzip"_s, u"--name"_s, u"page"_s} + options;
    const Program_Run fromFile = run(make + QStringList{site() + u"/index.html"_s});
    QCOMPARE(fromFile.err, QByteArray());
    QCOMPARE(fromFile.code, 0);
    const QByteArray push = "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n"
                            "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n#endif\n";
    const QByteArray pop = "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n";
    // Magic, deflate, no flags, no time, the extra flags, Unix.
    QVERIFY2(fromFile.out.startsWith(
                 QByteArray(push + declaration + "\"\\37\\213\\b\\0\\0\\0\\0\\0\\2\\3")),
             fromFile.out.left(300).constData());
    QVERIFY(fromFile.out.endsWith(QByteArray("\";\n" + pop + length)));
    const Program_Run fromInput = run(make + QStringList{u"-"_s}, page_);
    QCOMPARE(fromInput.code, 0);
    QCOMPARE(fromInput.out, fromFile.out);
    QCOMPARE(run(make + QStringList{site() + u"/index.html"_s}).out, fromFile.out);
}

// Compiled by gcc and g++, the array is the file's gzip, text or not.
void tst_Cli_Bundle::gzipConvertCompiles()
{
    // One text and one binary file, as both must come through the string literal whole.
    for (const char *file : {"index.html", "img/logo.png"}) {
        // A new build folder for each file, so no header or program of the round before can be
        // picked up.
        QTemporaryDir build;
        QVERIFY(build.isValid());
        const QString source = site() + u'/' + QString::fromLatin1(file);
        const Program_Run made = run({u"--convert"_s, source, u"--gzip"_s, u"--name"_s, u"page"_s,
                                      u"--length"_s, u"-o"_s, build.filePath(u"page.h"_s)});
        QCOMPARE(made.code, 0);
        // Writes page_len bytes, not the size of the array, so the NUL stays out of what gunzip()
        // gets.
        const QByteArray main = "#include <stdio.h>\n#include \"page.h\"\n"
                                "int main(void)\n"
                                "{\n"
                                "    fwrite(page, 1, page_len, stdout);\n"
                                "    return 0;\n"
                                "}\n";
        for (const C_Compiler &compiler : strictCompilers()) {
            const QString program = buildProgram(compiler, build.path(), {{u"main"_s, main}});
            QVERIFY2(!program.isEmpty(), compiler.name);
            QCOMPARE(gunzip(runProgram(program)), readBytes(source));
        }
    }
}

namespace {

// Reads the watcher's standard error until it has said `lines` lines in all.
qsizetype waitForLines(QProcess &process, QByteArray &said, qsizetype lines)
{
    QDeadlineTimer deadline(20000);
    while (said.count('\n') < lines && !deadline.hasExpired()) {
        // Short waits, so that the deadline is looked at and standard error is emptied at least
        // every 100 ms or so, whatever the wait returns.
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    return said.count('\n');
}

} // namespace

// Any file of the bundle changed, a file added to a bundled folder (or a
// new folder in it) or removed: the header is made again. A hidden file, or
// the header itself in the folder, changes nothing.
void tst_Cli_Bundle::watch()
{
    // The target lies in the watched folder on purpose: writing it must not set off another build,
    // and it must not be bundled into itself.
    const QString target = path(u"site/web.h"_s);
    QProcess watcher;
    watcher.start(Program,
                  {u"--bundle"_s, site(), u"--name"_s, u"web"_s, u"-o"_s, target, u"--watch"_s});
    QVERIFY(watcher.waitForStarted());
    QByteArray said;
    // The first build runs without any change. Its line shows that the watcher is up before the
    // test starts to touch files.
    qsizetype expected = waitForLines(watcher, said, 1);
    const QByteArray written =
        "verlinta: \"" + site().toUtf8() + "\" -> \"" + target.toUtf8() + "\": written\n";
    QCOMPARE(said, written);
    QVERIFY(readBytes(target).contains("WEB_COUNT 6"));

    // Waits for the content of the header and not for a fixed number of lines: one change can be
    // seen in two steps, such as a file created and then filled, and give more than one build. A
    // line that comes late just causes one more turn of the loop. At the end the last line must
    // report a written header.
    const auto waitFor = [&](const QByteArray &text, bool present) {
        for (QDeadlineTimer deadline(20000);
             readBytes(target).contains(text) != present && !deadline.hasExpired();)
            expected = waitForLines(watcher, said, expected + 1);
        QVERIFY2(readBytes(target).contains(text) == present, text.constData());
        QVERIFY2(said.endsWith(written), said.constData());
    };
    writeBytes(path(u"site/css/app.css"_s), "body{margin:2px}\n");
    waitFor("body{margin:2px}", true);
    writeBytes(path(u"site/new.txt"_s), "new");
    waitFor("\"/new.txt\"", true);
    QVERIFY(QFile::remove(path(u"site/copy.html"_s)));
    waitFor("\"/copy.html\"", false);
    // The folder is new to the watcher, so it has to be noticed and the file in it found. The
    // second write to deep.txt shows that the new folder is watched from then on.
    QVERIFY(QDir(site()).mkpath(u"sub"_s));
    writeBytes(path(u"site/sub/deep.txt"_s), "deep");
    waitFor("\"/sub/deep.txt\"", true);
    writeBytes(path(u"site/sub/deep.txt"_s), "deeper");
    waitFor("\"deeper\"", true);

    // Counts anew, since earlier steps may have given more lines than were waited for.
    expected = said.count('\n');
    writeBytes(path(u"site/.hidden.swp"_s), "x");
    // Nothing should happen, so there is no event to wait for; half a second gives an unwanted
    // build time to show itself.
    QTest::qWait(500);
    said += watcher.readAllStandardError();
    QCOMPARE(said.count('\n'), expected);
    QVERIFY(!readBytes(target).contains("/web.h"));

    ::kill(pid_t(watcher.processId()), SIGTERM);
    // SIGTERM would by default end the process as a crash in QProcess's terms. A normal exit with
    // code 0 shows that the program handles the signal and ends by itself.
    QVERIFY(watcher.waitForFinished(10000));
    QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.exitCode(), 0);
}

// Makes a main() with a QCoreApplication, which needs no display. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Cli_Bundle)
#include "tst_cli_bundle.moc"
