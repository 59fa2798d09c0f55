// --depfile: the rule the real program writes for each mode, what it lists
// and leaves out, names Make and Ninja must read back, and the refusals.
#include "Program_Run.h"
#include "Test_Support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The build passes its binary folder in as a string literal, so the tests run the program just
// built and not one found on the PATH.
const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");

// The program, or a build tool, run in a folder with nothing on its input.
Program_Run run(const QStringList &arguments, const QString &folder,
                const QString &program = Program,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return runToEnd(program, arguments, {}, folder, env, 60000);
}

// The full modification time, nanoseconds included, so that two writes within the same second can
// be told apart. The struct starts zeroed: a path that stat cannot read gives time zero.
timespec modifiedOf(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// timespec has no comparison of its own in C++. Both fields must match, since a rewrite moments
// later may change the nanoseconds alone.
bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Each test function, and each row of a data-driven one, runs the program in a folder of its own:
// init() builds it and cleanup() removes it, so files left by one run cannot affect the next.
class tst_cli_depfile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rule_data();
    void rule();
    void settingsListed();
    void namesReadBackByNinjaAndMake();
    void usageErrors_data();
    void usageErrors();
    void nothingWrittenOnFailure_data();
    void nothingWrittenOnFailure();
    void writtenOnlyOnChange();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    // Takes its text by value because replace() changes it in place. The data tables hold %dir as
    // a mark: QTest calls a _data function before init(), when dir_ is still null, so the real
    // path can be put in only by the test itself.
    QString expand(QString text) const { return text.replace(u"%dir"_s, dir_->path()); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void tst_cli_depfile::init()
{
    // A new folder replaces the pointer for each row. The subfolders must be made before the files
    // that go into them.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    for (const char *folder : {"site/css", "site/.git", "site/docs", "odd/we b/c#ss"})
        QVERIFY(QDir(dir_->path()).mkpath(QString::fromLatin1(folder)));
    writeBytes(path(u"page.html"_s), "<p>page</p>\n");
    writeBytes(path(u"site/index.html"_s), "<p>site</p>\n");
    writeBytes(path(u"site/css/app.css"_s), "body{margin:0}\n");
    writeBytes(path(u"site/css/app.css.map"_s), "{}\n");
    writeBytes(path(u"site/docs/notes.txt"_s), "notes\n");
    writeBytes(path(u"site/.git/HEAD"_s), "hidden\n");
    writeBytes(path(u"site/.hidden.html"_s), "hidden\n");
    writeBytes(path(u"odd/we b/c#ss/a$b:c.css"_s), "p{}\n");
}

void tst_cli_depfile::cleanup()
{
    // The path is read from dir_, so the tree has to go before reset(); after that path() and
    // expand() have nothing to point at until the next init().
    removeTree(QFile::encodeName(dir_->path()));
    dir_.reset();
}

void tst_cli_depfile::rule_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in %dir, the depfile is out.d
    QTest::addColumn<QString>("rule");

    const QString d = u"--depfile"_s;
    // The shape shared by all rows: the target as -o spelled it, a backslash and line feed before
    // each input, inputs as absolute paths, then a blank line and an empty rule per input. The
    // empty rules keep Make from stopping with "No rule to make target" once an input is deleted.
    QTest::newRow("literal") << QStringList{u"--convert"_s, u"page.html"_s, u"-o"_s, u"page.h"_s, d,
                                            u"out.d"_s}
                             << u"page.h: \\\n  %dir/page.html\n\n%dir/page.html:\n"_s;
    // Here -o is absolute, so the target is too; in the row above page.h stays relative. Make and
    // Ninja match targets by their text, so the spelling has to be kept.
    QTest::newRow("gzip, target named absolute")
        << QStringList{u"--convert"_s, u"%dir/page.html"_s, u"--gzip"_s, u"--name"_s, u"page"_s,
                       u"-o"_s,        u"%dir/page.h"_s,    d,           u"out.d"_s}
        << u"%dir/page.h: \\\n  %dir/page.html\n\n%dir/page.html:\n"_s;
    // Hidden and excluded entries are not read, so not listed; every folder
    // walked is, for a file added to it.
    QTest::newRow("bundle of a folder")
        << QStringList{u"--bundle"_s,  u"site/"_s, u"--name"_s,    u"web"_s,
                       u"-o"_s,        u"web.h"_s, u"--exclude"_s, u"*.map"_s,
                       u"--exclude"_s, u"docs"_s,  u"--quiet"_s,   d,
                       u"out.d"_s}
        << u"web.h: \\\n  %dir/site/css/app.css \\\n  %dir/site/index.html \\\n  %dir/site \\\n"
           u"  %dir/site/css\n\n%dir/site/css/app.css:\n\n%dir/site/index.html:\n\n%dir/site:\n\n"
           u"%dir/site/css:\n"_s;
    // What else the folder of a file named holds is no input.
    QTest::newRow("bundle of a file named")
        << QStringList{u"--bundle"_s, u"site/index.html"_s, u"--name"_s, u"web"_s,  u"-o"_s,
                       u"web.h"_s,    u"--quiet"_s,         d,           u"out.d"_s}
        << u"web.h: \\\n  %dir/site/index.html\n\n%dir/site/index.html:\n"_s;
    // The folder bundled is the one listed, not its root: %dir/site does not appear. With no
    // --exclude the .map file is an input here, unlike in the folder row above.
    QTest::newRow("bundle below a root")
        << QStringList{u"--bundle"_s, u"site/css"_s, u"--root"_s,  u"site"_s, u"--name"_s, u"web"_s,
                       u"-o"_s,       u"web.h"_s,    u"--quiet"_s, d,         u"out.d"_s}
        << u"web.h: \\\n  %dir/site/css/app.css \\\n  %dir/site/css/app.css.map \\\n"
           u"  %dir/site/css\n\n%dir/site/css/app.css:\n\n%dir/site/css/app.css.map:\n\n"
           u"%dir/site/css:\n"_s;
    // A space, '#' and ':' take a backslash and '$' is doubled, so a$b:c.css is written
    // a$$b\:c.css. The target is escaped the same way, as are the empty rules. Folders follow the
    // files, each parent before its child.
    QTest::newRow("names with a space, '#', '$' and ':'")
        << QStringList{u"--bundle"_s, u"odd"_s,     u"--name"_s, u"web"_s,  u"-o"_s,
                       u"my web.h"_s, u"--quiet"_s, d,           u"out.d"_s}
        << u"my\\ web.h: \\\n  %dir/odd/we\\ b/c\\#ss/a$$b\\:c.css \\\n  %dir/odd \\\n"
           u"  %dir/odd/we\\ b \\\n  %dir/odd/we\\ b/c\\#ss\n\n"
           u"%dir/odd/we\\ b/c\\#ss/a$$b\\:c.css:\n\n%dir/odd:\n\n%dir/odd/we\\ b:\n\n"
           u"%dir/odd/we\\ b/c\\#ss:\n"_s;
}

void tst_cli_depfile::rule()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rule);
    // QFETCH makes a local copy, so expanding in place leaves the table's row as it was.
    for (QString &argument : arguments)
        argument = expand(argument);
    const Program_Run r = run(arguments, dir_->path());
    // Compared ahead of the exit code, so that a failing run shows its message and not just a
    // number.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    // The whole file is compared, so the order of the inputs and the final line feed count as
    // well.
    QCOMPARE(QString::fromUtf8(readBytes(path(u"out.d"_s))), expand(rule));
}

// The texts --settings takes are an input of the literal: the file is listed
// where it is read.
void tst_cli_depfile::settingsListed()
{
    // The program is copied into the test's folder so that an ini file can be put beside it
    // without touching the build folder. QFile::copy takes the permissions along, which keeps the
    // copy executable.
    const QString programDir = path(u"prog"_s);
    QVERIFY(QDir().mkpath(programDir));
    const QString program = programDir + u"/verlinta"_s;
    QVERIFY(QFile::copy(Program, program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points at a folder that does not exist, so settings of the user running the tests cannot get
    // into the result.
    env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
    const QStringList arguments{u"--convert"_s, u"page.html"_s, u"--settings"_s, u"-o"_s,
                                u"page.h"_s,    u"--depfile"_s, u"out.d"_s};

    // With no ini file there yet, --settings alone adds nothing to the rule.
    Program_Run r = run(arguments, dir_->path(), program, env);
    QCOMPARE(r.code, 0);
    QCOMPARE(QString::fromUtf8(readBytes(path(u"out.d"_s))),
             expand(u"page.h: \\\n  %dir/page.html\n\n%dir/page.html:\n"_s));

    // Now the file lies beside the program, and the same arguments must list it after the source,
    // with an empty rule of its own.
    writeBytes(programDir + u"/Qel_html.ini"_s, "[Setup]\r\nwin5=;;\r\n");
    r = run(arguments, dir_->path(), program, env);
    QCOMPARE(r.code, 0);
    QCOMPARE(QString::fromUtf8(readBytes(path(u"out.d"_s))),
             expand(u"page.h: \\\n  %dir/page.html \\\n  %dir/prog/Qel_html.ini\n\n"
                    u"%dir/page.html:\n\n%dir/prog/Qel_html.ini:\n"_s));
}

// The odd names as the tools take them: Ninja records each file's own name,
// and Make finds the rule up to date until one of them changes.
void tst_cli_depfile::namesReadBackByNinjaAndMake()
{
    const QString command =
        Program + u" --bundle odd --name web -o web.h --quiet --depfile web.h.d"_s;
    // With deps = gcc Ninja reads the depfile after the command, stores the names in its own log
    // and deletes the file.
    writeBytes(path(u"build.ninja"_s), "rule bundle\n  command = " + command.toUtf8()
                                           + "\n  depfile = web.h.d\n  deps = gcc\n"
                                             "build web.h: bundle\n");
    QCOMPARE(run({}, dir_->path(), u"ninja"_s).code, 0);
    const Program_Run deps = run({u"-t"_s, u"deps"_s}, dir_->path(), u"ninja"_s);
    QCOMPARE(deps.code, 0);
    // The first line of the output names the target; the four inputs follow, indented by four
    // spaces. They must come back without their escapes, as the files are named on disk.
    const QStringList recorded = QString::fromUtf8(deps.out).split(u'\n').mid(1, 4);
    QCOMPARE(recorded,
             QStringList({expand(u"    %dir/odd/we b/c#ss/a$b:c.css"_s), expand(u"    %dir/odd"_s),
                          expand(u"    %dir/odd/we b"_s), expand(u"    %dir/odd/we b/c#ss"_s)}));

    // The header is made anew when it is older than an input: touched here.
    QVERIFY(QFile::remove(path(u"web.h"_s)));
    // The leading '-' lets the first run go on without web.h.d, which Ninja has removed. web.h is
    // the first target with or without the include, so plain make builds it.
    writeBytes(path(u"Makefile"_s),
               "-include web.h.d\nweb.h:\n\t" + command.toUtf8() + "\n\ttouch web.h\n");
    const auto make = [this] { return run({}, dir_->path(), u"make"_s); };
    Program_Run said = make();
    QCOMPARE(said.code, 0);
    QVERIFY2(said.out.contains("--bundle"), said.out.constData());
    // This also proves the names were read back right: a misread name would match its own empty
    // rule but no file, and Make treats such a target as just updated, so it would run the command
    // again.
    said = make();
    QCOMPARE(said.code, 0);
    QVERIFY2(said.out.contains("up to date"), said.out.constData());
    const QString odd = path(u"odd/we b/c#ss/a$b:c.css"_s);
    // Lets the clock move on, so that the input's new time is later than that of the touched
    // header.
    QTest::qWait(20);
    writeBytes(odd, "p{margin:0}\n");
    said = make();
    QCOMPARE(said.code, 0);
    QVERIFY2(said.out.contains("--bundle"), said.out.constData());
}

void tst_cli_depfile::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in %dir
    QTest::addColumn<QString>("message");

    const QString c = u"--convert"_s;
    const QString d = u"--depfile"_s;
    const QString page = u"page.html"_s;
    // Each message is the first line of the error output without its "verlinta: " prefix, which
    // usageErrors() adds.
    QTest::newRow("no target") << QStringList{c, page, d, u"out.d"_s}
                               << u"--depfile needs -o TARGET"_s;
    QTest::newRow("with --check") << QStringList{c, page,      u"-o"_s, u"p.h"_s, u"--check"_s,
                                                 d, u"out.d"_s}
                                  << u"--check and --depfile do not go together"_s;
    QTest::newRow("with --watch") << QStringList{c, page,      u"-o"_s, u"p.h"_s, u"--watch"_s,
                                                 d, u"out.d"_s}
                                  << u"--watch and --depfile do not go together"_s;
    QTest::newRow("standard input") << QStringList{c, u"-"_s, u"-o"_s, u"p.h"_s, d, u"out.d"_s}
                                    << u"--depfile cannot list standard input"_s;
    // The form with '=' passes an empty value within one argument.
    QTest::newRow("empty") << QStringList{c, page, u"-o"_s, u"p.h"_s, u"--depfile="_s}
                           << u"--depfile needs a file name"_s;
    // Not there yet, and named another way: still the one file.
    QTest::newRow("the target") << QStringList{c, page, u"-o"_s, u"p.h"_s, d, u"./p.h"_s}
                                << u"--depfile is TARGET: \"./p.h\""_s;
    // Unlike TARGET, the source exists here, and writing the depfile would overwrite it.
    QTest::newRow("the source") << QStringList{c, page, u"-o"_s, u"p.h"_s, d, page}
                                << u"--depfile is SOURCE: \"page.html\""_s;
    QTest::newRow("a file bundled by name")
        << QStringList{u"--bundle"_s, u"site/index.html"_s, u"--name"_s, u"web"_s,
                       u"-o"_s,       u"web.h"_s,           d,           u"site/index.html"_s}
        << u"--depfile is SOURCE: \"site/index.html\""_s;
    // It would be in the next run's bundle.
    QTest::newRow("in a bundled folder")
        << QStringList{u"--bundle"_s, u"site/"_s, u"--name"_s, u"web"_s,
                       u"-o"_s,       u"web.h"_s, d,           u"site/css/web.d"_s}
        << u"--depfile is in the bundled folder \"site/\": \"site/css/web.d\""_s;
}

void tst_cli_depfile::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Kept because one row names this very page as the depfile; the refusal must come before
    // anything is opened for writing.
    const QByteArray pageBefore = readBytes(path(u"page.html"_s));
    const Program_Run r = run(arguments, dir_->path());
    // Code 2 marks wrong usage; a run that fails at its work ends with 1, as
    // nothingWrittenOnFailure() checks.
    QCOMPARE(r.code, 2);
    // Just the first line is compared, so text after it does not matter.
    QCOMPARE(QString::fromUtf8(r.err.split('\n').first()), u"verlinta: "_s + message);
    QCOMPARE(readBytes(path(u"page.html"_s)), pageBefore);
    QCOMPARE(readBytes(path(u"site/index.html"_s)), QByteArray("<p>site</p>\n"));
    // The outputs and depfiles the rows name that init() does not create; none may appear.
    for (const char *made : {"out.d", "p.h", "web.h", "site/css/web.d"})
        QVERIFY2(!QFile::exists(path(QString::fromLatin1(made))), made);
}

void tst_cli_depfile::nothingWrittenOnFailure_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in %dir
    QTest::addColumn<QString>("message");

    QTest::newRow("no such source")
        << QStringList{u"--convert"_s, u"gone.html"_s, u"-o"_s,
                       u"p.h"_s,       u"--depfile"_s, u"out.d"_s}
        << u"Cannot open file \"gone.html\". No such file or directory"_s;
    // Known before the header is written, so neither is.
    QTest::newRow("a name a rule cannot hold")
        << QStringList{u"--convert"_s, u"page.html"_s, u"-o"_s,
                       u"p\nh"_s,      u"--depfile"_s, u"out.d"_s}
        << u"A depfile cannot hold the name \"p?h\": it has a control character"_s;
}

void tst_cli_depfile::nothingWrittenOnFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Program_Run r = run(arguments, dir_->path());
    QCOMPARE(r.code, 1);
    // The whole error output is compared: one line and nothing after it. The line feed in the name
    // is shown as '?', which keeps the message on that line.
    QCOMPARE(QString::fromUtf8(r.err), u"verlinta: "_s + message + u'\n');
    // page.html is the one file init() puts directly in the folder, so a header or depfile under
    // whatever name would show up here.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{u"page.html"_s});
}

// A run that reads the same files leaves the depfile, and its time, alone;
// one more file is one more line.
void tst_cli_depfile::writtenOnlyOnChange()
{
    const QStringList arguments{u"--bundle"_s, u"site/css"_s, u"--name"_s,    u"web"_s,  u"-o"_s,
                                u"web.h"_s,    u"--quiet"_s,  u"--depfile"_s, u"out.d"_s};
    QCOMPARE(run(arguments, dir_->path()).code, 0);
    const QByteArray first = readBytes(path(u"out.d"_s));
    const timespec before = modifiedOf(path(u"out.d"_s));
    // Without the pause a rewrite might get the same time as the first write and go unnoticed.
    QTest::qWait(20);
    QCOMPARE(run(arguments, dir_->path()).code, 0);
    QVERIFY(modifiedOf(path(u"out.d"_s)) == before);

    writeBytes(path(u"site/css/print.css"_s), "p{}\n");
    QCOMPARE(run(arguments, dir_->path()).code, 0);
    const QByteArray second = readBytes(path(u"out.d"_s));
    // The continuation must follow the name, since the folder site/css is still listed after the
    // files.
    QVERIFY(
        second.contains(QByteArray(QFile::encodeName(path(u"site/css/print.css"_s)) + " \\\n")));
    // One line among the inputs, and a blank line and an empty rule below. Two files and their
    // folder make 4 + 6 = 10 line feeds; a third file makes 5 + 8 = 13.
    QCOMPARE(second.count('\n'), first.count('\n') + 3);
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_cli_depfile)
#include "tst_cli_depfile.moc"
