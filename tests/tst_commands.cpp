// The commands of the main window, driven as a user drives them: real clicks on
// the real buttons, the real file dialog and the real confirmation dialog
// answered from inside their modal loops, real files in a temporary folder.
#include "Dial.h"
#include "Indicators.h"
#include "Memo.h"
#include "Shown_Colour.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

namespace {

// What the file dialog showed when it came up.
struct Dialog_Start
{
    // Filled by fileAnswer before it types or cancels, so these fields hold what the command under
    // test had set up and not what the test entered.
    QString title;
    QString folder;
    QString name;
    QString type;
    QStringList types;
    // Read from the dialog's combo box, while `types` comes from nameFilters(), so the two can
    // differ. typicalRoad expects "Все файлы (*)" in `types` and "Все файлы" here: the patterns
    // still filter but are not shown.
    QStringList shownTypes;
    // Starts as the value typicalRoad rejects, so a struct that no dialog ever filled in cannot
    // pass for a good one. The same holds for `mode`, which must come out as AnyFile.
    bool native = true;
    QFileDialog::FileMode mode = QFileDialog::ExistingFile;
};

// Answers the modal windows a command brings up, in the order expected, from
// a timer that runs inside their loops. A window nobody expected is noted and
// closed, so a wrong turn fails the test instead of hanging it.
class Modal_Answers : public QObject
{
public:
    using Handler = std::function<bool(QWidget *)>; // false: not the window it wants

    // The timer fires only while an event loop runs. A click that opens a modal dialog does not
    // return before that dialog is closed, and during that time the dialog's own loop delivers the
    // ticks to poll().
    Modal_Answers()
    {
        connect(&timer_, &QTimer::timeout, this, &Modal_Answers::poll);
        timer_.start(5);
    }

    // Call this before the click that opens the window: once the click has been sent, the test's
    // own code does not run again until the window is gone. Several answers are used first in,
    // first out.
    void expect(Handler handler) { queue_.push_back(std::move(handler)); }
    [[nodiscard]] bool allAnswered() const { return queue_.empty(); }
    [[nodiscard]] const QStringList &unexpected() const { return unexpected_; }

private:
    // Handles at most one window a tick. The front handler either recognises the window, answers
    // it and is removed, or returns false, and then the window is noted and closed while the
    // handler stays queued. A wrong window therefore shows up in checkAnswers() as an unexpected
    // one, and the answer it displaced may show as never used.
    void poll()
    {
        QWidget *window = QApplication::activeModalWidget();
        // A modal window can be registered before it is on the screen; such a tick is left to the
        // next one, so that handlers read and click widgets that are shown.
        if (!window || !window->isVisible())
            return;
        if (!queue_.empty() && queue_.front()(window)) {
            // The handler has asked the dialog to close, but the dialog's loop cannot return to
            // the command until this slot returns. The pop therefore comes before the command goes
            // on, and a second window, such as an error box after a file dialog, meets the next
            // handler.
            queue_.pop_front();
            return;
        }
        const auto *box = qobject_cast<QMessageBox *>(window);
        // The class name and the text make the failure readable by itself, for example
        // "QMessageBox Text exceeds memo capacity.". Windows that are not message boxes are noted
        // by their title.
        unexpected_ << QString::fromLatin1(window->metaObject()->className()) + u' '
                           + (box ? box->text() : window->windowTitle());
        // reject() ends the modal loop of a dialog directly, where close() on a message box can be
        // ignored if it has no button for Escape. Other windows have no reject(), so they get
        // close().
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }

    QTimer timer_;
    std::deque<Handler> queue_;
    QStringList unexpected_;
};

// Chooses `path` in the file dialog (typed into its name field), or cancels
// it when path is null; what the dialog started with goes to `start`.
Modal_Answers::Handler fileAnswer(const QString &path, Dialog_Start *start = nullptr)
{
    // `path` is copied into the handler but `start` is kept as a pointer. It is written later,
    // inside the click, so the struct must outlive that click; the tests use a local declared
    // before it.
    return [path, start](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return false;
        // These object names belong to the dialog that Qt draws itself. If the field is not found,
        // the start is recorded with "<no name field>" and the dialog is cancelled, so the
        // comparison of names tells what went wrong.
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QStringList shown;
        if (const auto *list = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s)) {
            for (int i = 0; i < list->count(); ++i)
                shown << list->itemText(i);
        }
        // Has to come before the branch below, which changes the name field or closes the dialog.
        if (start) {
            *start = {dialog->windowTitle(),
                      dialog->directory().absolutePath(),
                      name ? name->text() : u"<no name field>"_s,
                      dialog->selectedNameFilter(),
                      dialog->nameFilters(),
                      shown,
                      !dialog->testOption(QFileDialog::DontUseNativeDialog),
                      dialog->fileMode()};
        }
        // Null and empty differ here: QString() means cancel, while an empty but non-null string
        // would be typed in and accepted.
        if (path.isNull() || !name) {
            dialog->reject();
        } else {
            // Puts the whole path in at once, without key events or focus. typedNameIsTakenAsItIs
            // types the name key by key instead, because there the handling of typed text is what
            // is tested.
            name->setText(path);
            // As the Open button does; QFileDialog keeps its own accept() protected.
            static_cast<QDialog *>(dialog)->accept();
        }
        return true;
    };
}

// Answers the confirmation dialog by clicking Продолжить or Отменить; its
// message, as shown, goes to `message`.
Modal_Answers::Handler dialAnswer(bool proceed, QString *message = nullptr)
{
    // The label is read before the click, as the click ends the dialog. But1 goes on and But3
    // cancels. When `message` is given it must outlive the click that opens the dialog.
    return [proceed, message](QWidget *window) {
        auto *dial = qobject_cast<TGL_Dial *>(window);
        if (!dial)
            return false;
        if (message)
            *message = dial->findChild<QLabel *>(u"Label1"_s)->text();
        QTest::mouseClick(dial->findChild<QPushButton *>(proceed ? u"But1"_s : u"But3"_s),
                          Qt::LeftButton);
        return true;
    };
}

// Takes the error box's message and clicks OK.
Modal_Answers::Handler errorAnswer(QString *message)
{
    // The title is put before the text, so the tests compare both in one string, such as
    // "Verlinta: Text exceeds memo capacity.". As with the other handlers, returning false for
    // another kind of window leaves this answer queued.
    return [message](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box)
            return false;
        *message = box->windowTitle() + u": "_s + box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    };
}

// Unlike readBytes, an unreadable file shows as such in a failed comparison.
QByteArray bytesOrReason(const QString &path)
{
    // The reason takes the place of the contents, so a missing target is reported as "<cannot read
    // ...>" against the expected bytes and not as a puzzling empty string.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + path.toUtf8() + '>';
    return file.readAll();
}

// For set-ups that check the result themselves, e.g. inside a QVERIFY.
bool tryWriteBytes(const QString &path, const QByteArray &bytes)
{
    // Opening for writing empties a file that exists, so a second call with the same path replaces
    // the contents. The file is closed when the function returns, before the program under test
    // reads it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One letter a colour: W white, R red, Y yellow, L lime, G green.
QChar letterOf(const QColor &colour)
{
    // rgb() carries the alpha as well, and the match is exact: a shade that is merely near one of
    // the five gives '?', which no expected state contains, so the comparison fails.
    switch (colour.rgb()) {
    case ui::indicator::White:
        return u'W';
    case ui::indicator::Red:
        return u'R';
    case ui::indicator::Yellow:
        return u'Y';
    case ui::indicator::Lime:
        return u'L';
    case ui::indicator::Green:
        return u'G';
    }
    return u'?';
}

// Records the address handed to the desktop for a "file" URL.
class Url_Catcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler, through the
    // meta-object. Renaming it, or taking it out of the slots, would break the tests at run time
    // and not at compile time.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Each test, and each row of a data-driven one, gets its own folder, form and answer queue from
// init(). The usual course is to load a source, queue the answers, click, compare state() and the
// text, and end with checkAnswers(). Q_OBJECT in a .cpp file is why the generated .moc is included
// at the end.
class tst_Commands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typicalRoad();
    void codePageFromSettings();
    void indicators_data();
    void indicators();
    void fillingTheScreenStays_data();
    void fillingTheScreenStays();
    void fieldsReadWhenRun_data();
    void fieldsReadWhenRun();
    void stepKeepsViewAndUndoesAtOnce();
    void unchangedTextIsNotPutBack();
    void sourceCancel_data();
    void sourceCancel();
    void targetCancelOnFolder();
    void writeGuard_data();
    void writeGuard();
    void replacedBytesShown_data();
    void replacedBytesShown();
    void loadFailureKeepsText_data();
    void loadFailureKeepsText();
    void writeFailureKeepsIndicator_data();
    void writeFailureKeepsIndicator();
    void capacityLeavesText_data();
    void capacityLeavesText();
    void clipboardItems();
    void openFolder_data();
    void openFolder();
    void aboutPage_data();
    void aboutPage();
    void closeItemWritesSettings();
    void keyPressesFocusedButton_data();
    void keyPressesFocusedButton();
    void typedNameIsTakenAsItIs_data();
    void typedNameIsTakenAsItIs();
    void fileDialogSpeaksRussian();
    void fileDialogColumnsFit();
    void fileDialogAndNamesNotUtf8();
    void indicatorsTellTheirState();

private:
    template <class T = QWidget>
    T *control(const QString &name) const
    {
        // Looks the control up by its object name, below the current form. Pointers got here are
        // valid until makeForm() or cleanup() replaces the form, so tests that restart the form
        // must fetch them again.
        return findControl<T>(form_.get(), name);
    }
    TMemo *memo() const { return control<TMemo>(u"Mem_log"_s); }
    QLineEdit *field(const QString &name) const { return control<QLineEdit>(name); }
    // Returns once the command has finished, including the dialogs it opened, so results can be
    // compared on the next line.
    void click(const QString &name) const
    {
        QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton);
    }
    // "Ind_0 Ind_1 Lab_1..Lab_4", e.g. "L R RRRR".
    QString state() const;
    // Writes a file in the test's folder and gives back its full path. A failed write only warns,
    // and the path is returned all the same, so the trouble then shows in the test's own
    // comparisons.
    QString fixture(const QString &name, const QByteArray &bytes) const;
    // Chooses and loads a source through the dialog.
    void load(const QString &path);
    void makeForm();
    void checkAnswers() const;
    void clickMenuItem(const QString &name);

    // Declared first so that it is destroyed last: the form and the answers are gone before the
    // folder they work in is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    // Ends with a slash, as file names are appended to it directly and targetCancelOnFolder
    // compares the target field with it as it stands.
    QString programDir_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<Modal_Answers> answers_;
};

void tst_Commands::initTestCase()
{
    // As the program does at its start: Qt's own texts in Russian, so the
    // windows are seen as a user sees them, and a file error's system reason
    // must stay the English one even where Qt's own text for it is Russian.
    static QTranslator qtTexts;
    // installTranslator() does not take ownership, so the translator is static and outlives the
    // function. If the Russian texts cannot be loaded, this failure in initTestCase keeps Qt Test
    // from running the other tests, whose expected texts would not match.
    QVERIFY(qtTexts.load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QApplication::installTranslator(&qtTexts);
}

// The private home is set before the form is made, so that the form never sees the settings or the
// home folder of the person running the tests. The answers are made before the form too, so their
// timer is already running when makeForm() waits for the window.
void tst_Commands::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    usePrivateHome(*dir_);
    QVERIFY(QDir().mkpath(dir_->filePath(u"prog"_s)));
    programDir_ = dir_->filePath(u"prog/"_s);
    answers_ = std::make_unique<Modal_Answers>();
    makeForm();
}

void tst_Commands::makeForm()
{
    // On a second call the new form is constructed first and the old one is destroyed by the
    // assignment after it. A settings file that must affect the new form has to be written before
    // this call, as codePageFromSettings does.
    form_ = std::make_unique<TForm1>(programDir_);
    form_->show();
    // Widgets get the keyboard focus only in an active window; the tests that use hasFocus(),
    // focusWidget() or key clicks depend on this.
    QApplication::setActiveWindow(form_.get());
    // A failed QVERIFY returns from this helper and not from its caller. The test is marked as
    // failed, but its remaining lines still run; the same is true of load() and checkAnswers().
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_Commands::cleanup()
{
    // Runs after a failed test too. The form goes first, while the folder it was given still
    // exists; resetting dir_ last then deletes the folder with what the test left there.
    form_.reset();
    answers_.reset();
    dir_.reset();
}

void tst_Commands::checkAnswers() const
{
    // The stray windows are compared first: when a wrong window came up, its name and text explain
    // the failure better than the bare fact that an answer was left over.
    QCOMPARE(answers_->unexpected(), QStringList());
    QVERIFY2(answers_->allAnswered(), "an expected window did not come up");
}

QString tst_Commands::state() const
{
    // Puts six colours in one string, so a comparison shows the whole row at once. A fresh form
    // gives "R R WWWW", a loaded source "L R RRRR", and a finished write after a conversion "L G
    // WWWW".
    QString s;
    // As drawn on screen, not as the palette says.
    s += letterOf(shownFill(control(u"Ind_0"_s)));
    s += u' ';
    s += letterOf(shownFill(control(u"Ind_1"_s)));
    s += u' ';
    for (const QString &name : {u"Lab_1"_s, u"Lab_2"_s, u"Lab_3"_s, u"Lab_4"_s})
        s += letterOf(shownInk(control<QLabel>(name)));
    return s;
}

QString tst_Commands::fixture(const QString &name, const QByteArray &bytes) const
{
    const QString path = dir_->filePath(name);
    if (!tryWriteBytes(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void tst_Commands::load(const QString &path)
{
    // The final check passes only with an empty queue, so answers for later windows must be queued
    // after load() and not before it. Loading also widens the form by one pixel, which is why
    // tests take the width they compare with after this call.
    answers_->expect(fileAnswer(path));
    click(u"But_newbaza"_s);
    QVERIFY(answers_->allAnswered());
}

void tst_Commands::typicalRoad()
{
    const QByteArray page = "<p class=\"a\">Привет</p>\n<b>x</b>\n";
    const QString source = fixture(u"page.html"_s, page);
    const QString target = dir_->filePath(u"page.h"_s);
    // Each accepted choice of a file widens the form by one pixel: after the source it is width +
    // 1 and after the target width + 2. Converting and writing leave it alone.
    const int width = form_->width();
    QCOMPARE(state(), u"R R WWWW"_s);

    Dialog_Start start;
    answers_->expect(fileAnswer(source, &start));
    click(u"But_newbaza"_s);
    QCOMPARE(start.title, u"Открыть файл"_s);
    QCOMPARE(start.folder, QDir(programDir_).absolutePath());
    QCOMPARE(start.name, QString());
    QCOMPARE(start.types, (QStringList{u"Текстовые файлы, скрипты ... (*.txt *.ino *.html)"_s,
                                       u"Все файлы (*)"_s}));
    QCOMPARE(start.shownTypes, (QStringList{u"Текстовые файлы, скрипты ..."_s, u"Все файлы"_s}));
    QCOMPARE(start.type, start.shownTypes.first());
    QVERIFY(!start.native);
    QCOMPARE(start.mode, QFileDialog::AnyFile);
    QCOMPARE(field(u"Ed_newbaza"_s)->text(), source);
    // The file has bare \n breaks and the text area holds \r\n, so the expected texts here and in
    // later tests have \r\n whatever the file used.
    QCOMPARE(memo()->wholeText(), u"<p class=\"a\">Привет</p>\r\n<b>x</b>\r\n"_s);
    QCOMPARE(state(), u"L R RRRR"_s);
    QCOMPARE(form_->width(), width + 1);
    QVERIFY(!memo()->isUndoAvailable());

    QString question;
    answers_->expect(dialAnswer(true, &question));
    click(u"Button1"_s);
    QCOMPARE(question, u"Будут произведены все операции по замене и добавлению символов\n"
                       u"без перезаписи оригинала.\n"
                       u"Все изменения будут отражены на экране."_s);
    // Each line gets the line start `"`, its own quotes turned into `\"`, and the line end
    // `\n\r"`, where the \n and \r are written out as characters. The final `;` goes after the
    // last line alone, and real \r\n breaks separate the lines.
    const QString converted = u"\"<p class=\\\"a\\\">Привет</p>\\n\\r\"\r\n"
                              u"\"<b>x</b>\\n\\r\";\r\n"_s;
    QCOMPARE(memo()->wholeText(), converted);
    QCOMPARE(state(), u"L R LLLL"_s);

    // The target's dialog starts afresh: the source's name is not left in it.
    answers_->expect(fileAnswer(target, &start));
    click(u"But_inv"_s);
    QCOMPARE(start.title, u"Имя файла для записи"_s);
    QCOMPARE(start.name, QString());
    QCOMPARE(field(u"Edit_inv"_s)->text(), target);
    QCOMPARE(state(), u"L L LLLL"_s);
    QCOMPARE(form_->width(), width + 2);

    answers_->expect(dialAnswer(true, &question));
    click(u"Button7"_s);
    // The question gives the file's name without its folder, though the field holds the full path.
    QCOMPARE(question, u"Запись файла\npage.h"_s);
    QCOMPARE(bytesOrReason(target), converted.toUtf8());
    QCOMPARE(bytesOrReason(source), page);
    // Writing resets the four step labels to white and turns the target indicator green, while the
    // source indicator stays lime: the source is still loaded.
    QCOMPARE(state(), u"L G WWWW"_s);
    checkAnswers();
}

void tst_Commands::codePageFromSettings()
{
    // "При" and a quote in code page 1251, read and written in it.
    QVERIFY(tryWriteBytes(programDir_ + u"Qel_html.ini"_s, "[Setup]\r\ncode_page=1251\r\n"));
    // init() has already made a form, but before the settings file existed. A second one is needed
    // to pick up the code page.
    makeForm();
    const QString source = fixture(u"cp.txt"_s, "\xCF\xF0\xE8 \"1\"");
    const QString target = dir_->filePath(u"cp.h"_s);
    load(source);
    QCOMPARE(memo()->wholeText(), u"При \"1\""_s);
    answers_->expect(dialAnswer(true));
    click(u"Button1"_s);
    // Set straight into the field, without the dialog: the write takes its target from what the
    // field holds at the moment of the click.
    field(u"Edit_inv"_s)->setText(target);
    answers_->expect(dialAnswer(true));
    click(u"Button7"_s);
    // The source has no final line break, yet the output ends with \r\n after the `;`. The three
    // Cyrillic letters come back as the same single bytes they were read from, CF F0 E8.
    QCOMPARE(bytesOrReason(target), QByteArray("\"\xCF\xF0\xE8 \\\"1\\\"\\n\\r\";\r\n"));
    checkAnswers();
}

void tst_Commands::indicators_data()
{
    // Every row starts with a source loaded (L R RRRR); with `target`, a
    // target was chosen after it (L L RRRR).
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // continue, cancel, file, or none
    QTest::addColumn<bool>("target");
    QTest::addColumn<QString>("expected");
    // Pixels the command itself adds to the form's width: 1 when a file choice ends with a file in
    // the field, even through a cancel, and 0 for steps, conversion and write.
    QTest::addColumn<int>("widened");

    QTest::newRow("source chosen and loaded")
        << u"But_newbaza"_s << u"file"_s << true << u"L R RRRR"_s << 1;
    // Cancelling on a file that exists counts as choosing it again. The reload also takes the
    // target indicator from lime back to red, since the text is new and has not been written.
    QTest::newRow("source cancelled on the loaded file reloads it")
        << u"But_newbaza"_s << u"cancel"_s << true << u"L R RRRR"_s << 1;
    QTest::newRow("target chosen") << u"But_inv"_s << u"file"_s << false << u"L L RRRR"_s << 1;
    QTest::newRow("target cancelled on a chosen file keeps it")
        << u"But_inv"_s << u"cancel"_s << true << u"L L RRRR"_s << 1;
    // A step turns its own label yellow and the target indicator back to red, even where a target
    // was chosen. Both directions of a row share one label: >>> and <<< colour Lab_1, and + and -
    // of row 2 colour Lab_2.
    QTest::newRow(">>>") << u"Button8"_s << u"none"_s << true << u"L R YRRR"_s << 0;
    QTest::newRow("<<<") << u"Button9"_s << u"none"_s << true << u"L R YRRR"_s << 0;
    QTest::newRow("row 2 +") << u"Button2"_s << u"none"_s << true << u"L R RYRR"_s << 0;
    QTest::newRow("row 2 -") << u"Button3"_s << u"none"_s << true << u"L R RYRR"_s << 0;
    QTest::newRow("row 3 +") << u"Button4"_s << u"none"_s << true << u"L R RRYR"_s << 0;
    QTest::newRow("row 3 -") << u"Button5"_s << u"none"_s << true << u"L R RRYR"_s << 0;
    QTest::newRow("row 4 +") << u"Button6"_s << u"none"_s << true << u"L R RRRY"_s << 0;
    QTest::newRow("conversion continued")
        << u"Button1"_s << u"continue"_s << true << u"L R LLLL"_s << 0;
    // Compare with the cancelled write below: here the target indicator goes red although the user
    // said no, while there it stays lime. The step labels stay red in both.
    QTest::newRow("conversion cancelled")
        << u"Button1"_s << u"cancel"_s << true << u"L R RRRR"_s << 0;
    QTest::newRow("write continued") << u"Button7"_s << u"continue"_s << true << u"L G WWWW"_s << 0;
    QTest::newRow("write cancelled") << u"Button7"_s << u"cancel"_s << true << u"L L RRRR"_s << 0;
}

void tst_Commands::indicators()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, target);
    QFETCH(QString, expected);
    QFETCH(int, widened);

    const QString source = fixture(u"page.html"_s, "<i class=\"x\">a</i>\r\n");
    const QString targetPath = dir_->filePath(u"out.h"_s);
    load(source);
    if (target) {
        answers_->expect(fileAnswer(targetPath));
        click(u"But_inv"_s);
        // Written after the target was chosen, so that a write can be told from a cancelled one:
        // after a cancel the file still holds "old".
        QVERIFY(tryWriteBytes(targetPath, "old"));
    }
    // Taken after the set-up, whose own choices have already widened the form, so that the
    // command's share alone is measured.
    const int width = form_->width();
    const QString before = memo()->wholeText();

    // One word stands for different windows. "cancel" on a But_ command rejects the file dialog,
    // and on Button1 or Button7 it clicks But3 in the confirmation dialog. "none" queues nothing,
    // so a dialog that came up would be reported as unexpected.
    if (answer == u"file"_s)
        answers_->expect(fileAnswer(command == u"But_inv"_s ? targetPath : source));
    else if (answer == u"cancel"_s && command.startsWith(u"But_"_s))
        answers_->expect(fileAnswer(QString()));
    else if (answer != u"none"_s)
        answers_->expect(dialAnswer(answer == u"continue"_s));
    click(command);
    QCOMPARE(state(), expected);
    QCOMPARE(form_->width(), width + widened);
    if (command == u"Button7"_s)
        QCOMPARE(bytesOrReason(targetPath) != "old", answer == u"continue"_s);
    // A cancelled conversion leaves the text as it was.
    if (command == u"Button1"_s)
        QCOMPARE(memo()->wholeText() != before, answer == u"continue"_s);
    checkAnswers();
}

void tst_Commands::fillingTheScreenStays_data()
{
    QTest::addColumn<Qt::WindowState>("shown");
    QTest::addColumn<QString>("command");
    QTest::newRow("maximised, source") << Qt::WindowMaximized << u"But_newbaza"_s;
    QTest::newRow("maximised, target") << Qt::WindowMaximized << u"But_inv"_s;
    QTest::newRow("full screen, source") << Qt::WindowFullScreen << u"But_newbaza"_s;
    QTest::newRow("full screen, target") << Qt::WindowFullScreen << u"But_inv"_s;
}

void tst_Commands::fillingTheScreenStays()
{
    // The one-pixel widen after a choice would take a window that fills the
    // screen out of that state.
    QFETCH(Qt::WindowState, shown);
    QFETCH(QString, command);
    form_->setWindowState(shown);
    // The window system changes the state in its own time, so both the state and the new width are
    // waited for. Without the second wait `before` could record the old, smaller geometry.
    QTRY_VERIFY(form_->windowState() & shown);
    QTRY_VERIFY(form_->width() > 658);
    const QRect before = form_->geometry();
    answers_->expect(fileAnswer(command == u"But_inv"_s ? dir_->filePath(u"out.h"_s)
                                                        : fixture(u"page.html"_s, "<p>\n")));
    click(command);
    checkAnswers();
    // Only the two indicators are compared. A target can be chosen with no source loaded, which
    // gives "R L".
    QCOMPARE(state().left(3), command == u"But_inv"_s ? u"R L"_s : u"L R"_s);
    // Lets a resize that the command may have asked for take effect; compared at once, the
    // geometry could still look unchanged.
    QCoreApplication::processEvents();
    QCOMPARE(form_->geometry(), before);
    QVERIFY(form_->windowState() & shown);
    // The controls still follow the edges of the larger window.
    QCOMPARE(control(u"Button7"_s)->geometry().right(), before.width() - 1 - 4);
}

void tst_Commands::fieldsReadWhenRun_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("fields"); // Edit1 .. Edit5
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    const QStringList usual{u"\""_s, u"\""_s, u"\\\""_s, u"\\n\\r\""_s, u";"_s};
    // The five texts all differ from the usual ones and from each other, so a command that read
    // the wrong field, or kept the text from the settings, would give a visibly different result.
    const QStringList own{u"L'"_s, u"a"_s, u"bb"_s, u"<E>"_s, u"};"_s};
    // With a to bb in any case, "cAt" becomes "cbbt" and "xa" becomes "xbb". The replacement is
    // put in as it is written and does not take over the capital.
    QTest::newRow(">>> Edit2 to Edit3, any case")
        << u"Button8"_s << own << QByteArray("cAt\nxa\n") << u"cbbt\r\nxbb\r\n"_s;
    // The search goes from the left and does not overlap: in "bbb" the first two letters become
    // "a" and the third stays, which gives "ab".
    QTest::newRow("<<< Edit3 to Edit2")
        << u"Button9"_s << own << QByteArray("bbb\n") << u"ab\r\n"_s;
    QTest::newRow("row 2 + Edit1")
        << u"Button2"_s << own << QByteArray("x\ny") << u"L'x\r\nL'y\r\n"_s;
    // One copy is removed, and only at the start of a line: "L'L'y" keeps its second L', and "z",
    // which has none, is left alone.
    QTest::newRow("row 2 - Edit1")
        << u"Button3"_s << own << QByteArray("L'x\nL'L'y\nz\n") << u"x\r\nL'y\r\nz\r\n"_s;
    QTest::newRow("row 3 + Edit4")
        << u"Button4"_s << own << QByteArray("x\ny\n") << u"x<E>\r\ny<E>\r\n"_s;
    // Unlike the row 2 removal this one takes each occurrence and ignores case: both "<E>" and
    // "<e>" go from "<E>x<e>".
    QTest::newRow("row 3 - Edit4, anywhere")
        << u"Button5"_s << own << QByteArray("<E>x<e>\ny\n") << u"x\r\ny\r\n"_s;
    // The end text goes after the last line that has text and before its break, not after the
    // final \r\n and not on each line.
    QTest::newRow("row 4 + Edit5")
        << u"Button6"_s << own << QByteArray("x\ny\n") << u"x\r\ny};\r\n"_s;
    // The letter a stays as it is although Edit2 and Edit3 say a to bb: the conversion escapes
    // quotes by itself and takes just the line start, the line end and the end text from the
    // fields.
    QTest::newRow("conversion Edit1, Edit4, Edit5")
        << u"Button1"_s << own << QByteArray("a\"b\nc\n") << u"L'a\\\"b<E>\r\nL'c<E>};\r\n"_s;
    QTest::newRow("conversion, usual fields")
        << u"Button1"_s << usual << QByteArray("a\"b") << u"\"a\\\"b\\n\\r\";\r\n"_s;
}

void tst_Commands::fieldsReadWhenRun()
{
    QFETCH(QString, command);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);

    // Loading comes before the fields are set, so what the form had in them at its start and
    // during the load cannot be what the command used.
    load(fixture(u"in.txt"_s, source));
    // Set after the form read its settings: the command must read them now.
    for (int i = 0; i < 5; ++i)
        field(u"Edit%1"_s.arg(i + 1))->setText(fields.at(i));
    // Only the conversion asks first; the single steps run at once. An answer queued for them
    // would stay unused and fail checkAnswers().
    if (command == u"Button1"_s)
        answers_->expect(dialAnswer(true));
    click(command);
    QCOMPARE(memo()->wholeText(), expected);
    checkAnswers();
}

void tst_Commands::stepKeepsViewAndUndoesAtOnce()
{
    QByteArray page;
    for (int i = 0; i < 2000; ++i)
        page += "<td class=\"c\">" + QByteArray(300, 'x') + QByteArray::number(i) + "</td>\n";
    load(fixture(u"long.html"_s, page));
    const QString before = memo()->wholeText();
    memo()->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, 700);
    memo()->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 150);

    click(u"Button4"_s);
    QVERIFY(memo()->wholeText() != before);
    QCOMPARE(memo()->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 700L);
    QCOMPARE(memo()->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 150L);

    answers_->expect(dialAnswer(true));
    click(u"Button1"_s);
    // The conversion rewrites the whole text as well, so it gets the same check of the first
    // visible line as the single step.
    QCOMPARE(memo()->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 700L);

    memo()->setFocus();
    // Two commands were run, and each must be one step to undo although it changed 2000 lines. The
    // first Ctrl+Z takes back the conversion, the second the line ends added by Button4.
    QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(memo()->wholeText(), before);
    // Loading is no step to undo: the text area never goes back to empty.
    QVERIFY(!memo()->isUndoAvailable());
    checkAnswers();
}

void tst_Commands::unchangedTextIsNotPutBack()
{
    load(fixture(u"in.txt"_s, "abc\r\ndef\r\n"));
    // "abc\r\n" takes positions 0 to 4, so 7 is just before the f of "def". A text put back as a
    // whole would be likely to move the caret from there.
    memo()->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, 7);
    // Nothing to remove, nothing to replace: the text, its caret and its undo stay.
    for (const QString &button : {u"Button3"_s, u"Button5"_s, u"Button8"_s, u"Button9"_s})
        click(button);
    QCOMPARE(memo()->wholeText(), u"abc\r\ndef\r\n"_s);
    QCOMPARE(memo()->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 7L);
    QVERIFY(!memo()->isUndoAvailable());
    // The labels tell that a step was run, not that it changed something: Lab_1, Lab_2 and Lab_3
    // are yellow although the text is the same, and Lab_4 is red because no row 4 step was
    // clicked.
    QCOMPARE(state(), u"L R YYYR"_s);
}

void tst_Commands::sourceCancel_data()
{
    // "/" and "<bare>" are marks that the test body replaces, by the program's folder and by a
    // file name without a folder. A null `folder` stands for the temporary folder itself.
    QTest::addColumn<QString>("path");   // relative to the temp folder; '/' for the program's
    QTest::addColumn<QString>("folder"); // the dialog's folder; "~" for home
    QTest::addColumn<QString>("name");   // the name it preselects
    QTest::addColumn<bool>("reloads");

    QTest::newRow("existing file reloads, edits go")
        << u"page.html"_s << QString() << u"page.html"_s << true;
    QTest::newRow("folder, the first-run default") << u"/"_s << u"prog"_s << QString() << false;
    // The folder still exists, so the dialog opens there, but no name is preselected. When the
    // folder is gone too, as in the next row, the dialog falls back to the home folder.
    QTest::newRow("file gone") << u"gone.html"_s << QString() << QString() << false;
    QTest::newRow("folder gone") << u"gone/page.html"_s << u"~"_s << QString() << false;
    QTest::newRow("bare name") << u"<bare>"_s << u"~"_s << QString() << false;
}

void tst_Commands::sourceCancel()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, reloads);

    const QString page = fixture(u"page.html"_s, "one\ntwo\n");
    load(page);
    memo()->setFocus();
    QTest::keyClicks(memo(), u"edited "_s);
    const QString edited = memo()->wholeText();
    QCOMPARE(edited, u"edited one\r\ntwo\r\n"_s);
    // Turns Lab_1 yellow. Without this step the state would be "L R RRRR" both before the cancel
    // and after a reload, and the comparison could not tell one from the other.
    click(u"Button8"_s);
    const QString before = state();

    const QString current = path == u"/"_s        ? programDir_
                            : path == u"<bare>"_s ? u"page.html"_s
                                                  : dir_->filePath(path);
    // The field is changed after loading, so the file it names and the text in the window need not
    // belong together; the cancel goes by the field.
    field(u"Ed_newbaza"_s)->setText(current);
    const int width = form_->width();
    Dialog_Start start;
    answers_->expect(fileAnswer(QString(), &start));
    click(u"But_newbaza"_s);

    const QString home = dir_->filePath(u"home"_s);
    QCOMPARE(start.folder, folder.isNull()    ? dir_->path()
                           : folder == u"~"_s ? home
                                              : dir_->filePath(folder));
    QCOMPARE(start.name, name);
    if (reloads) {
        QCOMPARE(field(u"Ed_newbaza"_s)->text(), page);
        QCOMPARE(memo()->wholeText(), u"one\r\ntwo\r\n"_s);
        QCOMPARE(state(), u"L R RRRR"_s);
        QCOMPARE(form_->width(), width + 1);
    } else {
        // With no existing file in the field, a cancel empties the field and does nothing else:
        // the edited text, the colours and the width stay as they were.
        QCOMPARE(field(u"Ed_newbaza"_s)->text(), QString());
        QCOMPARE(memo()->wholeText(), edited);
        QCOMPARE(state(), before);
        QCOMPARE(form_->width(), width);
    }
    checkAnswers();
}

void tst_Commands::targetCancelOnFolder()
{
    load(fixture(u"page.html"_s, "x\n"));
    // A first run puts the program's folder in the target field. Cancelling on a folder, unlike
    // cancelling on a file, clears the field and leaves the target indicator red.
    QCOMPARE(field(u"Edit_inv"_s)->text(), programDir_);
    const int width = form_->width();
    answers_->expect(fileAnswer(QString()));
    click(u"But_inv"_s);
    QCOMPARE(field(u"Edit_inv"_s)->text(), QString());
    QCOMPARE(state(), u"L R RRRR"_s);
    QCOMPARE(form_->width(), width);
    checkAnswers();
}

void tst_Commands::writeGuard_data()
{
    // A write needs both text and a target. "empty file loaded" shows that a load which brought no
    // text counts the same as no load at all.
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("target");
    QTest::newRow("no lines") << false << true;
    QTest::newRow("empty file loaded") << true << true;
    QTest::newRow("no target") << true << false;
}

void tst_Commands::writeGuard()
{
    QFETCH(bool, loaded);
    QFETCH(bool, target);
    const QString targetPath = dir_->filePath(u"out.h"_s);
    if (loaded)
        load(fixture(u"in.txt"_s, QTest::currentDataTag() == "empty file loaded"_ba ? "" : "x\n"));
    // Set for both cases, since the field is not empty by default: it starts with the program's
    // folder.
    field(u"Edit_inv"_s)->setText(target ? targetPath : QString());
    const QString before = state();
    // With nothing to ask, the click comes straight back. No answer is queued, so a dialog that
    // did come up would be closed and noted as unexpected instead of stopping the test.
    click(u"Button7"_s);
    // No question, no error: the modal watcher saw nothing at all.
    QCOMPARE(answers_->unexpected(), QStringList());
    QVERIFY(!QFile::exists(targetPath));
    QCOMPARE(state(), before);
}

void tst_Commands::replacedBytesShown_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // %1 is the page's path

    QTest::newRow("marked page with bad bytes")
        << "\xEF\xBB\xBF<p>\n\xFF\xD0\x94\xFE\n\xC0</p>"_ba
        << u"<p>\r\n\uFFFDД\uFFFD\r\n\uFFFD</p>"_s
        << u"Verlinta: \"%1\": 3 bytes that are not UTF-8 became U+FFFD, the first on line 2."_s;
    // EF BF BD is the proper UTF-8 form of U+FFFD. It was in the file already, so no byte was lost
    // and no message is due, although the text shows the same character.
    QTest::newRow("marked page without bad bytes")
        << "\xEF\xBB\xBF<p>\n\xEF\xBF\xBD\xD0\x94</p>"_ba << u"<p>\r\n\uFFFDД</p>"_s << QString();
}

// The one load that loses bytes says so after the text is in the window.
void tst_Commands::replacedBytesShown()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const QString source = fixture(u"page.html"_s, page);
    QString shown;
    QString textWhenShown;
    answers_->expect(fileAnswer(source));
    if (!message.isEmpty()) {
        // Reads the text area from inside the message box's loop, which shows that the text was in
        // place before the box came up. The references are good, as the handler runs during the
        // click below.
        answers_->expect([&](QWidget *window) {
            textWhenShown = memo()->wholeText();
            return errorAnswer(&shown)(window);
        });
    }
    click(u"But_newbaza"_s);
    checkAnswers();
    QCOMPARE(shown, message.isEmpty() ? QString() : message.arg(source));
    if (!message.isEmpty())
        QCOMPARE(textWhenShown, text);
    QCOMPARE(memo()->wholeText(), text);
    QCOMPARE(state(), u"L R RRRR"_s);
}

void tst_Commands::loadFailureKeepsText_data()
{
    QTest::addColumn<QString>("path"); // relative to the temp folder, or absolute
    // 0 leaves the form's own limit as it is. The value 100 is set against a file of 1000 bytes.
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<QString>("error");

    QTest::newRow("typed name of no file")
        << u"missing.html"_s << qsizetype(0)
        << u"Cannot open file \"%1\". No such file or directory."_s;
    QTest::newRow("larger than the text area takes")
        << u"big.html"_s << qsizetype(100) << u"Text exceeds memo capacity."_s;
    // Opens, then every read fails, for root as for anyone.
    QTest::newRow("read fails") << u"/proc/self/mem"_s << qsizetype(0)
                                << u"Cannot open file \"%1\". Input/output error."_s;
}

void tst_Commands::loadFailureKeepsText()
{
    QFETCH(QString, path);
    QFETCH(qsizetype, capacity);
    QFETCH(QString, error);

    load(fixture(u"page.html"_s, "kept\n"));
    memo()->setFocus();
    // Typing and one step give the window something to lose: edited text, a yellow Lab_2 and steps
    // to undo. The failed load must leave all of these alone.
    QTest::keyClicks(memo(), u"my "_s);
    click(u"Button2"_s);
    const QString text = memo()->wholeText();
    const QString before = state();
    const int width = form_->width();
    if (capacity > 0)
        form_->setMemoCapacity(capacity);
    fixture(u"big.html"_s, QByteArray(1000, 'b'));

    const QString chosen = QDir::isAbsolutePath(path) ? path : dir_->filePath(path);
    QString message;
    // Two windows come one after the other in a single click: the file dialog, then the error box
    // once the load has failed. The queue must hold them in this order.
    answers_->expect(fileAnswer(chosen));
    answers_->expect(errorAnswer(&message));
    click(u"But_newbaza"_s);
    // The capacity message names no file, and arg() on a string without %1 would print a warning,
    // so the path is filled in just where there is a place for it.
    QCOMPARE(message, u"Verlinta: "_s + (error.contains(u"%1"_s) ? error.arg(chosen) : error));
    QCOMPARE(memo()->wholeText(), text);
    // The field keeps the name that was chosen even though its file was not loaded; the source
    // indicator still stands for the text loaded before.
    QCOMPARE(field(u"Ed_newbaza"_s)->text(), chosen);
    QCOMPARE(state(), before);
    QCOMPARE(form_->width(), width);
    // The user's own steps are still there to undo.
    QVERIFY(memo()->isUndoAvailable());
    checkAnswers();
}

void tst_Commands::writeFailureKeepsIndicator_data()
{
    QTest::addColumn<QString>("target"); // absolute, or relative to the temp folder
    QTest::addColumn<QString>("reason");
    // Writing to /dev/full fails for lack of space although opening it succeeds. The other row
    // fails already at the opening, so both stages are covered.
    QTest::newRow("device full") << u"/dev/full"_s << u"No space left on device"_s;
    QTest::newRow("folder removed after choosing")
        << u"sub/out.h"_s << u"No such file or directory"_s;
}

void tst_Commands::writeFailureKeepsIndicator()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    if (target == u"/dev/full"_s && !QFileInfo::exists(target))
        QSKIP("this system has no /dev/full");

    load(fixture(u"page.html"_s, "x\n"));
    const QString path = QDir::isAbsolutePath(target) ? target : dir_->filePath(target);
    QVERIFY(QDir().mkpath(dir_->filePath(u"sub"_s)));
    answers_->expect(fileAnswer(path));
    click(u"But_inv"_s);
    // The folder has to exist while the target is chosen and be gone by the time of the write, so
    // it is removed between the two clicks.
    QVERIFY(QDir(dir_->filePath(u"sub"_s)).removeRecursively());
    QCOMPARE(state(), u"L L RRRR"_s);

    QString message;
    answers_->expect(dialAnswer(true));
    answers_->expect(errorAnswer(&message));
    click(u"Button7"_s);
    QCOMPARE(message, u"Verlinta: Cannot create file \"%1\". %2."_s.arg(path, reason));
    // A failed write looks like no write: the target stays lime and not green, and the step labels
    // are not reset to white.
    QCOMPARE(state(), u"L L RRRR"_s);
    checkAnswers();
}

void tst_Commands::capacityLeavesText_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    // Ind_1 turns red after the conversion's question whatever follows.
    QTest::newRow("conversion") << u"Button1"_s << u"L R RRRR"_s;
    QTest::newRow("row 2 +") << u"Button2"_s << u"L L RRRR"_s;
    QTest::newRow("row 3 +") << u"Button4"_s << u"L L RRRR"_s;
    QTest::newRow("row 4 +") << u"Button6"_s << u"L L RRRR"_s;
    QTest::newRow(">>> growing") << u"Button8"_s << u"L L RRRR"_s;
}

void tst_Commands::capacityLeavesText()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);

    // 20 lines of 4 units: 80 units, the capacity.
    load(fixture(u"page.html"_s, QByteArray("ab\r\n").repeated(20)));
    answers_->expect(fileAnswer(dir_->filePath(u"out.h"_s)));
    click(u"But_inv"_s);
    const QString text = memo()->wholeText();
    QCOMPARE(text.size(), 80);
    // Set to exactly the present size, so that one added unit is too much. Row 4 +, which adds a
    // single `;`, is refused as well.
    form_->setMemoCapacity(text.size());
    // For >>> growing: each of the 20 lines "ab" would become "aab", which makes 100 units against
    // the limit of 80. The other commands do not use these two fields.
    field(u"Edit2"_s)->setText(u"a"_s);
    field(u"Edit3"_s)->setText(u"aa"_s);

    QString message;
    if (command == u"Button1"_s)
        answers_->expect(dialAnswer(true));
    answers_->expect(errorAnswer(&message));
    click(command);
    QCOMPARE(message, u"Verlinta: Text exceeds memo capacity."_s);
    QCOMPARE(memo()->wholeText(), text);
    // The refused command must not leave a step behind, as an undo would then change a text that
    // the user never saw change.
    QVERIFY(!memo()->isUndoAvailable());
    QCOMPARE(state(), expected);

    // However large the text has become, the user can still write it out.
    form_->setMemoCapacity(10);
    answers_->expect(dialAnswer(true));
    click(u"Button7"_s);
    QCOMPARE(bytesOrReason(dir_->filePath(u"out.h"_s)), text.toUtf8());
    checkAnswers();
}

// Opens the text area's own menu with a context menu event and clicks the item at its place in the
// menu. This relies on the menu being shown without a loop of its own: sendEvent() returns while
// the menu is still open, and the test can go on to click in it.
void tst_Commands::clickMenuItem(const QString &name)
{
    auto *menu = control<QMenu>(u"PopupMenu1"_s);
    QWidget *viewport = memo()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(menu->isVisible());
    QAction *item = menu->findChild<QAction *>(name);
    QVERIFY(item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

void tst_Commands::clipboardItems()
{
    load(fixture(u"page.html"_s, "alpha\nbeta\n"));
    QClipboard *clipboard = QApplication::clipboard();
    // Emptied first, so that what is compared below can have come only from the menu items.
    clipboard->clear();

    clickMenuItem(u"N7"_s);
    QCOMPARE(memo()->selectedText(), u"alpha\r\nbeta\r\n"_s);
    clickMenuItem(u"N2"_s);
    QCOMPARE(clipboard->text(), u"alpha\r\nbeta\r\n"_s);

    // The word "beta" in the second line, as lines and columns count from 0. The cut below takes
    // the word and leaves its line break, hence the empty line in the expected text.
    memo()->setSelection(1, 0, 1, 4);
    clickMenuItem(u"N5"_s);
    QCOMPARE(clipboard->text(), u"beta"_s);
    QCOMPARE(memo()->wholeText(), u"alpha\r\n\r\n"_s);

    memo()->setCursorPosition(0, 0);
    clickMenuItem(u"N4"_s);
    QCOMPARE(memo()->wholeText(), u"betaalpha\r\n\r\n"_s);
}

void tst_Commands::openFolder_data()
{
    QTest::addColumn<QString>("path");      // relative to the temp folder; null: as given
    // "sub" is given as bytes, since the last row's folder has a name that no UTF-8 string can
    // hold. Null means that no address may be handed over at all.
    QTest::addColumn<QByteArray>("opened"); // relative to the temp folder; null: nothing

    QTest::newRow("file in a folder") << u"sub/page.html"_s << QByteArray("sub");
    QTest::newRow("folder with its slash") << u"sub/"_s << QByteArray("sub");
    QTest::newRow("folder missing") << u"gone/page.html"_s << QByteArray();
    QTest::newRow("bare name") << QString() << QByteArray();
    // Typed relative to where the program was started: opened as a full path.
    QTest::newRow("relative path") << u"./sub/page.html"_s << QByteArray("sub");
    // Its address is made of its bytes, not of the name with U+FFFD, which is
    // also there.
    QTest::newRow("a folder whose name is not UTF-8")
        << u"d"_s + QChar(0xDCFE) + u"/page.html"_s << QByteArray("d\xFE");
}

void tst_Commands::openFolder()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, opened);
    QVERIFY(QDir().mkpath(dir_->filePath(u"sub"_s)));
    const QByteArray here = QFile::encodeName(dir_->path()) + '/';
    // Two neighbouring folders: one with the byte FE in its name, the other with a proper U+FFFD,
    // which is what a careless conversion of the first name would give. mkdir() takes the bytes as
    // they are.
    for (const char *name : {"d\xFE", "d\xEF\xBF\xBD"})
        QCOMPARE(::mkdir(QByteArray(here + name).constData(), 0700), 0);
    Url_Catcher catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
    const QString oldCurrent = QDir::currentPath();
    // The "./" is only a mark for this test. It makes the temporary folder the current one, and
    // mid(2) below takes it off, so the field gets "sub/page.html".
    if (path.startsWith(u"./"))
        QVERIFY(QDir::setCurrent(dir_->path()));
    field(u"Ed_newbaza"_s)
        ->setText(path.isNull()            ? u"page.html"_s
                  : path.startsWith(u"./") ? path.mid(2)
                                           : dir_->filePath(path));
    clickMenuItem(u"N1"_s);
    // The current folder and the URL handler belong to the whole process, so both are put back
    // before the comparisons, which return at once on failure. Otherwise later tests would run
    // with a handler that points to a destroyed catcher.
    QDir::setCurrent(oldCurrent);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    removeTree(here + "d\xFE");
    if (opened.isNull())
        QCOMPARE(catcher.urls, QList<QUrl>());
    else
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromEncoded(
                                   "file://" + QByteArray(here + opened).toPercentEncoding("/"))});
}

void tst_Commands::aboutPage_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << u"click"_s;
    QTest::newRow("Enter") << u"Enter"_s;
    QTest::newRow("Space") << u"Space"_s;
    QTest::newRow("screen reader's press") << u"press"_s;
}

void tst_Commands::aboutPage()
{
    QFETCH(QString, how);
    Url_Catcher catcher;
    // A build setting. When it is empty the link opens a local about.html, so the scheme to catch
    // is "file"; otherwise it is the scheme of the address itself.
    const QString address = QString::fromUtf8(VERLINTA_ABOUT_URL);
    const QString scheme = address.isEmpty() ? u"file"_s : QUrl(address).scheme();
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // The shadow and the titles do nothing.
    for (const QString &name : {u"Label10"_s, u"Lab_zagolovok0"_s, u"Lab_zagolovok1"_s})
        QTest::mouseClick(control(name), Qt::LeftButton);
    QCOMPARE(catcher.urls, QList<QUrl>());
    QWidget *link = control(u"Label11"_s);
    if (how == u"click"_s) {
        QTest::mouseClick(link, Qt::LeftButton);
    } else if (how == u"press"_s) {
        QAccessibleActionInterface *actions =
            QAccessible::queryAccessibleInterface(link)->actionInterface();
        // doAction() is called through this pointer, so a link without actions for assistive tools
        // has to fail here. The list of names is checked as well, since a reader offers the user
        // what is listed.
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
        // Reached by Tab from the last button, then opened by its key.
        control(u"Button7"_s)->setFocus();
        // Sent to whatever has the focus, as a person's Tab would be. The comparison after it also
        // fixes the tab order: the link comes right after Button7.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::keyClick(link, how == u"Enter"_s ? Qt::Key_Return : Qt::Key_Space);
    }
    QDesktopServices::unsetUrlHandler(scheme);
    // A test program is not installed: its page would lie beside it.
    const QUrl expected =
        address.isEmpty()
            ? QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + u"/about.html"_s)
            : QUrl(address);
    QCOMPARE(catcher.urls, QList<QUrl>{expected});
}

void tst_Commands::keyPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    // No source is loaded in these rows, so the state starts as "R R WWWW" and the single changed
    // letter tells which button the key pressed. For the target's button it is the second
    // indicator.
    QTest::newRow("Return on row 4 +") << u"Button6"_s << int(Qt::Key_Return) << u"R R WWWY"_s;
    QTest::newRow("keypad Enter on >>>") << u"Button8"_s << int(Qt::Key_Enter) << u"R R YWWW"_s;
    QTest::newRow("Space on row 2 -") << u"Button3"_s << int(Qt::Key_Space) << u"R R WYWW"_s;
    QTest::newRow("Return on the target's ...")
        << u"But_inv"_s << int(Qt::Key_Return) << u"R L WWWW"_s;
}

void tst_Commands::keyPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, after);
    const QString target = dir_->filePath(u"out.h"_s);
    if (button == u"But_inv"_s)
        answers_->expect(fileAnswer(target));
    auto *pressed = control<QPushButton>(button);
    pressed->setFocus();
    QVERIFY(pressed->hasFocus());
    // The Enter of the numeric keypad comes with this modifier on a real keyboard, and a button
    // that compared modifiers could miss it.
    const auto modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(pressed, Qt::Key(key), modifiers);
    checkAnswers();
    QCOMPARE(state(), after);
    if (button == u"But_inv"_s)
        QCOMPARE(field(u"Edit_inv"_s)->text(), target);
}

void tst_Commands::typedNameIsTakenAsItIs_data()
{
    // Qt reads double quotes as a list of names ("a" "b"), which chose the
    // quoted part alone; a name is the name typed, quotes and all.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton"); // else Enter in the name field
    QTest::newRow("quotes inside, Enter") << u"my\"x\".h"_s << false;
    QTest::newRow("quotes inside, Open") << u"my\"x\".h"_s << true;
    QTest::newRow("in quotes, Enter") << u"\"page.h\""_s << false;
    QTest::newRow("two quoted names, Open") << u"\"a.h\" \"b.h\""_s << true;
    QTest::newRow("one quote, Enter") << u"5\" disk.txt"_s << false;
    QTest::newRow("plain name, Open") << u"page.h"_s << true;
}

void tst_Commands::typedNameIsTakenAsItIs()
{
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    // These are the files a reading of the quotes would hit: my"x".h gives x, "page.h" gives
    // page.h, and the pair gives a.h. They exist beforehand, so a wrong choice would be accepted
    // quietly and then show as overwritten contents.
    fixture(u"page.h"_s, "old");
    fixture(u"x"_s, "old");
    fixture(u"a.h"_s, "old");
    // A folder with its slash and no name: the dialog opens there with its name field empty, and
    // the keys typed make up the whole name.
    field(u"Edit_inv"_s)->setText(dir_->path() + u'/');
    answers_->expect([typed, byButton](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return false;
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        // Typed as a person types, into the focused field: without the focus,
        // Qt writes the name of a file its list selected over the field.
        QApplication::setActiveWindow(dialog);
        name->setFocus();
        if (!QTest::qWaitFor([name] { return name->hasFocus(); }))
            return false;
        QTest::keyClicks(name, typed);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s);
        QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!open || !open->isEnabled())
            return false; // noted as unexpected and closed
        if (byButton)
            QTest::mouseClick(open, Qt::LeftButton);
        else
            QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    click(u"But_inv"_s);
    checkAnswers();
    // The typed text is appended unchanged, quotes included, which is just what the field must
    // hold.
    const QString path = dir_->filePath(typed);
    QCOMPARE(field(u"Edit_inv"_s)->text(), path);

    // Puts text in the window directly, without a source file: the write is refused when there is
    // nothing to write.
    memo()->loadWholeText(u"text"_s);
    answers_->expect(dialAnswer(true));
    click(u"Button7"_s);
    checkAnswers();
    QCOMPARE(bytesOrReason(path), "text"_ba);
    // In the plain row page.h is the chosen target and rightly holds the new text, so it is left
    // out of this check.
    if (typed != u"page.h"_s)
        QCOMPARE(bytesOrReason(dir_->filePath(u"page.h"_s)), "old"_ba);
    QCOMPARE(bytesOrReason(dir_->filePath(u"x"_s)), "old"_ba);
    QCOMPARE(bytesOrReason(dir_->filePath(u"a.h"_s)), "old"_ba);
}

void tst_Commands::fileDialogSpeaksRussian()
{
    QVERIFY(QDir().mkpath(dir_->filePath(u"files/sub"_s)));
    fixture(u"files/page.html"_s, "<p>x</p>");
    field(u"Ed_newbaza"_s)->setText(dir_->filePath(u"files/"_s));
    // Filled inside the dialog's loop and compared after the click. The handler must return a
    // bool, while a failed QCOMPARE returns nothing, so the checks cannot stand in the handler
    // itself.
    QStringList english, rows;
    int nameRoom = 0, dateRoom = 0, nameNeeded = 0, dateNeeded = 0;
    answers_->expect([&](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return false;
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        // The dialog is still closed and the answer counted as used; the test then fails on the
        // number of rows.
        if (!view) {
            dialog->reject();
            return true;
        }
        QAbstractItemModel *model = view->model();
        // The model lists the files as it finds them and sorts them (folders
        // first) a moment later; a slow machine shows the unsorted list first.
        (void)QTest::qWaitFor(
            [&] {
                // Waits for both entries and for the folder to be in the first row, since the rows
                // are compared by position later. The result is ignored: after a timeout the rows
                // are taken as they are and the comparison reports them.
                return model->rowCount(view->rootIndex()) == 2
                       && model->index(0, 2, view->rootIndex()).data().toString() == u"Папка"_s;
            },
            10000);
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells << model->index(row, column, view->rootIndex()).data().toString();
            rows << cells.join(u" | "_s);
        }
        // Every text a person reads in the dialog, file names and folders aside.
        QStringList texts;
        for (const auto *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        for (const auto *button : dialog->findChildren<QAbstractButton *>())
            texts << button->text() << button->toolTip();
        for (int column = 0; column < 4; ++column)
            texts << model->headerData(column, Qt::Horizontal).toString();
        // Three Latin letters in a row count as an English text; "home" is let through because it
        // is the name of a folder.
        static const QRegularExpression latin(u"[A-Za-z]{3,}"_s);
        for (const QString &text : texts) {
            if (text.contains(latin) && text != u"home"_s)
                english << text;
        }
        const QFontMetrics metrics = view->fontMetrics();
        nameRoom = view->header()->sectionSize(0);
        dateRoom = view->header()->sectionSize(3);
        nameNeeded = metrics.horizontalAdvance(u"page.html"_s) + 40; // with its icon
        // value(0) gives an empty string when no rows were listed, where at(0) would stop the
        // program; the count of rows then reports the failure.
        dateNeeded = metrics.horizontalAdvance(rows.value(0).section(u" | "_s, 3));
        dialog->reject();
        return true;
    });
    click(u"But_newbaza"_s);
    checkAnswers();
    QCOMPARE(english, QStringList());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).section(u" | "_s, 0, 2), u"sub |  | Папка"_s);
    // `<p>x</p>` is 8 characters of one byte each, hence "8 байт".
    QCOMPARE(rows.at(1).section(u" | "_s, 0, 2), u"page.html | 8 байт | Документ HTML"_s);
    // The time is read from the file itself, so the test does not depend on the clock; the format
    // is day first with a 24-hour time.
    const QDateTime written = QFileInfo(dir_->filePath(u"files/page.html"_s)).lastModified();
    QCOMPARE(rows.at(1).section(u" | "_s, 3), written.toString(u"dd.MM.yyyy HH:mm"_s));
    QVERIFY2(nameRoom >= nameNeeded && dateRoom >= dateNeeded,
             qPrintable(u"name %1 of %2, date %3 of %4"_s.arg(nameRoom)
                            .arg(nameNeeded)
                            .arg(dateRoom)
                            .arg(dateNeeded)));
}

void tst_Commands::fileDialogColumnsFit()
{
    // A folder and a file of each pattern of the first file type (the system's
    // type list knows no *.ino: its text makes it a text document).
    QVERIFY(QDir().mkpath(dir_->filePath(u"files/sub"_s)));
    fixture(u"files/page.html"_s, "<p>x</p>");
    fixture(u"files/notes.txt"_s, "notes");
    fixture(u"files/sketch.ino"_s, "void setup() {}\n");
    field(u"Ed_newbaza"_s)->setText(dir_->filePath(u"files/"_s));
    QStringList cut;
    QStringList types;
    int columns = 0, room = 0;
    answers_->expect([&](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return false;
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        if (view) {
            QAbstractItemModel *model = view->model();
            (void)QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 4; }, 5000);
            // Collects the texts that do not fit as well as the total width, so a failure names
            // the cells that are cut.
            QHeaderView *header = view->header();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                for (int column = 0; column < 4; ++column) {
                    const QModelIndex cell = model->index(row, column, view->rootIndex());
                    if (column == 2)
                        types << cell.data().toString();
                    // What the cell's text needs, as its delegate lays it out.
                    if (view->sizeHintForIndex(cell).width() > header->sectionSize(column))
                        cut << cell.data().toString();
                }
            }
            for (int column = 0; column < 4; ++column)
                columns += header->sectionSize(column);
            // The room inside the list's frame. The columns together must not exceed it, or the
            // list would need to be scrolled sideways.
            room = view->viewport()->width();
        }
        dialog->reject();
        return true;
    });
    click(u"But_newbaza"_s);
    checkAnswers();
    types.sort();
    // Two entries are text documents, notes.txt and sketch.ino. The list is sorted first, so the
    // order of the rows in the dialog does not matter here.
    QCOMPARE(types, (QStringList{u"Документ HTML"_s, u"Папка"_s, u"Текстовый документ"_s,
                                 u"Текстовый документ"_s}));
    QCOMPARE(cut, QStringList());
    QVERIFY2(columns <= room, qPrintable(u"%1 of %2"_s.arg(columns).arg(room)));
}

// Qt's dialog lists no file or folder whose name is not UTF-8, so none can
// be chosen there; one given in the field is neither shown nor preselected
// (Qt would make it the name with U+FFFD, another file's), and a cancel
// reloads the file itself.
void tst_Commands::fileDialogAndNamesNotUtf8()
{
    const QByteArray here = QFile::encodeName(dir_->path()) + '/';
    for (const char *name : {"d\xFE", "d\xEF\xBF\xBD"})
        QCOMPARE(::mkdir(QByteArray(here + name).constData(), 0700), 0);
    // The two files have different contents, so the text in the window tells which of the folders
    // was really read.
    writeNamed(here + "d\xFE/page.html", "mine\n");
    writeNamed(here + "d\xEF\xBF\xBD/page.html", "other\n");
    writeNamed(here + "x\xFE.html", "x\n");
    // The lone surrogate DCFE stands in a string for the byte FE, and encoding the name turns it
    // back into that byte. The field must hold it unchanged after the cancel as well.
    const QString mine = dir_->path() + u"/d"_s + QChar(0xDCFE) + u"/page.html"_s;
    field(u"Ed_newbaza"_s)->setText(mine);
    Dialog_Start start;
    answers_->expect(fileAnswer(QString(), &start));
    click(u"But_newbaza"_s);
    checkAnswers();
    // The folder cannot be shown under its own name, so the dialog starts in the home folder, as
    // it does for a folder that is gone.
    QCOMPARE(start.folder, dir_->filePath(u"home"_s));
    QCOMPARE(start.name, QString());
    QCOMPARE(field(u"Ed_newbaza"_s)->text(), mine);
    QCOMPARE(memo()->wholeText(), u"mine\r\n"_s);

    field(u"Ed_newbaza"_s)->setText(dir_->path() + u'/');
    QStringList rows;
    answers_->expect([&](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return false;
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        if (view) {
            QAbstractItemModel *model = view->model();
            // The model fills in the background: what it would add comes by then.
            (void)QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) >= 3; }, 5000);
            // The wait above ends at three rows, and an entry that should not be listed could
            // still arrive later. The pause gives it time to appear and fail the comparison.
            QTest::qWait(200);
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                rows << model->index(row, 0, view->rootIndex()).data().toString();
        }
        dialog->reject();
        return true;
    });
    click(u"But_newbaza"_s);
    checkAnswers();
    rows.sort();
    // The d with U+FFFD is the neighbour with the proper name. Neither the folder with the byte FE
    // nor x\xFE.html is in the list.
    QCOMPARE(rows, QStringList({u"d\uFFFD"_s, u"home"_s, u"prog"_s}));
    removeTree(here + "d\xFE");
    removeTree(here + "x\xFE.html");
}

void tst_Commands::indicatorsTellTheirState()
{
    // What a screen reader hears of each indicator, command by command.
    const auto heard = [this] {
        QStringList said;
        for (const QString &name : {u"Ind_0"_s, u"Ind_1"_s, u"Lab_1"_s, u"Lab_4"_s})
            said << QAccessible::queryAccessibleInterface(control(name))
                        ->text(QAccessible::Description);
        return said.join(u"; "_s);
    };
    // One description covers both cases in which the labels are white: before a load and after a
    // write. It is therefore expected at the start and again at the end.
    const QString idle = u"ничего не загружено или результат записан"_s;
    QCOMPARE(heard(), u"файл не загружен; текст не записан; "_s + idle + u"; "_s + idle);
    load(fixture(u"page.html"_s, "<p>\n"));
    QCOMPARE(heard(), u"файл загружен; текст не записан; шаг не выполнен; шаг не выполнен"_s);
    click(u"Button6"_s);
    QCOMPARE(heard(), u"файл загружен; текст не записан; шаг не выполнен; шаг выполнен"_s);
    answers_->expect(dialAnswer(true));
    click(u"Button1"_s);
    // The conversion has a wording of its own, apart from that of a single step, and it replaces
    // the "шаг выполнен" that Button6 gave Lab_4. In colours this is lime against yellow.
    QCOMPARE(heard(), u"файл загружен; текст не записан; выполнено преобразованием; "
                      u"выполнено преобразованием"_s);
    answers_->expect(fileAnswer(dir_->filePath(u"page.h"_s)));
    click(u"But_inv"_s);
    QCOMPARE(heard(), u"файл загружен; файл для записи выбран; выполнено преобразованием; "
                      u"выполнено преобразованием"_s);
    answers_->expect(dialAnswer(true));
    click(u"Button7"_s);
    checkAnswers();
    QCOMPARE(heard(), u"файл загружен; текст записан; "_s + idle + u"; "_s + idle);
}

void tst_Commands::closeItemWritesSettings()
{
    const QString source = fixture(u"page.html"_s, "x\n");
    load(source);
    // Changed after the start, so the value found in the settings file must have been taken from
    // the field at the close.
    field(u"Edit5"_s)->setText(u"};"_s);
    clickMenuItem(u"N8"_s);
    // The window is closed but the form object still exists, as form_ owns it. The settings file
    // is read straight away, so it must have been written by the close itself and not later by the
    // destructor.
    QVERIFY(!form_->isVisible());
    const QByteArray ini = bytesOrReason(programDir_ + u"Qel_html.ini"_s);
    QVERIFY2(ini.contains(QByteArray("open_file=" + source.toUtf8())), ini.constData());
    QVERIFY2(ini.contains("win5=};"), ini.constData());
}

QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
