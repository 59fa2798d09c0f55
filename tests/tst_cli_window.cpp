// The command line writes what the window writes: the same page and texts
// through the real window («Преобразовать», then «Записать») and through the
// real program's --convert, compared byte for byte. And the window takes a
// file: a copy of this program re-run with "--as-verlinta FILE ..." starts
// the program's own start-up code, and a probe reports what the window shows;
// without a display, the window says so in one line.
#include "Dial.h"
#include "Indicators.h"
#include "Memo.h"
#include "Profile.h"
#include "Start_Up.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

using settings::encodeProfileValue;

using ui::indicatorColour;
using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

using app::runVerlinta;

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");
const char Probe_Argument[] = "--as-verlinta";

// --- the probed copy's side ---------------------------------------------------

void say(const QString &line)
{
    std::fputs(qUtf8Printable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// A path as the line shows it: a lone surrogate (a byte of a name that is not
// UTF-8) as \uDCFE, which UTF-8 could not carry.
QString pathShown(const QString &path)
{
    QString shown;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        const bool paired =
            c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate();
        if (paired)
            shown += path.mid(i++, 2);
        else if (c.isSurrogate())
            shown += u"\\u"_s + QString::number(c.unicode(), 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

// An error box is reported and answered; then the main window's source
// field, text and source indicator are reported, and the window closed.
void probeTick()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
            say(u"message: "_s + box->text());
            box->button(QMessageBox::Ok)->click();
            return;
        }
    }
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *form = qobject_cast<TForm1 *>(w);
        if (!form || !form->isVisible())
            continue;
        // A file given at start is loaded once the window is on the screen:
        // a tick after it is, the load has run.
        static bool onScreen = false;
        if (!std::exchange(onScreen, form->windowHandle() && form->windowHandle()->isExposed()))
            return;
        say(u"source: "_s + pathShown(findControl<QLineEdit>(form, u"Ed_newbaza"_s)->text()));
        say(u"text: "_s
            + QString::fromLatin1(
                findControl<TMemo>(form, u"Mem_log"_s)->wholeText().toUtf8().toPercentEncoding()));
        const bool lime =
            indicatorColour(findControl(form, u"Ind_0"_s)).rgb() == ui::indicator::Lime;
        say(u"Ind_0: "_s + (lime ? u"lime"_s : u"not lime"_s));
        form->close();
        return;
    }
}

void installProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &probeTick);
    timer->start(50);
    QTimer::singleShot(30000, [] {
        say(u"timeout"_s);
        std::_Exit(3);
    });
}

// --- the test's side ----------------------------------------------------------

// Clicks Продолжить in the confirmation dialog when it comes up.
class Dial_Continuer : public QObject
{
public:
    Dial_Continuer()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget());
            if (!dial || !dial->isVisible())
                return;
            ++answered_;
            QTest::mouseClick(dial->findChild<QPushButton *>(u"But1"_s), Qt::LeftButton);
        });
        timer_.start(5);
    }
    [[nodiscard]] int answered() const { return answered_; }

private:
    QTimer timer_;
    int answered_ = 0;
};

// All of a literal's bytes, NUL included.
template <std::size_t N>
QByteArray bytesOf(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N) - 1);
}

QByteArray runProgram(const QString &program, const QStringList &arguments, int *code)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"no-such-platform"_s);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(60000);
    *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

} // namespace

class tst_Cli_Window : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void windowTakesAFile_data();
    void windowTakesAFile();
    void windowUsageErrors_data();
    void windowUsageErrors();
    void windowWithoutDisplay_data();
    void windowWithoutDisplay();
};

void tst_Cli_Window::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("lineStart");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("codePage");

    const QString start = u"\""_s;
    const QString lineEnd = u"\\n\\r\""_s;
    const QString end = u";"_s;
    QTest::newRow("a paragraph with a quoted attribute")
        << QByteArray("<p class=\"x\">\r\n</p>\r\n") << start << lineEnd << end << 65001;
    QTest::newRow("script, escapes, breaks of every kind, no final break")
        << bytesOf("<script>\n  var r = /\\d+\\.\\d*/; s = 'a\\nb' ?\? \"say \\\"hi\\\"\";\r"
                   "  x ?\?= \"C:\\\\temp\\\\\"; ?\?\?\r\n\tcontent:\"\\201C\"\x01\x7F\x00z\n"
                   "</script>\n\n?\n?")
        << start << lineEnd << end << 65001;
    QTest::newRow("Cyrillic, marked UTF-8")
        << QByteArray("\xEF\xBB\xBF<h1>Привет, мир</h1>\n<p>Ёлка \xF0\x9F\x8E\x84</p>\n") << start
        << lineEnd << end << 65001;
    QTest::newRow("UTF-16 with a lone surrogate beside ?") << bytesOf("\xFF\xFE"
                                                                      "a\0?\0\x00\xD8?\0\n\0")
                                                           << start << lineEnd << end << 65001;
    QTest::newRow("code page 1251, what it lacks is ?")
        << QByteArray("\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC \xE2\x98\x83\n") << start
        << lineEnd << end << 1251;
    QTest::newRow("code page 1251 bytes in, kept")
        << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \x98 \"\n") << start << lineEnd << end << 1251;
    QTest::newRow("other texts") << QByteArray("one\r\n\"two\"\r\n") << u"  \""_s << u"\\n\""_s
                                 << u",;"_s << 65001;
    QTest::newRow("empty texts") << QByteArray("a\"b\nc\n") << QString() << QString() << QString()
                                 << 65001;
}

void tst_Cli_Window::sameBytesAsTheWindow()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, lineStart);
    QFETCH(QString, lineEnd);
    QFETCH(QString, end);
    QFETCH(int, codePage);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("HOME", QFile::encodeName(dir.filePath(u"home"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    const QString programDir = dir.filePath(u"prog/"_s);
    QVERIFY(QDir().mkpath(programDir));
    const QString source = dir.filePath(u"page.html"_s);
    writeBytes(source, page);
    // The window reads its texts and code page from its settings file.
    writeBytes(programDir + u"Qel_html.ini"_s,
               "[Setup]\r\nwin1=" + encodeProfileValue(lineStart).toUtf8()
                   + "\r\nwin4=" + encodeProfileValue(lineEnd).toUtf8()
                   + "\r\nwin5=" + encodeProfileValue(end).toUtf8()
                   + "\r\ncode_page=" + QByteArray::number(codePage) + "\r\n");

    const QString fromWindow = dir.filePath(u"window.h"_s);
    {
        TForm1 form(programDir);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit1"_s)->text(), lineStart);
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit4"_s)->text(), lineEnd);
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit5"_s)->text(), end);
        findControl<QLineEdit>(&form, u"Ed_newbaza"_s)->setText(source);
        form.loadSource();
        findControl<QLineEdit>(&form, u"Edit_inv"_s)->setText(fromWindow);
        const Dial_Continuer continuer;
        QTest::mouseClick(findControl<QPushButton>(&form, u"Button1"_s), Qt::LeftButton);
        QTest::mouseClick(findControl<QPushButton>(&form, u"Button7"_s), Qt::LeftButton);
        QCOMPARE(continuer.answered(), 2);
    }
    const QByteArray expected = readBytes(fromWindow);
    QVERIFY(!expected.isEmpty());

    // The texts named on the command line, to a file and to standard output.
    int code = -1;
    const QString target = dir.filePath(u"cli.h"_s);
    const QStringList named{u"--convert"_s,    source,
                            u"--line-start"_s, lineStart,
                            u"--line-end"_s,   lineEnd,
                            u"--end"_s,        end,
                            u"--code-page"_s,  QString::number(codePage)};
    runProgram(Program, named + QStringList{u"-o"_s, target}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(readBytes(target), expected);
    QCOMPARE(runProgram(Program, named, &code), expected);
    QCOMPARE(code, 0);

    // The same texts taken from the window's settings file by a copy of the
    // program in the window's folder.
    const QString copy = programDir + u"verlinta"_s;
    QVERIFY(QFile::copy(Program, copy));
    QCOMPARE(runProgram(copy, {u"--convert"_s, source, u"--settings"_s}, &code), expected);
    QCOMPARE(code, 0);
}

void tst_Cli_Window::windowTakesAFile_data()
{
    // The folder holds page.html and -page.html, page\xFE.html with the same
    // page, and beside it page<U+FFFD>.html and gone<U+FFFD>.html with another.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QString>("field"); // the source field's file in the folder
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("message");

    const QString fe = QString(QChar(0xDCFE)); // what the window holds for byte FE
    QTest::newRow("a path from the working folder")
        << QByteArrayList{"page.html"} << u"page.html"_s << true << QString();
    QTest::newRow("after --, a name like an option")
        << QByteArrayList{"--", "-page.html"} << u"-page.html"_s << true << QString();
    QTest::newRow("Qt's own options taken out")
        << QByteArrayList{"-platform", "offscreen", "page.html"} << u"page.html"_s << true
        << QString();
    QTest::newRow("no such file") << QByteArrayList{"none.html"} << u"none.html"_s << false
                                  << u"Cannot open file \"%1/none.html\". "_s;
    QTest::newRow("a name that is not UTF-8")
        << QByteArrayList{"page\xFE.html"} << u"page"_s + fe + u".html"_s << true << QString();
    QTest::newRow("a name that is not UTF-8, missing beside its neighbour")
        << QByteArrayList{"gone\xFE.html"} << u"gone"_s + fe + u".html"_s << false
        << u"Cannot open file \"%1/gone\\xFE.html\". "_s;
}

void tst_Cli_Window::windowTakesAFile()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, field);
    QFETCH(bool, loaded);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray page = "<p>\nПривет\n";
    writeBytes(dir.filePath(u"page.html"_s), page);
    writeBytes(dir.filePath(u"-page.html"_s), page);
    writeNamed(folder + "page\xFE.html", page);
    writeNamed(folder + "page\xEF\xBF\xBD.html", "other\n");
    writeNamed(folder + "gone\xEF\xBF\xBD.html", "other\n");
    // A copy in a folder of its own keeps the settings it writes at the close
    // out of the build folder.
    QVERIFY(QDir().mkpath(dir.filePath(u"prog"_s)));
    const QString copy = dir.filePath(u"prog/tst_cli_window"_s);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QDir().mkpath(dir.filePath(u"runtime"_s)));
    QVERIFY(QFile::setPermissions(dir.filePath(u"runtime"_s),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess probed;
    probed.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"runtime"_s));
    env.insert(u"HOME"_s, dir.filePath(u"home"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"home/.config"_s));
    probed.setProcessEnvironment(env);
    probed.setWorkingDirectory(dir.path());
    startWithBytes(probed, QByteArrayList{QFile::encodeName(copy), Probe_Argument} + arguments);
    QVERIFY(probed.waitForFinished(60000));
    QCOMPARE(probed.exitStatus(), QProcess::NormalExit);
    const QByteArray err = probed.readAllStandardError();
    QVERIFY2(probed.exitCode() == 0, err.constData());

    const QString source = dir.path() + u'/' + field;
    QStringList said =
        QString::fromUtf8(probed.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The reason is the system's, in whatever language Qt gives it.
    if (!message.isEmpty()) {
        QVERIFY(!said.isEmpty());
        QVERIFY2(said.takeFirst().startsWith(u"message: "_s + message.arg(dir.path())),
                 qPrintable(said.join(u'\n')));
    }
    QStringList shown;
    shown << u"source: "_s + pathShown(source)
          << u"text: "_s
                 + QString::fromLatin1(
                     (loaded ? QByteArray("<p>\r\nПривет\r\n") : QByteArray()).toPercentEncoding())
          << (loaded ? u"Ind_0: lime"_s : u"Ind_0: not lime"_s);
    QCOMPARE(said, shown);
    // Closed, the window keeps the source's full path for the next start; the
    // settings file is text, and cannot keep a name that is not UTF-8 as the
    // name it is: it keeps none rather than its neighbour's.
    const QByteArray settings = readBytes(dir.filePath(u"prog/Qel_html.ini"_s));
    const QByteArray kept =
        field.contains(QChar(0xDCFE)) ? QByteArray() : QFile::encodeName(source);
    QVERIFY2(settings.split('\n').contains("open_file=" + kept), settings.constData());
    removeTree(QFile::encodeName(dir.path()));
}

void tst_Cli_Window::windowUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("two files") << QStringList{u"a.html"_s, u"b.html"_s}
                               << QByteArray("verlinta: more than one FILE: 'a.html' and 'b.html'");
    QTest::newRow("an option of neither mode")
        << QStringList{u"--verbose"_s} << QByteArray("verlinta: unknown option '--verbose'");
    QTest::newRow("standard input")
        << QStringList{u"-"_s}
        << QByteArray("verlinta: the window cannot read standard input: use --convert -");
}

void tst_Cli_Window::windowUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, dir.path());
    program.setProcessEnvironment(env);
    program.start(Program, arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 2);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.startsWith(QByteArray(said + "\nUsage: verlinta --convert SOURCE")),
             err.constData());
}

void tst_Cli_Window::windowWithoutDisplay_data()
{
    QTest::addColumn<QString>("display");  // empty: not set
    QTest::addColumn<QString>("platform"); // empty: not set, Qt's default
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("no display") << QString() << QString()
                                << QByteArray(
                                       "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    QTest::newRow("a display that cannot be opened")
        << u":99999"_s << QString()
        << QByteArray("no display (could not connect to display :99999)");
    QTest::newRow("a platform that does not exist")
        << u":99999"_s << u"no-such-platform"_s
        << QByteArray("Could not find the Qt platform plugin \"no-such-platform\" in \"\"");
}

// The window without a display: one line that says why, exit 1, no abort.
void tst_Cli_Window::windowWithoutDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    if (!display.isEmpty())
        env.insert(u"DISPLAY"_s, display);
    if (!platform.isEmpty())
        env.insert(u"QT_QPA_PLATFORM"_s, platform);
    env.insert(u"XDG_RUNTIME_DIR"_s, dir.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(Program, {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.readAllStandardError(),
             "verlinta: cannot open the window: " + reason
                 + "; the command line works without a display: verlinta --convert SOURCE\n");
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], Probe_Argument) == 0) {
        qAddPreRoutine(installProbe);
        // The program as started with the arguments that follow.
        return runVerlinta(argc - 1, argv + 1);
    }
    QApplication app(argc, argv);
    tst_Cli_Window test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cli_window.moc"
