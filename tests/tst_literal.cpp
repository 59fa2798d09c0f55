// The literal the one-step conversion writes, taken at its word: compiled by
// the system's C and C++ compilers in strict ISO modes (trigraphs on), run,
// and its bytes compared with the page's lines. And the window's
// «Преобразовать» then «Записать» writes that same literal.
#include "Dial.h"
#include "Line_Operations.h"
#include "Literal_Pages.h"
#include "Memo.h"
#include "Plain_Decode.h"
#include "Test_Support.h"
#include "Work_Text.h"
#include "conv_html.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

using workspace::Code_Page;
using workspace::Convert_All;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Default_Terminator;
using workspace::Work_Text;

using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

namespace {

// What a program that prints the literal must print: each line of the page,
// as UTF-8, followed by what the line-end text `\n\r` means.
QByteArray pageOutput(const QString &page)
{
    QByteArray out;
    Work_Text work(page);
    for (qsizetype i = 0, n = work.Line_Count(); i < n; ++i)
        out += work.Get_Line(i).toUtf8() + "\n\r";
    return out;
}

// The literal the program writes for a page: converted with the usual texts,
// saved as the target file is.
QByteArray literalOf(const QString &page, const QString &path)
{
    Work_Text work(page);
    Convert_All(work, Default_Line_Start, Default_Line_End, Default_Terminator);
    work.Save_Text(path);
    return readBytes(path);
}

struct Compiler
{
    const char *name;
    const char *source;
    QStringList flags;
};

const Compiler Compilers[] = {
    {"gcc", "page.c", {u"-std=c11"_s, u"-Wall"_s, u"-Wextra"_s, u"-Werror"_s}},
    {"g++", "page.cpp", {u"-std=c++11"_s, u"-Wall"_s, u"-Wextra"_s, u"-Werror"_s}},
};

// Builds, in `folder`, a program that prints the literal of page.inc with
// each compiler; returns the programs, or fails the test.
QStringList buildPrinters(const QString &folder)
{
    const QByteArray source = "#include <stdio.h>\n"
                              "static const char page[] =\n"
                              "#include \"page.inc\"\n"
                              "int main(void)\n"
                              "{\n"
                              "    fwrite(page, 1, sizeof page - 1, stdout);\n"
                              "    return 0;\n"
                              "}\n";
    QStringList programs;
    for (const Compiler &compiler : Compilers) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(compiler.name));
        if (path.isEmpty()) {
            qWarning("%s is not installed", compiler.name);
            return {};
        }
        const QString src = folder + u'/' + QString::fromLatin1(compiler.source);
        const QString program = src + u".out"_s;
        QFile file(src);
        if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size())
            return {};
        file.close();
        QProcess cc;
        cc.setProcessChannelMode(QProcess::MergedChannels);
        cc.start(path, compiler.flags + QStringList{src, u"-o"_s, program});
        if (!cc.waitForFinished(120000) || cc.exitStatus() != QProcess::NormalExit
            || cc.exitCode() != 0) {
            qWarning("%s: %s", compiler.name, cc.readAll().left(2000).constData());
            return {};
        }
        programs << program;
    }
    return programs;
}

QByteArray runPrinter(const QString &program)
{
    QProcess run;
    run.start(program, {});
    if (!run.waitForFinished(60000) || run.exitCode() != 0)
        return "<" + program.toUtf8() + " failed>";
    return run.readAllStandardOutput();
}

} // namespace

class tst_Literal : public QObject
{
    Q_OBJECT

private slots:
    void compilesBackToPage_data();
    void compilesBackToPage();
    void windowWritesSameLiteral_data();
    void windowWritesSameLiteral();
    void singleBytePageCompilesBack_data();
    void singleBytePageCompilesBack();
};

void tst_Literal::compilesBackToPage_data()
{
    QTest::addColumn<QString>("page");
    for (const auto &piece : literal_pages::pieces())
        QTest::newRow(piece.first) << piece.second;
    QTest::newRow("all together") << literal_pages::allTogether();
    QTest::newRow("generated megabyte") << literal_pages::generated();
    // A real minified script: Debian's jQuery, as the body of a page.
    QFile jquery(u"/usr/share/javascript/jquery/jquery.min.js"_s);
    if (jquery.open(QIODevice::ReadOnly)) {
        Work_Text script;
        script.Load_Text(jquery.fileName());
        QTest::newRow("jQuery, minified") << u"<!DOCTYPE html>\r\n<html><head><script>"_s
                                                 + script.text()
                                                 + u"</script></head><body></body></html>"_s;
    }
}

void tst_Literal::compilesBackToPage()
{
    QFETCH(QString, page);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!literalOf(page, dir.filePath(u"page.inc"_s)).isEmpty());
    const QStringList programs = buildPrinters(dir.path());
    QCOMPARE(programs.size(), qsizetype(std::size(Compilers)));
    const QByteArray expected = pageOutput(page);
    for (const QString &program : programs)
        QCOMPARE(runPrinter(program), expected);
}

void tst_Literal::windowWritesSameLiteral_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("all together") << literal_pages::allTogether();
    QTest::newRow("generated megabyte") << literal_pages::generated();
}

void tst_Literal::windowWritesSameLiteral()
{
    QFETCH(QString, page);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"page.html"_s);
    writeBytes(source, page.toUtf8());
    // What the core makes of the page as loaded from its file.
    Work_Text loaded;
    loaded.Load_Text(source);
    const QByteArray expected = literalOf(loaded.text(), dir.filePath(u"expected.inc"_s));

    auto form = std::make_unique<TForm1>(dir.path() + u'/');
    form->findChild<QLineEdit *>(u"Ed_newbaza"_s)->setText(source);
    form->loadSource();
    const QString target = dir.filePath(u"page.inc"_s);
    form->findChild<QLineEdit *>(u"Edit_inv"_s)->setText(target);
    // Both commands ask first: answer «Продолжить» from inside the modal loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [] {
        if (auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget()))
            QTest::mouseClick(dial->findChild<QPushButton *>(u"But1"_s), Qt::LeftButton);
    });
    answer.start(5);
    QTest::mouseClick(form->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
    QTest::mouseClick(form->findChild<QPushButton *>(u"Button7"_s), Qt::LeftButton);
    QCOMPARE(readBytes(target), expected);
}

void tst_Literal::singleBytePageCompilesBack_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("held"); // the lines as the page holds them
    QTest::newRow("a `?` before what the page lacks")
        << u"?中/\";int injected = 42;//"_s << QByteArray("?\?/\";int injected = 42;//\n\r");
    QTest::newRow("a surrogate pair is one `?`")
        << u"?\U0001F600=\r\n\U0001F600\U0001F600("_s << QByteArray("?\?=\n\r?\?(\n\r");
    QTest::newRow("among Cyrillic")
        << u"Ёлка ☃?) €"_s << QByteArray("\xA8\xEB\xEA\xE0 ?\?) \x88\n\r");
    QTest::newRow("three in a row") << u"中文字=\r\n?中?-"_s << QByteArray("?\?\?=\n\r?\?\?-\n\r");
    QTest::newRow("at a line's end and the next one's start")
        << u"a中\r\n?/"_s << QByteArray("a?\n\r?/\n\r");
}

// With a single-byte code page, what the page lacks is written as `?`; the
// literal is escaped as the file holds it, by the window and the command
// line alike, so no trigraph forms and no text of the page becomes code.
void tst_Literal::singleBytePageCompilesBack()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, held);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"page.html"_s);
    writeBytes(source, "\xEF\xBB\xBF" + page.toUtf8());

    QProcess cli;
    cli.start(QStringLiteral(VERLINTA_BINARY_DIR "/verlinta"),
              {u"--convert"_s, source, u"--code-page"_s, u"1251"_s, u"-o"_s,
               dir.filePath(u"page.inc"_s)});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    QCOMPARE(cli.exitCode(), 0);

    const QStringList programs = buildPrinters(dir.path());
    QCOMPARE(programs.size(), qsizetype(std::size(Compilers)));
    for (const QString &program : programs) {
        QCOMPARE(runPrinter(program), held);
        QProcess nm;
        nm.start(u"nm"_s, {program});
        QVERIFY(nm.waitForFinished(60000));
        QCOMPARE(nm.exitCode(), 0);
        QVERIFY(!nm.readAllStandardOutput().contains("injected"));
    }

    // The window takes its code page from the settings file beside it, and
    // writes the same bytes.
    const QString programDir = dir.filePath(u"prog/"_s);
    QVERIFY(QDir().mkpath(programDir));
    writeBytes(programDir + u"Qel_html.ini"_s, "[Setup]\r\ncode_page=1251\r\n");
    const QString fromWindow = dir.filePath(u"window.inc"_s);
    {
        TForm1 form(programDir);
        findControl<QLineEdit>(&form, u"Ed_newbaza"_s)->setText(source);
        form.loadSource();
        findControl<QLineEdit>(&form, u"Edit_inv"_s)->setText(fromWindow);
        QTimer answer;
        connect(&answer, &QTimer::timeout, [] {
            if (auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget()))
                QTest::mouseClick(dial->findChild<QPushButton *>(u"But1"_s), Qt::LeftButton);
        });
        answer.start(5);
        QTest::mouseClick(findControl<QPushButton>(&form, u"Button1"_s), Qt::LeftButton);
        // The text area shows the `?` that will be written.
        const QString shown = findControl<TMemo>(&form, u"Mem_log"_s)->wholeText();
        QTest::mouseClick(findControl<QPushButton>(&form, u"Button7"_s), Qt::LeftButton);
        QCOMPARE(plainDecode(readBytes(fromWindow), Code_Page::fromNumber(1251)), shown);
    }

    QCOMPARE(readBytes(fromWindow), readBytes(dir.filePath(u"page.inc"_s)));
}

QTEST_MAIN(tst_Literal)
#include "tst_literal.moc"
