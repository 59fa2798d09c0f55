// The command-line mode as a build runs it: the real program in real
// processes, without a display, on real files in a temporary folder.
#include "Instance_Guard.h"
#include "Program_Run.h"
#include "Test_Support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

using app::Instance_Guard;

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");

// The page most rows convert, and what the defaults make of it.
const QByteArray Page = "<p class=\"x\">\n</p>\n";
const QByteArray Page_Literal = "\"<p class=\\\"x\\\">\\n\\r\"\r\n\"</p>\\n\\r\";\r\n";

// Two plain users, for tests run as root: one plants files for the other.
constexpr uid_t Attacker = 61001;
constexpr uid_t Victim = 61002;

// The program and the library that logs a save's calls, where the plain
// users can reach them.
const Reachable_Copies &reachable()
{
    static const Reachable_Copies copies({Program, QStringLiteral(SAVE_TRACE)});
    return copies;
}

// Starts the program, as the plain user `user` unless that is 0.
void startProgram(QProcess &process, const QStringList &arguments, uid_t user = 0,
                  const QProcessEnvironment &env = headless(), QString program = Program)
{
    process.setProcessEnvironment(env);
    if (user != 0) {
        process.setChildProcessModifier([user] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!becomeUser(user))
                ::_exit(3);
        });
        if (program == Program)
            program = reachable().at(0);
    }
    process.start(program, arguments);
}

// The same, given input and run to its end.
Program_Run run(const QStringList &arguments, const QByteArray &input = {},
                const QProcessEnvironment &env = headless(), const QString &program = Program,
                const QString &workingDir = QString(), uid_t user = 0)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    startProgram(process, arguments, user, env, program);
    return feedToEnd(process, input);
}

struct File_Stamp
{
    ino_t inode = 0;
    time_t modified = 0;
    bool operator==(const File_Stamp &o) const
    {
        return inode == o.inode && modified == o.modified;
    }
};

File_Stamp stampOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtime};
}

// Dates the file back, so a rewrite within the same second still shows.
void ageFile(const QString &path)
{
    const utimbuf old{1000000000, 1000000000};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &old) == 0);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// The device and inode of a file, as the log gives them.
QByteArray idOf(const QByteArray &path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return "missing";
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// What the logged calls did to the file now at `target` and to its folder,
// each step said once however many calls it took. The link that names an
// unnamed new file is left out: a file made with a name has none.
QStringList saveStory(const QByteArray &log, const QByteArray &target, const QByteArray &folder)
{
    const QByteArray file = idOf(target);
    const QByteArray folderId = idOf(folder);
    QStringList story;
    for (const QByteArray &line : log.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 4 || f[1] != "0")
            continue;
        const QByteArray &call = f[0];
        QString step;
        if (f[2] == file && (call.contains("write") || call == "ftruncate"))
            step = u"written"_s;
        else if (call.endsWith("sync") && (f[2] == file || f[2] == folderId))
            step = f[2] == file ? u"synced"_s : u"folder synced"_s;
        else if (call.startsWith("rename") && f[2] == file && f.value(4) == target)
            step = u"renamed over the target"_s;
        if (!step.isEmpty() && (story.isEmpty() || story.last() != step))
            story << step;
    }
    return story;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void conversion_data();
    void conversion();
    void replacedBytesWarned_data();
    void replacedBytesWarned();
    void usageErrors_data();
    void usageErrors();
    void failures_data();
    void failures();
    void tooLargeOnStandardInput();
    void helpAndVersion();
    void standardStreams_data();
    void standardStreams();
    void runsBesideAWindow();
    void targetOnlyReplacedOnChange();
    void targetOfTheKernel();
    void hardLinkToSource();
    void plantedTarget();
    void concurrentInPlaceSaves();
    void savesWithoutProc();
    void savesSynced_data();
    void savesSynced();
    void check_data();
    void check();
    void settingsReadNeverWritten_data();
    void settingsReadNeverWritten();
    void watch();
    void watchLinkedSource();
    void namesNotUtf8_data();
    void namesNotUtf8();
    void watchNameNotUtf8();
    void programFolderNotUtf8();

private:
    // %dir in an argument becomes the temporary folder, %src the page's path.
    QStringList expand(const QStringList &arguments) const;
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void tst_Cli::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    writeBytes(path(u"page.html"_s), Page);
}

void tst_Cli::cleanup()
{
    removeTree(QFile::encodeName(dir_->path()));
    dir_.reset();
}

QStringList tst_Cli::expand(const QStringList &arguments) const
{
    QStringList expanded;
    for (QString argument : arguments)
        expanded
            << argument.replace(u"%src"_s, path(u"page.html"_s)).replace(u"%dir"_s, dir_->path());
    return expanded;
}

void tst_Cli::conversion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("page");  // the source's bytes
    QTest::addColumn<QByteArray>("input"); // standard input
    QTest::addColumn<QByteArray>("output");

    const QByteArray none;
    QTest::newRow("defaults, to standard output")
        << QStringList{u"--convert"_s, u"%src"_s} << Page << none << Page_Literal;
    QTest::newRow("standard input")
        << QStringList{u"--convert"_s, u"-"_s} << none << Page << Page_Literal;
    QTest::newRow("-o - is standard output")
        << QStringList{u"--convert"_s, u"%src"_s, u"-o"_s, u"-"_s} << Page << none << Page_Literal;
    QTest::newRow("options in any order, --option=value")
        << QStringList{u"--line-start=<"_s, u"%src"_s,       u"--end=!"_s,
                       u"--convert"_s,      u"--line-end"_s, u">"_s}
        << Page << none << QByteArray("<<p class=\\\"x\\\">>\r\n<</p>>!\r\n");
    QTest::newRow("empty texts") << QStringList{u"--convert"_s, u"%src"_s,       u"--line-start"_s,
                                                QString(),      u"--line-end"_s, QString(),
                                                u"--end"_s,     QString()}
                                 << Page << none << QByteArray("<p class=\\\"x\\\">\r\n</p>\r\n");
    QTest::newRow("a value that looks like an option")
        << QStringList{u"--convert"_s, u"%src"_s, u"--end"_s, u"-o"_s} << QByteArray("a") << none
        << QByteArray("\"a\\n\\r\"-o\r\n");
    QTest::newRow("-- before a source named like an option")
        << QStringList{u"--convert"_s, u"--"_s, u"-page.html"_s} << QByteArray("a") << none
        << QByteArray("\"a\\n\\r\";\r\n");
    QTest::newRow("--name") << QStringList{u"--convert"_s, u"%src"_s, u"--name"_s, u"page"_s}
                            << Page << none << "const char page[] =\r\n" + Page_Literal;
    QTest::newRow("--name --progmem --length")
        << QStringList{u"--convert"_s, u"%src"_s, u"--name=index_html"_s, u"--progmem"_s,
                       u"--length"_s}
        << Page << none
        << "const char index_html[] PROGMEM =\r\n" + Page_Literal
               + "const unsigned long index_html_len = sizeof(index_html) - 1;\r\n";
    QTest::newRow("empty page") << QStringList{u"--convert"_s, u"%src"_s} << QByteArray() << none
                                << QByteArray();
    QTest::newRow("empty page, named")
        << QStringList{u"--convert"_s, u"%src"_s, u"--name"_s, u"e"_s, u"--length"_s}
        << QByteArray() << none
        << QByteArray("const char e[] =\r\n\"\";\r\n"
                      "const unsigned long e_len = sizeof(e) - 1;\r\n");
    QTest::newRow("UTF-8, lone CR and CR LF breaks")
        << QStringList{u"--convert"_s, u"%src"_s} << QByteArray("Привет\rмир\r\n") << none
        << QByteArray("\"Привет\\n\\r\"\r\n\"мир\\n\\r\";\r\n");
    QTest::newRow("UTF-16 with its mark")
        << QStringList{u"--convert"_s, u"-"_s} << none << QByteArray("\xFF\xFE\x1F\x04\x0A\x00", 6)
        << QByteArray("\"П\\n\\r\";\r\n");
    QTest::newRow("not UTF-8: read as 1251")
        << QStringList{u"--convert"_s, u"%src"_s} << QByteArray("\xCF\xF0") << none
        << QByteArray("\"Пр\\n\\r\";\r\n");
    QTest::newRow("--code-page 1251 both ways")
        << QStringList{u"--convert"_s, u"%src"_s, u"--code-page"_s, u"1251"_s}
        << QByteArray("\xCF\xF0\n") << none << QByteArray("\"\xCF\xF0\\n\\r\";\r\n");
    QTest::newRow("--code-page 1252: what it lacks is ?")
        << QStringList{u"--convert"_s, u"-"_s, u"--code-page"_s, u"1252"_s} << none
        << QByteArray("\xEF\xBB\xBF\xC3\xA9\xD0\x9F") << QByteArray("\"\xE9?\\n\\r\";\r\n");
}

void tst_Cli::conversion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    writeBytes(path(u"page.html"_s), page);
    writeBytes(path(u"-page.html"_s), page);
    const Program_Run r = run(expand(arguments), input, headless(), Program, dir_->path());
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, output);

    // The same to a file, where -o is not already given.
    if (arguments.contains(u"-o"_s))
        return;
    const Program_Run toFile = run(QStringList{u"-o"_s, path(u"out.h"_s)} + expand(arguments),
                                   input, headless(), Program, dir_->path());
    QCOMPARE(toFile.code, 0);
    QCOMPARE(toFile.out, QByteArray());
    QCOMPARE(readBytes(path(u"out.h"_s)), output);
}

void tst_Cli::replacedBytesWarned_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("page"); // the source's bytes, and standard input's
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("warning"); // %src is the page's path

    const QByteArray broken = "\xEF\xBB\xBF<p>\n\xFF\xD0\x94\xFE\n\xC0</p>\n";
    const QByteArray literal = "\"<p>\\n\\r\"\r\n\"\xEF\xBF\xBD\xD0\x94\xEF\xBF\xBD\\n\\r\"\r\n"
                               "\"\xEF\xBF\xBD</p>\\n\\r\";\r\n";
    const QString three = u": 3 bytes that are not UTF-8 became U+FFFD, the first on line 2"_s;
    QTest::newRow("marked page with bad bytes")
        << QStringList{u"--convert"_s, u"%src"_s} << broken << literal
        << u"verlinta: warning: \"%src\""_s + three;
    QTest::newRow("on standard input") << QStringList{u"--convert"_s, u"-"_s} << broken << literal
                                       << u"verlinta: warning: \"-\""_s + three;
    QTest::newRow("one byte")
        << QStringList{u"--convert"_s, u"%src"_s}
        << QByteArray("\xEF\xBB\xBF"
                      "a\rb\x80")
        << QByteArray("\"a\\n\\r\"\r\n\"b\xEF\xBF\xBD\\n\\r\";\r\n")
        << u"verlinta: warning: \"%src\": 1 byte that is not UTF-8 became U+FFFD, on line 2"_s;
    // The same text, spelt right: nothing to say.
    QTest::newRow("marked page without bad bytes")
        << QStringList{u"--convert"_s, u"%src"_s}
        << QByteArray("\xEF\xBB\xBF<p>\n\xEF\xBF\xBD\xD0\x94\xEF\xBF\xBD\n\xEF\xBF\xBD</p>\n")
        << literal << QString();
}

// The one load that loses bytes says so in one line, and the conversion goes
// on as before.
void tst_Cli::replacedBytesWarned()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, output);
    QFETCH(QString, warning);
    writeBytes(path(u"page.html"_s), page);
    const QByteArray said = warning.isEmpty()
                                ? QByteArray()
                                : warning.replace(u"%src"_s, path(u"page.html"_s)).toUtf8() + '\n';
    const Program_Run r = run(expand(arguments), page);
    QCOMPARE(r.err, said);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, output);

    const Program_Run toFile =
        run(expand(arguments) + QStringList{u"-o"_s, path(u"out.h"_s)}, page);
    QCOMPARE(toFile.err, said);
    QCOMPARE(toFile.code, 0);
    QCOMPARE(readBytes(path(u"out.h"_s)), output);
}

void tst_Cli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const auto row = [](const char *name, const QStringList &arguments, const QString &message) {
        QTest::newRow(name) << arguments << message;
    };
    const QString c = u"--convert"_s;
    const QString src = u"%src"_s;
    row("unknown option", {c, src, u"--bogus"_s}, u"unknown option '--bogus'"_s);
    row("unknown short option", {c, src, u"-x"_s}, u"unknown option '-x'"_s);
    row("missing value", {c, src, u"--name"_s}, u"option --name needs a value"_s);
    row("missing -o value", {c, src, u"-o"_s}, u"option --output needs a value"_s);
    row("value given to a flag", {c, src, u"--check=yes"_s}, u"option --check takes no value"_s);
    row("bad number", {c, src, u"--max-literal"_s, u"12x"_s},
        u"bad number for --max-literal: '12x'"_s);
    row("negative number", {c, src, u"--code-page"_s, u"-5"_s},
        u"bad number for --code-page: '-5'"_s);
    row("number with a sign", {c, src, u"--max-literal"_s, u"+80"_s},
        u"bad number for --max-literal: '+80'"_s);
    row("number too big", {c, src, u"--code-page"_s, u"99999999999"_s},
        u"bad number for --code-page: '99999999999'"_s);
    row("empty number", {c, src, u"--max-literal="_s}, u"bad number for --max-literal: ''"_s);
    row("unknown code page", {c, src, u"--code-page"_s, u"1234"_s}, u"unknown code page 1234"_s);
    row("name with a digit first", {c, src, u"--name"_s, u"1page"_s},
        u"--name: '1page' is not a C identifier"_s);
    row("name with a space", {c, src, u"--name"_s, u"my page"_s},
        u"--name: 'my page' is not a C identifier"_s);
    row("name not ASCII", {c, src, u"--name"_s, u"страница"_s},
        u"--name: 'страница' is not a C identifier"_s);
    row("name a keyword", {c, src, u"--name"_s, u"int"_s},
        u"--name: 'int' is not a C identifier"_s);
    row("name a C++ keyword", {c, src, u"--name"_s, u"class"_s},
        u"--name: 'class' is not a C identifier"_s);
    row("--progmem without --name", {c, src, u"--progmem"_s}, u"--progmem needs --name"_s);
    row("--length without --name", {c, src, u"--length"_s}, u"--length needs --name"_s);
    row("no source", {c}, u"no SOURCE given"_s);
    row("two sources", {c, u"a"_s, u"b"_s}, u"more than one SOURCE: 'a' and 'b'"_s);
    row("options without --convert", {u"-o"_s, u"x.h"_s, src},
        u"the options need --convert or --bundle"_s);
    row("--check without a target", {c, src, u"--check"_s}, u"--check needs -o TARGET"_s);
    row("--watch without a target", {c, src, u"--watch"_s}, u"--watch needs -o TARGET"_s);
    row("--watch on standard input", {c, u"-"_s, u"--watch"_s, u"-o"_s, u"x.h"_s},
        u"--watch cannot watch standard input"_s);
    row("--check with --watch", {c, src, u"--watch"_s, u"--check"_s, u"-o"_s, u"x.h"_s},
        u"--check and --watch do not go together"_s);
    row("--max-literal too small", {c, src, u"--max-literal"_s, u"5"_s},
        u"--max-literal 5 is too small for these texts: at least 6"_s);
    row("--max-literal too small for the line end",
        {c, src, u"--max-literal"_s, u"7"_s, u"--line-end"_s, u"\\x000041\""_s},
        u"--max-literal 7 is too small for these texts: at least 10"_s);
    row("--max-literal, no quote to open",
        {c, src, u"--max-literal"_s, u"80"_s, u"--line-start"_s, u"<"_s},
        u"--max-literal: the line-start text opens no literal with \""_s);
    row("--max-literal, no quote to close",
        {c, src, u"--max-literal"_s, u"80"_s, u"--line-end"_s, u"\\n\\\""_s},
        u"--max-literal: the line-end text closes no literal with \""_s);
    row("--max-literal, line start closes",
        {c, src, u"--max-literal"_s, u"80"_s, u"--line-start"_s, u"\"\""_s},
        u"--max-literal: the line-start text closes its own literal"_s);
    row("--max-literal, a line break in a text",
        {c, src, u"--max-literal"_s, u"80"_s, u"--end"_s, u";\n"_s},
        u"--max-literal: the texts must not hold a line break"_s);
    row("target is the source", {c, src, u"-o"_s, src}, u"TARGET is SOURCE: \"%src\""_s);
    row("target is the source by another name", {c, src, u"-o"_s, u"%dir/./page.html"_s},
        u"TARGET is SOURCE: \"%dir/./page.html\""_s);
}

void tst_Cli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const QStringList before = entriesOf(dir_->path());
    const Program_Run r = run(expand(arguments));
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    const QString err = QString::fromUtf8(r.err);
    const QString first = err.section(u'\n', 0, 0);
    QCOMPARE(first, u"verlinta: "_s + expand({message}).constFirst());
    QVERIFY2(err.section(u'\n', 1).startsWith(u"Usage: verlinta --convert SOURCE"_s),
             qPrintable(err));
    QCOMPARE(entriesOf(dir_->path()), before);
}

void tst_Cli::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such source")
        << QStringList{u"--convert"_s, u"%dir/none.html"_s, u"-o"_s, u"%dir/out.h"_s}
        << u"Cannot open file \"%dir/none.html\". No such file or directory"_s;
    QTest::newRow("source is a folder")
        << QStringList{u"--convert"_s, u"%dir"_s} << u"Cannot open file \"%dir\". Is a directory"_s;
    QTest::newRow("target in no folder")
        << QStringList{u"--convert"_s, u"%src"_s, u"-o"_s, u"%dir/no/out.h"_s}
        << u"Cannot create file \"%dir/no/out.h\". "_s;
    QTest::newRow("a line break in a path stays on one line")
        << QStringList{u"--convert"_s, u"%dir/a\nb"_s}
        << u"Cannot open file \"%dir/a?b\". No such file or directory"_s;
}

void tst_Cli::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const QByteArray old = "old bytes";
    writeBytes(path(u"out.h"_s), old);
    const Program_Run r = run(expand(arguments));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.endsWith(u'\n') && err.count(u'\n') == 1, qPrintable(err));
    QVERIFY2(err.startsWith(u"verlinta: "_s + expand({message}).constFirst()), qPrintable(err));
    QCOMPARE(readBytes(path(u"out.h"_s)), old);
    QCOMPARE(entriesOf(dir_->path()), QStringList({u"out.h"_s, u"page.html"_s}));
}

// Standard input redirected from a file: its size is known before a byte is
// read, and one far too big is refused at once, not read into memory first.
void tst_Cli::tooLargeOnStandardInput()
{
    const QString big = path(u"big.html"_s);
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(64) << 30)); // sparse: no room taken
    file.close();
    QProcess process;
    process.setProcessEnvironment(headless());
    process.setStandardInputFile(big);
    process.start(Program, {u"--convert"_s, u"-"_s});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), QByteArray("verlinta: Text exceeds memo capacity\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void tst_Cli::helpAndVersion()
{
    const Program_Run version = run({u"--version"_s});
    QCOMPARE(version.code, 0);
    QCOMPARE(version.out, QByteArray("verlinta 1.02\n"));
    QCOMPARE(version.err, QByteArray());

    const Program_Run help = run({u"--help"_s});
    QCOMPARE(help.code, 0);
    QCOMPARE(help.err, QByteArray());
    QVERIFY(help.out.startsWith("Usage: verlinta --convert SOURCE [-o TARGET] [options]\n"));
    // Every option is named in it.
    for (const char *option :
         {"--output",  "--line-start", "--line-end",  "--end",         "--code-page", "--settings",
          "--name",    "--progmem",    "--length",    "--max-literal", "--check",     "--watch",
          "--help",    "--version",    "--gzip",      "--bundle",      "--root",      "--base-path",
          "--exclude", "--max-size",   "--max-flash", "--quiet"})
        QVERIFY2(help.out.contains(option), option);
    QCOMPARE(run({u"-h"_s, u"--convert"_s}).out, help.out);
}

void tst_Cli::standardStreams_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("closed");     // the descriptor the program starts without, or -1
    QTest::addColumn<QString>("output"); // the file standard output is, or empty
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err");

    const QString c = u"--convert"_s;
    const QString src = u"%src"_s;
    // Eight bytes, "abcdef\r\n": what an event notifier on descriptor 1 took.
    const QStringList eight{
        c,         u"%dir/eight.html"_s, u"--line-start"_s, QString(), u"--end"_s,
        QString(), u"--line-end"_s,      QString()};
    const QByteArray badOut = "verlinta: Cannot create file \"-\". Bad file descriptor\n";
    const QByteArray fullOut = "verlinta: Cannot create file \"-\". No space left on device\n";
    const auto row = [](const char *name, const QStringList &arguments, int closed,
                        const QString &output, int code, const QByteArray &err) {
        QTest::newRow(name) << arguments << closed << output << code << err;
    };
    row("input closed, standard input read", {c, u"-"_s}, 0, {}, 1,
        "verlinta: Cannot open file \"-\". Bad file descriptor\n");
    row("input closed, not read", {c, src}, 0, {}, 0, {});
    row("output closed, eight bytes", eight, 1, {}, 1, badOut);
    row("output closed, --help", {u"--help"_s}, 1, {}, 1, badOut);
    row("output closed, --version", {u"--version"_s}, 1, {}, 1, badOut);
    row("output closed, to a file", {c, src, u"-o"_s, u"%dir/out.h"_s}, 1, {}, 0, {});
    row("error closed, to a file", {c, src, u"-o"_s, u"%dir/out.h"_s}, 2, {}, 0, {});
    row("error closed, to standard output", {c, src}, 2, {}, 0, {});
    row("output full", {c, src}, -1, u"/dev/full"_s, 1, fullOut);
    row("output full, --help", {u"--help"_s}, -1, u"/dev/full"_s, 1, fullOut);
    row("output full, --version", {u"--version"_s}, -1, u"/dev/full"_s, 1, fullOut);
}

// Standard input, output or error closed, or output that takes no byte: a
// write that fails is an error with its true reason, and no file of ours takes
// a standard descriptor's number.
void tst_Cli::standardStreams()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, closed);
    QFETCH(QString, output);
    QFETCH(int, code);
    QFETCH(QByteArray, err);
    writeBytes(path(u"eight.html"_s), "abcdef");
    QProcess process;
    process.setProcessEnvironment(headless());
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    // After QProcess has set the descriptors up.
    process.setChildProcessModifier([closed] {
        if (closed >= 0)
            ::close(closed);
    });
    process.start(Program, expand(arguments));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    if (closed != 2)
        QCOMPARE(process.readAllStandardError(), err);
    QCOMPARE(process.exitCode(), code);
    const QByteArray out = process.readAllStandardOutput();
    if (arguments.contains(u"-o"_s))
        QCOMPARE(readBytes(path(u"out.h"_s)), Page_Literal);
    else if (code == 0 && closed != 1 && output.isEmpty())
        QCOMPARE(out, Page_Literal);
}

void tst_Cli::runsBesideAWindow()
{
    // A window's copy holds the single-copy guard in this runtime folder.
    const QString runtime = path(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const Instance_Guard window(Instance_Guard::lockPathFor(QFile::encodeName(runtime)));
    QCOMPARE(window.state(), Instance_Guard::State::Acquired);
    QProcessEnvironment env = headless();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    const Program_Run r = run({u"--convert"_s, path(u"page.html"_s)}, {}, env);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, Page_Literal);
}

void tst_Cli::targetOnlyReplacedOnChange()
{
    const QString target = path(u"out.h"_s);
    const QStringList arguments{u"--convert"_s, path(u"page.html"_s), u"-o"_s, target};
    QCOMPARE(run(arguments).code, 0);
    QCOMPARE(readBytes(target), Page_Literal);

    // The same bytes again: the file is left as it was, time and all.
    ageFile(target);
    const File_Stamp kept = stampOf(target);
    QCOMPARE(run(arguments).code, 0);
    QCOMPARE(stampOf(target), kept);

    // A longer old file that starts with the new bytes is not "the same".
    writeBytes(target, Page_Literal + "more");
    QCOMPARE(run(arguments).code, 0);
    QCOMPARE(readBytes(target), Page_Literal);

    // Other bytes: a new file takes the old one's place in one step.
    ageFile(target);
    const File_Stamp before = stampOf(target);
    writeBytes(path(u"page.html"_s), "new\n");
    QCOMPARE(run(arguments).code, 0);
    QCOMPARE(readBytes(target), QByteArray("\"new\\n\\r\";\r\n"));
    QVERIFY(stampOf(target).inode != before.inode);
    QVERIFY(stampOf(target).modified != before.modified);
    QCOMPARE(entriesOf(dir_->path()), QStringList({u"out.h"_s, u"page.html"_s}));
}

// /dev/stdout and /dev/stderr name the open streams, not the files the
// kernel's links point at: a pipe is written, a log opened for appending is
// appended to, never replaced.
void tst_Cli::targetOfTheKernel()
{
    const QString page = path(u"page.html"_s);
    const Program_Run piped = run({u"--convert"_s, page, u"-o"_s, u"/dev/stdout"_s});
    QCOMPARE(piped.code, 0);
    QCOMPARE(piped.out, Page_Literal);

    const QString log = path(u"log.txt"_s);
    writeBytes(log, "old\n");
    QProcess process;
    process.setProcessEnvironment(headless());
    process.setStandardErrorFile(log, QIODevice::Append);
    process.start(Program, {u"--convert"_s, page, u"-o"_s, u"/dev/stderr"_s});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readBytes(log), "old\n" + Page_Literal);
    QCOMPARE(entriesOf(dir_->path()), QStringList({u"log.txt"_s, u"page.html"_s}));
}

// A second name of the page is the page: writing there in place (a folder
// that takes no new file) would put the literal over it.
void tst_Cli::hardLinkToSource()
{
    const QString page = path(u"page.html"_s);
    const QString other = path(u"other.h"_s);
    QCOMPARE(::link(QFile::encodeName(page).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = readBytes(page);
    const Program_Run r = run({u"--convert"_s, page, u"-o"_s, other});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith("verlinta: TARGET is SOURCE"), r.err.constData());
    QCOMPARE(readBytes(page), before);
}

// A file another user planted at the target's name in a sticky folder open
// to all (as /tmp): the page must not go into it.
void tst_Cli::plantedTarget()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to run as two other users");
    QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0755), 0);
    const QString shared = path(u"shared"_s);
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString target = shared + u"/page.h"_s;
    const QByteArray name = QFile::encodeName(target);
    const QByteArray planted = "their header\n";
    QVERIFY(runAsUser(Attacker, [&] {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::write(fd, planted.data(), size_t(planted.size())) == planted.size()
               && ::close(fd) == 0;
    }));
    const Program_Run r = run({u"--convert"_s, path(u"page.html"_s), u"-o"_s, target}, {},
                              headless(), Program, QString(), Victim);
    QCOMPARE(r.code, 1);
    QCOMPARE(QString::fromUtf8(r.err),
             u"verlinta: Cannot create file \"%1\". Owned by another user in a folder others "
             u"may write\n"_s.arg(target));
    QCOMPARE(readBytes(target), planted);
    QCOMPARE(entriesOf(shared), QStringList{u"page.h"_s});
}

// Two builds write one header at once where it has to be written in place
// (its folder takes no new file): each round must end with one output whole,
// never one over the other's tail. Root runs them as a plain user.
void tst_Cli::concurrentInPlaceSaves()
{
    const uid_t user = ::geteuid() == 0 ? Victim : 0;
    QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0755), 0);
    // Nearly the same work, so the two writes meet; the lengths differ, so
    // that one output over the other's tail shows.
    QByteArray longPage, shortPage;
    for (int i = 0; i < 100000; ++i) {
        longPage += "<p class=\"a\">line " + QByteArray::number(i) + " of the long page</p>\n";
        if (i % 10 != 0)
            shortPage += "<p class=\"b\">line " + QByteArray::number(i) + " of the other</p>\n";
    }
    const QString pages[] = {path(u"long.html"_s), path(u"short.html"_s)};
    writeBytes(pages[0], longPage);
    writeBytes(pages[1], shortPage);
    QByteArray outputs[2];
    for (int i = 0; i < 2; ++i) {
        const Program_Run alone =
            run({u"--convert"_s, pages[i]}, {}, headless(), Program, QString(), user);
        QCOMPARE(alone.code, 0);
        outputs[i] = alone.out;
    }
    // Several rounds at once, each in a folder of its own: the same number of
    // rounds in a fraction of the time.
    constexpr int Rounds = 50;
    constexpr int At_Once = 5;
    QStringList folders, targets;
    for (int f = 0; f < At_Once; ++f) {
        folders << path(u"locked%1"_s.arg(f));
        targets << folders.last() + u"/out.h"_s;
        QVERIFY(QDir().mkdir(folders.last()));
        writeBytes(targets.last(), "old");
        if (user != 0)
            QCOMPARE(::chown(QFile::encodeName(targets.last()).constData(), user, user), 0);
        QVERIFY(QFile::setPermissions(folders.last(), QFile::ReadOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther));
    }
    const auto unlock = qScopeGuard([&] {
        for (const QString &folder : std::as_const(folders))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    for (int round = 0; round < Rounds; round += At_Once) {
        QProcess writers[At_Once][2];
        for (int f = 0; f < At_Once; ++f) {
            writeBytes(targets[f], "old");
            for (int i = 0; i < 2; ++i)
                startProgram(writers[f][i], {u"--convert"_s, pages[i], u"-o"_s, targets[f]}, user);
        }
        for (int f = 0; f < At_Once; ++f) {
            for (QProcess &writer : writers[f]) {
                const Program_Run r = awaitEnd(writer);
                QVERIFY2(r.code == 0, r.err.constData());
            }
            const QByteArray result = readBytes(targets[f]);
            QVERIFY2(result == outputs[0] || result == outputs[1],
                     qPrintable(u"round %1: %2 bytes, the outputs %3 and %4"_s.arg(round + f)
                                    .arg(result.size())
                                    .arg(outputs[0].size())
                                    .arg(outputs[1].size())));
        }
    }
    for (const QString &folder : std::as_const(folders))
        QCOMPARE(entriesOf(folder), QStringList{u"out.h"_s});
}

// A chroot or a container may have no /proc: the new file is then made
// with a name from the start, since an unnamed one could not be given one.
void tst_Cli::savesWithoutProc()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount over /proc in a namespace of its own");
    const QString target = path(u"out.h"_s);
    QProcess process;
    process.setProcessEnvironment(headless());
    process.start(u"unshare"_s,
                  {u"-m"_s, u"sh"_s, u"-c"_s, u"mount -t tmpfs none /proc && exec \"$0\" \"$@\""_s,
                   Program, u"--convert"_s, path(u"page.html"_s), u"-o"_s, target});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    // The sanitizers' runtime reads /proc, and fails at the end without it.
    if (process.exitCode() != 0 && err.contains("Sanitizer"))
        QSKIP("the sanitizers' runtime needs /proc");
    if (process.exitCode() != 0 && !err.startsWith("verlinta:"))
        QSKIP(qPrintable(u"no mount namespace here: "_s + QString::fromLocal8Bit(err)));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readBytes(target), Page_Literal);
    QCOMPARE(entriesOf(dir_->path()), QStringList({u"out.h"_s, u"page.html"_s}));
}

void tst_Cli::savesSynced_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QStringList>("story");
    const QStringList renamed{u"written"_s, u"synced"_s, u"renamed over the target"_s,
                              u"folder synced"_s};
    QTest::newRow("a new target") << false << false << renamed;
    QTest::newRow("over the old target") << true << false << renamed;
    QTest::newRow("in place, the folder taking no new file")
        << true << true << QStringList{u"written"_s, u"synced"_s};
}

// The order of a real save's calls, as a library put before the program logs
// them: the new file reaches the disk before its name takes the target's
// place, and the folder after, or a crash could leave an empty target or the
// old file back; a file written in place is synced before the program ends
// saying it is saved.
void tst_Cli::savesSynced()
{
    QFETCH(bool, exists);
    QFETCH(bool, inPlace);
    QFETCH(QStringList, story);
    // Root runs it as a plain user, whom a folder's mode holds back.
    const uid_t user = ::geteuid() == 0 ? Victim : 0;
    QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0755), 0);
    const QString folder = path(u"out"_s);
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray target = folderName + "/target.h";
    QCOMPARE(::mkdir(folderName.constData(), 0755), 0);
    if (exists)
        writeNamed(target, "old\n");
    if (user != 0) {
        QCOMPARE(::chown(folderName.constData(), user, user), 0);
        if (exists)
            QCOMPARE(::chown(target.constData(), user, user), 0);
    }
    const QString log = path(u"trace.log"_s);
    writeBytes(log, {});
    QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0666), 0);
    const QByteArray before = idOf(target);
    if (inPlace)
        QCOMPARE(::chmod(folderName.constData(), 0555), 0);
    const auto unlock = qScopeGuard([&] { ::chmod(folderName.constData(), 0755); });

    QProcessEnvironment env = headless();
    env.insert(u"LD_PRELOAD"_s, preloadAfterSanitizer(reachable().at(1)));
    env.insert(u"VERLINTA_SAVE_TRACE"_s, log);
    const Program_Run r =
        run({u"--convert"_s, path(u"page.html"_s), u"-o"_s, QFile::decodeName(target)}, {}, env,
            Program, QString(), user);
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(readNamed(target), Page_Literal);
    QCOMPARE(idOf(target) == before, inPlace);
    const QByteArray trace = readBytes(log);
    const QStringList told = saveStory(trace, target, folderName);
    QVERIFY2(told == story,
             qPrintable(told.join(u", "_s) + u"\nfrom the log:\n"_s + QString::fromUtf8(trace)));
}

void tst_Cli::check_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<int>("code");

    QTest::newRow("up to date") << true << Page_Literal << 0;
    QTest::newRow("other bytes") << true << QByteArray(Page_Literal).replace('x', 'y') << 1;
    QTest::newRow("one byte short") << true << Page_Literal.chopped(1) << 1;
    QTest::newRow("one byte more") << true << Page_Literal + '\n' << 1;
    QTest::newRow("empty") << true << QByteArray() << 1;
    QTest::newRow("missing") << false << QByteArray() << 1;
}

void tst_Cli::check()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, held);
    QFETCH(int, code);
    const QString target = path(u"out.h"_s);
    if (exists) {
        writeBytes(target, held);
        ageFile(target);
    }
    const File_Stamp before = stampOf(target);
    const QStringList folder = entriesOf(dir_->path());
    const Program_Run r =
        run({u"--convert"_s, path(u"page.html"_s), u"--check"_s, u"-o"_s, target});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QByteArray());
    const QByteArray said =
        code == 0 ? QByteArray()
                  : "verlinta: \"" + QFile::encodeName(target) + "\" is out of date\n";
    QCOMPARE(r.err, said);
    // Nothing is written either way.
    QCOMPARE(entriesOf(dir_->path()), folder);
    QCOMPARE(stampOf(target), before);
    if (exists)
        QCOMPARE(readBytes(target), held);
}

void tst_Cli::settingsReadNeverWritten_data()
{
    QTest::addColumn<QString>("where"); // which settings file the window would read
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("output");

    // The settings: "<<", ">>", "!!" and 1251; the page is 1251 bytes.
    const QByteArray fromSettings = "<<\xCF\xF0 \\\"a\\\">>!!\r\n";
    QTest::newRow("program folder") << u"program"_s << QStringList{u"--settings"_s} << fromSettings;
    // The program's folder can be written, so its own file is the settings
    // file, missing here: a per-user copy is not read.
    QTest::newRow("per-user copy beside a writable folder")
        << u"user"_s << QStringList{u"--settings"_s}
        << QByteArray("\"\xD0\x9F\xD1\x80 \\\"a\\\"\\n\\r\";\r\n");
    QTest::newRow("an option wins")
        << u"program"_s << QStringList{u"--settings"_s, u"--end"_s, u";"_s}
        << QByteArray("<<\xCF\xF0 \\\"a\\\">>;\r\n");
    QTest::newRow("an option wins, in either order")
        << u"program"_s << QStringList{u"--code-page"_s, u"65001"_s, u"--settings"_s}
        << QByteArray("<<Пр \\\"a\\\">>!!\r\n");
    QTest::newRow("not asked for")
        << u"program"_s << QStringList() << QByteArray("\"\xD0\x9F\xD1\x80 \\\"a\\\"\\n\\r\";\r\n");
}

void tst_Cli::settingsReadNeverWritten()
{
    QFETCH(QString, where);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, output);
    // A copy of the program in a folder of its own, which it could write.
    const QString programDir = path(u"prog"_s);
    QVERIFY(QDir().mkpath(programDir));
    const QString program = programDir + u"/verlinta"_s;
    QVERIFY(QFile::copy(Program, program));
    const QString config = path(u"config"_s);
    QVERIFY(QDir().mkpath(config + u"/Verlinta"_s));
    const QString ini = where == u"program"_s ? programDir + u"/Qel_html.ini"_s
                                              : config + u"/Verlinta/Qel_html.ini"_s;
    const QByteArray settings = "[Setup]\r\nopen_file=/x\r\nwin1=<<\r\nwin2=a\r\nwin4=>>\r\n"
                                "win5=!!\r\ncode_page=1251\r\n";
    writeBytes(ini, settings);
    ageFile(ini);
    const File_Stamp before = stampOf(ini);
    writeBytes(path(u"page.html"_s), "\xCF\xF0 \"a\"\n");

    QProcessEnvironment env = headless();
    env.insert(u"XDG_CONFIG_HOME"_s, config);
    env.insert(u"HOME"_s, path(u"home"_s));
    const Program_Run r =
        run(QStringList{u"--convert"_s, path(u"page.html"_s)} + options, {}, env, program);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, output);

    QCOMPARE(readBytes(ini), settings);
    QCOMPARE(stampOf(ini), before);
    QCOMPARE(entriesOf(programDir), where == u"program"_s
                                        ? QStringList({u"Qel_html.ini"_s, u"verlinta"_s})
                                        : QStringList({u"verlinta"_s}));
    QCOMPARE(entriesOf(config + u"/Verlinta"_s),
             where == u"user"_s ? QStringList({u"Qel_html.ini"_s}) : QStringList());
}

// Reads the watcher's standard error until it has said `lines` lines in all.
QStringList waitForLines(QProcess &process, QByteArray &said, qsizetype lines)
{
    QDeadlineTimer deadline(20000);
    while (said.count('\n') < lines && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    return QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts);
}

// The save was converted and written; a busy machine may let the watch see
// one save as several changes, and convert the same bytes again after it.
bool endsInWrite(const QStringList &lines, const QString &written, const QString &unchanged)
{
    qsizetype last = lines.size() - 1;
    while (last >= 0 && lines.at(last) == unchanged)
        --last;
    return last >= 0 && lines.at(last) == written;
}

void tst_Cli::watch()
{
    const QString source = path(u"page.html"_s);
    const QString target = path(u"out.h"_s);
    QProcess watcher;
    watcher.setProcessEnvironment(headless());
    watcher.start(Program, {u"--convert"_s, source, u"-o"_s, target, u"--watch"_s});
    QVERIFY(watcher.waitForStarted());
    QByteArray said;
    const QString written = u"verlinta: \"%1\" -> \"%2\": written"_s.arg(source, target);
    const QString unchanged = u"verlinta: \"%1\" -> \"%2\": unchanged"_s.arg(source, target);
    QStringList lines = waitForLines(watcher, said, 1);
    QCOMPARE(lines, QStringList{written});
    QCOMPARE(readBytes(target), Page_Literal);

    // A save in place, then saves that write a new file and rename it over
    // the page, twice (the watch follows the new file), then in place again.
    const auto saveByRename = [&](const QByteArray &bytes) {
        writeBytes(path(u".page.html.swp"_s), bytes);
        // rename(2) itself: QFile::rename will not replace an existing file.
        QVERIFY(::rename(QFile::encodeName(path(u".page.html.swp"_s)).constData(),
                         QFile::encodeName(source).constData())
                == 0);
    };
    struct Save
    {
        QByteArray bytes;
        bool rename;
    };
    const Save saves[] = {
        {"plain\n", false}, {"renamed\n", true}, {"again\n", true}, {"in place\n", false}};
    qsizetype expected = 1;
    for (const Save &save : saves) {
        if (save.rename)
            saveByRename(save.bytes);
        else
            writeBytes(source, save.bytes);
        // An in-place save is a truncation, then a write: a busy machine may
        // let the watch see the empty page first and convert twice. What
        // counts is that each save ends in a conversion of what was saved.
        const QByteArray literal = "\"" + save.bytes.chopped(1) + "\\n\\r\";\r\n";
        lines = waitForLines(watcher, said, ++expected);
        for (QDeadlineTimer deadline(20000);
             readBytes(target) != literal && !deadline.hasExpired();)
            lines = waitForLines(watcher, said, ++expected);
        expected = lines.size();
        QVERIFY2(endsInWrite(lines, written, unchanged), qPrintable(lines.join(u'\n')));
        QCOMPARE(readBytes(target), literal);
    }

    // Another file of the folder, the target itself included, changes: no
    // conversion. Then a page that cannot be read is said so, and the watch goes on.
    writeBytes(path(u"other.txt"_s), "x");
    QTest::qWait(400);
    // Write-only: its owner can still save it, but the watch cannot read it
    // (unless it runs as root, who reads it anyway).
    QFile(source).setPermissions(QFileDevice::WriteOwner);
    writeBytes(source, "lost\n");
    const bool unreadable = !QFile(source).open(QIODevice::ReadOnly);
    if (unreadable) {
        lines = waitForLines(watcher, said, ++expected);
        QCOMPARE(lines.size(), expected);
        QVERIFY2(lines.constLast().startsWith(u"verlinta: Cannot open file \""_s + source),
                 qPrintable(lines.constLast()));
    }
    QFile(source).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeBytes(source, "back\n");
    // The change of mode may have started a conversion of its own first.
    const QByteArray back = "\"back\\n\\r\";\r\n";
    lines = waitForLines(watcher, said, ++expected);
    for (QDeadlineTimer deadline(20000); readBytes(target) != back && !deadline.hasExpired();)
        lines = waitForLines(watcher, said, ++expected);
    QVERIFY2(endsInWrite(lines, written, unchanged), qPrintable(lines.join(u'\n')));
    QCOMPARE(readBytes(target), back);

    // Interrupted, it ends well, and leaves no file of its own behind.
    ::kill(pid_t(watcher.processId()), SIGTERM);
    QVERIFY(watcher.waitForFinished(10000));
    QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.exitCode(), 0);
    QCOMPARE(entriesOf(dir_->path()), QStringList({u"other.txt"_s, u"out.h"_s, u"page.html"_s}));
}

// A source that is a link to a page kept elsewhere: the page's own folder is
// where its editor saves, and where a page deleted and made anew appears.
void tst_Cli::watchLinkedSource()
{
    QVERIFY(QDir(dir_->path()).mkpath(u"real"_s));
    QVERIFY(QDir(dir_->path()).mkpath(u"link"_s));
    const QString page = path(u"real/page.html"_s);
    const QString source = path(u"link/page.html"_s);
    const QString target = path(u"out.h"_s);
    writeBytes(page, "one\n");
    QVERIFY(QFile::link(u"../real/page.html"_s, source));
    QProcess watcher;
    watcher.setProcessEnvironment(headless());
    watcher.start(Program, {u"--convert"_s, source, u"-o"_s, target, u"--watch"_s});
    QVERIFY(watcher.waitForStarted());
    QByteArray said;
    qsizetype expected = 1;
    waitForLines(watcher, said, expected);
    QCOMPARE(readBytes(target), QByteArray("\"one\\n\\r\";\r\n"));

    const auto waitFor = [&](const QByteArray &text) {
        const QByteArray literal = "\"" + text + "\\n\\r\";\r\n";
        for (QDeadlineTimer deadline(20000);
             readBytes(target) != literal && !deadline.hasExpired();)
            expected = waitForLines(watcher, said, expected + 1).size();
        QCOMPARE(readBytes(target), literal);
    };
    writeBytes(path(u"real/.page.swp"_s), "two\n");
    QVERIFY(::rename(QFile::encodeName(path(u"real/.page.swp"_s)).constData(),
                     QFile::encodeName(page).constData())
            == 0);
    waitFor("two");
    // Deleted, and made again only after the watch has seen it gone.
    QVERIFY(QFile::remove(page));
    expected = waitForLines(watcher, said, expected + 1).size();
    QVERIFY2(QString::fromUtf8(said).contains(u"Cannot open file"_s), said.constData());
    writeBytes(page, "three\n");
    waitFor("three");

    ::kill(pid_t(watcher.processId()), SIGTERM);
    QVERIFY(watcher.waitForFinished(10000));
    QCOMPARE(watcher.exitCode(), 0);
}

namespace {

// A name with a byte that is not UTF-8, and its neighbour: the same name with
// U+FFFD there, which the program once took it for.
QByteArray withByte(const char *stem, const char *suffix)
{
    return stem + QByteArray("\xFE") + suffix;
}

QByteArray withReplacement(const char *stem, const char *suffix)
{
    return stem + QByteArray("\xEF\xBF\xBD") + suffix;
}

QByteArray literalOf(const QByteArray &line)
{
    return "\"" + line + "\\n\\r\";\r\n";
}

} // namespace

void tst_Cli::namesNotUtf8_data()
{
    // Each row's folder holds page\xFE.html ("one") beside page<U+FFFD>.html
    // ("two"), and out<U+FFFD>.h ("keep"); out\xFE.h holds `before`, or is
    // missing. %dir in an argument or a message is the folder.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("before"); // null: missing
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");   // its start
    QTest::addColumn<QByteArray>("after"); // out\xFE.h; null: missing

    const QByteArray source = "%dir/" + withByte("page", ".html");
    const QByteArray target = "%dir/" + withByte("out", ".h");
    const QByteArray none;
    QTest::newRow("source") << QByteArrayList{"--convert", source} << none << 0 << literalOf("one")
                            << none << none;
    QTest::newRow("target") << QByteArrayList{"--convert", source, "-o", target} << none << 0
                            << none << none << literalOf("one");
    QTest::newRow("target replaced") << QByteArrayList{"--convert", source, "-o", target}
                                     << QByteArray("old") << 0 << none << none << literalOf("one");
    QTest::newRow("--check, up to date")
        << QByteArrayList{"--convert", source, "-o", target, "--check"} << literalOf("one") << 0
        << none << none << literalOf("one");
    QTest::newRow("--check, out of date")
        << QByteArrayList{"--convert", source, "-o", target, "--check"} << QByteArray("old") << 1
        << none << QByteArray("verlinta: \"%dir/out\\xFE.h\" is out of date\n")
        << QByteArray("old");
    QTest::newRow("a missing source is not its neighbour")
        << QByteArrayList{"--convert", target} << none << 1 << none
        << QByteArray("verlinta: Cannot open file \"%dir/out\\xFE.h\". No such file or directory\n")
        << none;
    QTest::newRow("the target is the source by its bytes")
        << QByteArrayList{"--convert", source, "-o", source} << none << 2 << none
        << QByteArray("verlinta: TARGET is SOURCE: \"%dir/page\\xFE.html\"\n") << none;
    QTest::newRow("a text that is not UTF-8")
        << QByteArrayList{"--convert", source, "--line-start", "\xFE"} << none << 2 << none
        << QByteArray("verlinta: not UTF-8 text for --line-start: '\\xFE'\n") << none;
}

// A name is its bytes: never read or written as another file's name.
void tst_Cli::namesNotUtf8()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, before);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, after);
    const QByteArray folder = QFile::encodeName(dir_->path()) + '/';
    writeNamed(folder + withByte("page", ".html"), "one\n");
    writeNamed(folder + withReplacement("page", ".html"), "two\n");
    writeNamed(folder + withReplacement("out", ".h"), "keep");
    if (!before.isNull())
        writeNamed(folder + withByte("out", ".h"), before);
    for (QByteArray &argument : arguments)
        argument.replace("%dir/", folder);
    err.replace("%dir/", folder);

    QProcess process;
    process.setProcessEnvironment(headless());
    startWithBytes(process, QByteArrayList{QFile::encodeName(Program)} + arguments);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray said = process.readAllStandardError();
    QVERIFY2(said.startsWith(err), said.constData());
    QCOMPARE(process.exitCode(), code);
    QCOMPARE(process.readAllStandardOutput(), out);
    const QByteArray made = readNamed(folder + withByte("out", ".h"));
    QCOMPARE(made.isNull(), after.isNull());
    QCOMPARE(made, after);
    QCOMPARE(readNamed(folder + withReplacement("page", ".html")), QByteArray("two\n"));
    QCOMPARE(readNamed(folder + withReplacement("out", ".h")), QByteArray("keep"));
}

// The watch of a page whose name is not UTF-8 sees its saves, in place and by
// rename, and says which page it converted.
void tst_Cli::watchNameNotUtf8()
{
    const QByteArray folder = QFile::encodeName(dir_->path()) + '/';
    const QByteArray page = folder + withByte("page", ".html");
    const QByteArray target = folder + withByte("out", ".h");
    writeNamed(page, "one\n");
    writeNamed(folder + withReplacement("page", ".html"), "two\n");
    QProcess watcher;
    watcher.setProcessEnvironment(headless());
    startWithBytes(watcher,
                   {QFile::encodeName(Program), "--convert", page, "-o", target, "--watch"});
    QVERIFY(watcher.waitForStarted());
    QByteArray said;
    qsizetype expected = 1;
    waitForLines(watcher, said, expected);
    QCOMPARE(said, "verlinta: \"" + folder + "page\\xFE.html\" -> \"" + folder
                       + "out\\xFE.h\": written\n");
    QCOMPARE(readNamed(target), literalOf("one"));

    const auto waitFor = [&](const QByteArray &text) {
        for (QDeadlineTimer deadline(20000);
             readNamed(target) != literalOf(text) && !deadline.hasExpired();)
            expected = waitForLines(watcher, said, expected + 1).size();
        QCOMPARE(readNamed(target), literalOf(text));
    };
    writeNamed(page, "three\n");
    waitFor("three");
    const QByteArray saved = folder + ".swp";
    writeNamed(saved, "four\n");
    QVERIFY(::rename(saved.constData(), page.constData()) == 0);
    waitFor("four");

    ::kill(pid_t(watcher.processId()), SIGTERM);
    QVERIFY(watcher.waitForFinished(10000));
    QCOMPARE(watcher.exitCode(), 0);
    QCOMPARE(readNamed(folder + withReplacement("page", ".html")), QByteArray("two\n"));
}

// A copy of the program in a folder whose name is not UTF-8 takes its
// settings from that folder, not from the one named with U+FFFD beside it.
void tst_Cli::programFolderNotUtf8()
{
    const QByteArray folder = QFile::encodeName(dir_->path()) + '/';
    const QByteArray program = folder + withByte("prog", "/verlinta");
    for (const QByteArray &made : {withByte("prog", ""), withReplacement("prog", "")})
        QCOMPARE(::mkdir(QByteArray(folder + made).constData(), 0700), 0);
    writeNamed(program, readBytes(Program));
    QCOMPARE(::chmod(program.constData(), 0700), 0);
    writeNamed(folder + withByte("prog", "/Qel_html.ini"), "[Setup]\nwin1=<\nwin4=>\nwin5=\n");
    writeNamed(folder + withReplacement("prog", "/Qel_html.ini"), "[Setup]\nwin1=!\n");

    QProcess process;
    process.setProcessEnvironment(headless());
    startWithBytes(process,
                   {program, "--convert", QFile::encodeName(path(u"page.html"_s)), "--settings"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("<<p class=\\\"x\\\">>\r\n<</p>>\r\n"));

    // Without its window beside it, it says where it looked, byte for byte.
    startWithBytes(process, {program});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray said = process.readAllStandardError();
    const QByteArray looked = "verlinta: Cannot load the window: no " + folder + "prog\\xFE/";
    QVERIFY2(said.startsWith(looked), said.constData());
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
