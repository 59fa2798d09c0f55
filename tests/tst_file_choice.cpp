// The path decisions of the open-file dialog, on real files and folders, and
// the Russian texts of its columns.
#include "Dialog_Texts.h"
#include "File_Choice.h"
#include "Test_Support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

using ui::directoryPart;
using ui::fileNamePart;
using ui::Open_File_Start;
using ui::planOpenFile;
using ui::russianDate;
using ui::russianType;

// Checks how a path is split, where the open-file dialog starts for it, and how sizes, types and
// dates read in Russian. Each _data method fills a table, and Qt Test runs the method of the same
// name once per row, fetching the columns by name. The planning test builds a real folder tree for
// every row, since the answer depends on what exists on disk. The class has no fields, so the
// methods share nothing and may run in any order.
class tst_File_Choice : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void plan_data();
    void plan();
    void russianSize_data();
    void russianSize();
    void russianTypeAndDate();
};

void tst_File_Choice::parts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::newRow("file in folder") << u"/home/u/page.html"_s << u"/home/u"_s << u"page.html"_s;
    QTest::newRow("folder with slash") << u"/home/u/"_s << u"/home/u"_s << QString();
    // The root keeps its slash, since without it the folder would be empty and read like the bare
    // name in the next row.
    QTest::newRow("root file") << u"/page.html"_s << u"/"_s << u"page.html"_s;
    QTest::newRow("bare name") << u"page.html"_s << QString() << u"page.html"_s;
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("cyrillic") << u"/tmp/Папка/файл.txt"_s << u"/tmp/Папка"_s << u"файл.txt"_s;
}

void tst_File_Choice::parts()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QCOMPARE(directoryPart(path), dir);
    QCOMPARE(fileNamePart(path), name);
}

void tst_File_Choice::plan_data()
{
    // Paths are relative to a temporary folder holding "page.html" and "sub/".
    QTest::addColumn<QString>("path");
    // In this column and in "path" and "folder", plan() replaces "@" with the temporary folder and
    // a lone "~" with the home folder. The last column is compared as written.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("existing file preselected")
        << u"@/page.html"_s << u"@/page.html"_s << u"@"_s << u"page.html"_s;
    QTest::newRow("folder with trailing slash")
        << u"@/sub/"_s << QString() << u"@/sub"_s << QString();
    // The folder exists but the file does not, so the dialog opens there with nothing preselected.
    // With the folder missing too, as in the next row, it falls back to the home folder.
    QTest::newRow("new name in existing folder")
        << u"@/new.html"_s << QString() << u"@"_s << QString();
    QTest::newRow("missing folder") << u"@/gone/page.html"_s << QString() << u"~"_s << QString();
    QTest::newRow("bare name") << u"page.html"_s << QString() << u"~"_s << QString();
    QTest::newRow("empty") << QString() << QString() << u"~"_s << QString();
    // Names that are not UTF-8, beside folders and files named with U+FFFD
    // where their byte is. Qt's dialog would show and offer those instead.
    const QString fe = QString(QChar(0xDCFE)); // byte FE, as a name holds it
    QTest::newRow("in a folder whose name is not UTF-8")
        << u"@/d"_s + fe + u"/page.html"_s << u"@/d"_s + fe + u"/page.html"_s << u"~"_s
        << QString();
    // The folder's own name is plain here, so it is still opened and just the preselection is
    // dropped. The row above loses the folder as well, yet in both "current" keeps the full path.
    QTest::newRow("a file whose name is not UTF-8")
        << u"@/x"_s + fe + u".html"_s << u"@/x"_s + fe + u".html"_s << u"@"_s << QString();
}

void tst_File_Choice::plan()
{
    QFETCH(QString, path);
    QFETCH(QString, current);
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QFile page(tmp.filePath(u"page.html"_s));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    QVERIFY(QDir(tmp.path()).mkdir(u"sub"_s));
    // Bytes from here on, because the names made below are not all valid UTF-8. The slash lets
    // names be joined straight on.
    const QByteArray here = QFile::encodeName(tmp.path()) + '/';
    // EF BF BD is U+FFFD in UTF-8, which is what FE turns into when decoded with replacement. Both
    // folders get a page.html, so a path that lost its byte would still find a file, the wrong
    // one.
    for (const QByteArray &d : {QByteArray("d\xFE"), QByteArray("d\xEF\xBF\xBD")}) {
        const QByteArray made = here + d;
        QCOMPARE(::mkdir(made.constData(), 0700), 0);
        writeNamed(made + "/page.html", "");
    }
    writeNamed(here + "x\xFE.html", "");
    writeNamed(here + "x\xEF\xBF\xBD.html", "");
    const auto expand = [&](QString s) {
        if (s == u"~")
            return QDir::homePath();
        return s.replace(u"@"_s, tmp.path());
    };

    const Open_File_Start start = planOpenFile(expand(path));
    QCOMPARE(start.current, expand(current));
    QCOMPARE(start.folder, expand(folder));
    QCOMPARE(start.fileName, fileName);
    // Takes the tree away by its byte path, as it holds names that are not UTF-8. chopped(1) drops
    // the slash added to "here".
    removeTree(here.chopped(1));
}

void tst_File_Choice::russianSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << qint64(0) << u"0 байт"_s;
    QTest::newRow("one") << qint64(1) << u"1 байт"_s;
    QTest::newRow("two") << qint64(2) << u"2 байта"_s;
    QTest::newRow("five") << qint64(5) << u"5 байт"_s;
    QTest::newRow("eleven") << qint64(11) << u"11 байт"_s;
    // 12 ends in 2 yet takes "байт", while 2 and 22 take "байта": Russian decides 11 to 14 by the
    // last two digits.
    QTest::newRow("twelve") << qint64(12) << u"12 байт"_s;
    QTest::newRow("twenty-one") << qint64(21) << u"21 байт"_s;
    QTest::newRow("twenty-two") << qint64(22) << u"22 байта"_s;
    QTest::newRow("largest in bytes") << qint64(1023) << u"1023 байта"_s;
    QTest::newRow("one KiB") << qint64(1024) << u"1,00 КБ"_s;
    QTest::newRow("one and a half KiB") << qint64(1536) << u"1,50 КБ"_s;
    QTest::newRow("five MiB") << qint64(5) * 1024 * 1024 << u"5,00 МБ"_s;
    // The cast comes first so that the product is computed in 64 bits: 2 * 1024 * 1024 * 1024 is
    // 2147483648, one more than a 32-bit int holds.
    QTest::newRow("two GiB") << qint64(2) * 1024 * 1024 * 1024 << u"2,00 ГБ"_s;
}

void tst_File_Choice::russianSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    // Qualified, because inside the class the bare name means this test method.
    QCOMPARE(ui::russianSize(bytes), shown);
}

void tst_File_Choice::russianTypeAndDate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    for (const QString &name : {u"page.html"_s, u"notes.zzqx"_s, u"README"_s}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(russianType(QFileInfo(dir.filePath(u"sub"_s))), u"Папка"_s);
    // The system's type list (shared-mime-info) names it in Russian.
    QCOMPARE(russianType(QFileInfo(dir.filePath(u"page.html"_s))), u"Документ HTML"_s);
    // An empty file of no known kind: by its suffix, or plainly a file.
    const QString odd = russianType(QFileInfo(dir.filePath(u"notes.zzqx"_s)));
    // The answer depends on the system's type list, so two are accepted: the suffix in capitals,
    // or a text without three Latin letters in a row. "Файл ZZQX" needs its own comparison, as
    // ZZQX would fail the second condition.
    QVERIFY2(odd == u"Файл ZZQX"_s || !odd.contains(QRegularExpression(u"[A-Za-z]{3}"_s)),
             qPrintable(odd));
    QCOMPARE(russianDate(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), u"07.03.2026 09:05"_s);
}

QTEST_GUILESS_MAIN(tst_File_Choice)
#include "tst_file_choice.moc"
