// The main window and the settings file: what it shows when it opens, what it
// writes when it closes, and a close that cannot write.
#include "Test_Support.h"
#include "conv_html.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

using ui::TForm1;

namespace {

// Opens a real TForm1 on a throwaway folder, then checks what its fields show after construction
// and what is on disk after close(). init() makes a fresh folder before a test function or data
// row runs and points the environment's home and config paths into it, so state passes between two
// forms only through files. The tests hand the form programDir_, or a folder of their own, and
// append Qel_html.ini to find the settings. Where a message box or dialog may block, a timer
// queued beforehand answers it.
QString field(const TForm1 &form, const QString &name)
{
    const auto *edit = form.findChild<QLineEdit *>(name);
    // A missing widget yields marker text such as "<no field Edit1>", so the comparison fails with
    // the name in its output instead of crashing on null.
    return edit ? edit->text() : u"<no field %1>"_s.arg(name);
}

} // namespace

class tst_Form_Settings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRun();
    void editedFieldComesBack_data();
    void editedFieldComesBack();
    void handWrittenQuotesAreDropped();
    void failedWriteKeepsWindowOpen();
    void specialFileLetsTheWindowClose_data();
    void specialFileLetsTheWindowClose();
    void homeWrittenOnlyByTheDialog_data();
    void homeWrittenOnlyByTheDialog();

private:
    // Held by pointer so that init() can build a new folder for each run; destroying it deletes
    // the folder and its contents.
    std::unique_ptr<QTemporaryDir> dir_;
    // Ends in a slash, because the tests append the file name directly.
    QString programDir_;
};

void tst_Form_Settings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A private home: the per-user copy of the settings must never be a real one.
    qputenv("HOME", QFile::encodeName(dir_->path()));
    // Set again before each run, which also undoes the values that single tests put in the
    // environment.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(u"config"_s)));
    programDir_ = dir_->path() + u'/';
}

void tst_Form_Settings::cleanup()
{
    dir_.reset();
}

void tst_Form_Settings::firstRun()
{
    const QString file = programDir_ + u"Qel_html.ini"_s;
    // With no file present, the values below can only be the form's own defaults.
    QVERIFY(!QFile::exists(file));
    TForm1 form(programDir_);
    QCOMPARE(form.programFolder(), programDir_);
    QCOMPARE(field(form, u"Ed_newbaza"_s), programDir_);
    QCOMPARE(field(form, u"Edit_inv"_s), programDir_);
    QCOMPARE(field(form, u"Edit1"_s), u"\""_s);
    QCOMPARE(field(form, u"Edit2"_s), u"\""_s);
    QCOMPARE(field(form, u"Edit3"_s), u"\\\""_s);
    // Five characters: backslash, n, backslash, r and a double quote, not real line-end
    // characters.
    QCOMPARE(field(form, u"Edit4"_s), u"\\n\\r\""_s);
    QCOMPARE(field(form, u"Edit5"_s), u";"_s);
    QCOMPARE(form.textCodePage().number(), 65001);
    // Opening writes nothing; closing does.
    QVERIFY(!QFile::exists(file));

    form.show();
    QVERIFY(form.close());
    QVERIFY(QFile::exists(file));
}

void tst_Form_Settings::editedFieldComesBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("line-start text") << u"Edit1"_s << u"L\""_s;
    // Both spaces at each end must survive, so the value cannot simply be trimmed on reading.
    QTest::newRow("replace-from with spaces at its ends") << u"Edit2"_s << u"  a b  "_s;
    // These quotes belong to the value. Reading drops a surrounding pair, as
    // handWrittenQuotesAreDropped() shows, so a saved "x" must still come back with its own pair.
    QTest::newRow("replace-to in double quotes") << u"Edit3"_s << u"\"x\""_s;
    QTest::newRow("line-end in single quotes") << u"Edit4"_s << u"'\\n'"_s;
    // An emptied field must stay empty and not fall back to the default semicolon.
    QTest::newRow("end-of-file emptied") << u"Edit5"_s << QString();
    QTest::newRow("source path, Cyrillic") << u"Ed_newbaza"_s << u"/tmp/Документы/page 1.html"_s;
    QTest::newRow("target path with = and ;") << u"Edit_inv"_s << u"/tmp/a=b;c.h"_s;
}

void tst_Form_Settings::editedFieldComesBack()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    {
        // The inner block destroys this form before the next is built, leaving the file as the
        // only way for the value to travel.
        TForm1 form(programDir_);
        auto *edit = form.findChild<QLineEdit *>(name);
        QVERIFY(edit);
        edit->setText(value);
        form.show();
        QVERIFY(form.close());
    }
    TForm1 next(programDir_);
    QCOMPARE(field(next, name), value);
    // The other fields kept their defaults.
    if (name != u"Edit5"_s)
        QCOMPARE(field(next, u"Edit5"_s), u";"_s);
}

void tst_Form_Settings::handWrittenQuotesAreDropped()
{
    // Covers double quotes, single quotes, and blanks around the equals sign and after the value.
    // No target path is given, so Edit_inv must keep its default.
    writeBytes(programDir_ + u"Qel_html.ini"_s,
               "[Setup]\r\nwin2=\"<b>\"\r\nwin3 = '</b>' \r\nopen_file=\"/tmp/my page.html\"\r\n"
               "code_page=1251\r\n");
    TForm1 form(programDir_);
    QCOMPARE(field(form, u"Edit2"_s), u"<b>"_s);
    QCOMPARE(field(form, u"Edit3"_s), u"</b>"_s);
    QCOMPARE(field(form, u"Ed_newbaza"_s), u"/tmp/my page.html"_s);
    QCOMPARE(field(form, u"Edit_inv"_s), programDir_);
    QCOMPARE(form.textCodePage().number(), 1251);
}

void tst_Form_Settings::failedWriteKeepsWindowOpen()
{
    // A file where the folders should be: neither the program's folder nor the
    // per-user one can be made or written, for root as for anyone.
    const QString blocker = dir_->filePath(u"blocker"_s);
    writeBytes(blocker, "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + u"/config"_s));
    // This path runs through a regular file, so creating anything under it fails whatever the
    // user's rights.
    const QString programDir = blocker + u"/prog/"_s;

    TForm1 form(programDir);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QString title, message;
    // Must be queued before close(), which does not return until the box is answered; the box's
    // own event loop fires the timer. If no box is up, title stays empty and the comparison below
    // fails.
    QTimer::singleShot(0, &form, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        message = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(title, u"Verlinta"_s);
    QCOMPARE(message, u"Unable to write to "_s + programDir + u"Qel_html.ini."_s);

    // Once the folder can be written, the next close goes through.
    QVERIFY(QFile::remove(blocker));
    // Removing the blocker freed its name, so the same path can now be made as folders. The same
    // form is closed again, which shows that a failed write is not remembered.
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(form.close());
    QVERIFY(QFile::exists(programDir + u"Qel_html.ini"_s));
}

void tst_Form_Settings::specialFileLetsTheWindowClose_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("link to /dev/null") << u"/dev/null"_s;
    QTest::newRow("folder") << u"folder"_s;
}

// Such a settings file gives the defaults and is never written: the window
// closes as if there were none.
void tst_Form_Settings::specialFileLetsTheWindowClose()
{
    QFETCH(QString, kind);
    const QString file = programDir_ + u"Qel_html.ini"_s;
    const QByteArray name = QFile::encodeName(file);
    // Stays -1 except in the FIFO row, and later selects the matching check. The open is
    // non-blocking because a plain read-only open of a FIFO would wait for a writer.
    int reader = -1;
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        // A reader, so that a write would not fail but arrive.
        reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(file));
    } else {
        // In this row the kind is itself the link's target.
        QVERIFY(QFile::link(kind, file));
    }

    QString message;
    {
        TForm1 form(programDir_);
        QCOMPARE(field(form, u"Edit5"_s), u";"_s);
        // An edit gives the form something worth saving, so an untouched file is not just the
        // result of unchanged fields.
        form.findChild<QLineEdit *>(u"Edit5"_s)->setText(u"edited"_s);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // No box is expected; should one appear, it is answered so the test fails on its text
        // instead of hanging.
        QTimer::singleShot(0, &form, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                message = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        QVERIFY(form.close());
    }
    QCOMPARE(message, QString());

    // lstat looks at the entry itself, without following a link.
    struct stat st = {};
    QCOMPARE(::lstat(name.constData(), &st), 0);
    if (reader >= 0) {
        char byte = 0;
        // Zero means no writer and no data, and -1 that nothing is there yet; only 1 shows that a
        // byte arrived.
        const ssize_t got = ::read(reader, &byte, 1);
        ::close(reader);
        QVERIFY2(got <= 0, "the settings were written into the FIFO");
        QVERIFY(S_ISFIFO(st.st_mode));
    } else if (kind == u"folder") {
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(QDir(file).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    } else {
        // Still a link, so it was not replaced by a regular file either.
        QCOMPARE(QFile::symLinkTarget(file), kind);
    }
    // The settings were not diverted to the per-user copy.
    QVERIFY(!QFile::exists(dir_->filePath(u"config/Verlinta/Qel_html.ini"_s)));
}

void tst_Form_Settings::homeWrittenOnlyByTheDialog_data()
{
    QTest::addColumn<bool>("chooseFile");
    QTest::newRow("window opened and closed") << false;
    // The dialog keeps its own state there; that much is Qt's and expected.
    QTest::newRow("file dialog used") << true;
}

void tst_Form_Settings::homeWrittenOnlyByTheDialog()
{
    QFETCH(bool, chooseFile);
    // A subfolder of its own keeps the program's settings file, written one level up, out of the
    // listing below.
    const QString home = dir_->filePath(u"home"_s);
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/.config"_s));
    // Qt fixes the user's folder at its first use in a process: name it anew.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + u"/.config"_s);
    {
        TForm1 form(programDir_);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (chooseFile) {
            QTimer::singleShot(0, &form, [] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                    dialog->reject();
            });
            (void)form.Open_File(u"Открыть файл"_s, 1, programDir_);
        }
        QVERIFY(form.close());
    }
    QStringList written;
    // Hidden entries must be included, or .config would go unseen and the list would look empty.
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // Cuts the home path and its slash, so "<home>/.config" becomes ".config".
    while (it.hasNext())
        written << it.next().mid(home.size() + 1);
    // The iterator promises no order, so sort before comparing.
    written.sort();
    if (chooseFile)
        QCOMPARE(written, QStringList({u".config"_s, u".config/QtProject.conf"_s}));
    else
        QCOMPARE(written, QStringList());
    QVERIFY(QFile::exists(programDir_ + u"Qel_html.ini"_s));
}

QTEST_MAIN(tst_Form_Settings)
#include "tst_form_settings.moc"
