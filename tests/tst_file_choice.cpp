// The path decisions of the open-file dialog, on real files and folders.
#include "File_Choice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_File_Choice : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void plan_data();
    void plan();
};

void tst_File_Choice::parts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::newRow("file in folder") << u"/home/u/page.html"_s << u"/home/u"_s << u"page.html"_s;
    QTest::newRow("folder with slash") << u"/home/u/"_s << u"/home/u"_s << QString();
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
    QCOMPARE(Directory_Part(path), dir);
    QCOMPARE(File_Name_Part(path), name);
}

void tst_File_Choice::plan_data()
{
    // Paths are relative to a temporary folder holding "page.html" and "sub/".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("existing file preselected")
        << u"@/page.html"_s << u"@/page.html"_s << u"@"_s << u"page.html"_s;
    QTest::newRow("folder with trailing slash") << u"@/sub/"_s << QString() << u"@/sub"_s << QString();
    QTest::newRow("new name in existing folder")
        << u"@/new.html"_s << QString() << u"@"_s << QString();
    QTest::newRow("missing folder") << u"@/gone/page.html"_s << QString() << u"~"_s << QString();
    QTest::newRow("bare name") << u"page.html"_s << QString() << u"~"_s << QString();
    QTest::newRow("empty") << QString() << QString() << u"~"_s << QString();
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
    const auto expand = [&](QString s) {
        if (s == u"~")
            return QDir::homePath();
        return s.replace(u"@"_s, tmp.path());
    };

    const Open_File_Start start = Plan_Open_File(expand(path));
    QCOMPARE(start.current, expand(current));
    QCOMPARE(start.folder, expand(folder));
    QCOMPARE(start.fileName, fileName);
}

QTEST_GUILESS_MAIN(tst_File_Choice)
#include "tst_file_choice.moc"
