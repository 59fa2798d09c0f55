// The command line writes what the window writes: the same page and texts
// through the real window («Преобразовать», then «Записать») and through the
// real program's --convert, compared byte for byte.
#include "Dial.h"
#include "Profile.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");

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
template <std::size_t N> QByteArray bytesOf(const char (&text)[N])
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
    QTest::newRow("the design's example")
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
               "[Setup]\r\nwin1=" + Encode_Profile_Value(lineStart).toUtf8() +
                   "\r\nwin4=" + Encode_Profile_Value(lineEnd).toUtf8() +
                   "\r\nwin5=" + Encode_Profile_Value(end).toUtf8() +
                   "\r\ncode_page=" + QByteArray::number(codePage) + "\r\n");

    const QString fromWindow = dir.filePath(u"window.h"_s);
    {
        TForm1 form(programDir);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit1"_s)->text(), lineStart);
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit4"_s)->text(), lineEnd);
        QCOMPARE(findControl<QLineEdit>(&form, u"Edit5"_s)->text(), end);
        findControl<QLineEdit>(&form, u"Ed_newbaza"_s)->setText(source);
        form.Load_Source();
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

QTEST_MAIN(tst_Cli_Window)
#include "tst_cli_window.moc"
