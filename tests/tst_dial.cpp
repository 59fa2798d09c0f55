// The confirmation dialog on the offscreen platform: its layout, its answers
// and its keyboard, asked through showDial as the main window asks it.
#include "Dial.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using ui::createGlDial;
using ui::Dial_Result;
using ui::GL_Dial;
using ui::showDial;
using ui::TGL_Dial;

namespace {

// Looks a control up by object name in the global dialog. The result is null both when there is no
// dialog and when no child has that name, so callers that dereference it directly rely on the
// dialog existing.
QWidget *control(const QString &name)
{
    return GL_Dial ? GL_Dial->findChild<QWidget *>(name) : nullptr;
}

// The focus widget is application-wide and null while no window of the program is active. Its
// answer means something only after ask() has waited for the dialog to become active.
QWidget *focused()
{
    return QApplication::focusWidget();
}

enum class Answer { Enter, ClickContinue, ClickCancel, CloseBox, TabEnter };

// The dialog as drawn.
QImage shownDialog(TGL_Dial *dial, const QRect &part = QRect())
{
    // A null rectangle stands for the whole dialog. Both sides of an image comparison go through
    // the same RGB32 conversion, because QImage equality also depends on the pixel format.
    return dial->grab(part.isNull() ? dial->rect() : part)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

// QTest calls init() before and cleanup() after every test function and every data row, so each
// starts with a new owner and no dialog. Within one test, repeated calls of ask() share the same
// dialog, which several tests depend on.
class tst_Dial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void window();
    void centresOverOwner();
    void ownerTakesNoInput();
    void layoutBeforeActivation();
    void answers_data();
    void answers();
    void continueThenCloseBox();
    void escapeKeepsOpen();
    void messageLines_data();
    void messageLines();
    void longMessageWraps();
    void longNameKeepsItsEnds_data();
    void longNameKeepsItsEnds();
    void messageClearOfPicture_data();
    void messageClearOfPicture();
    void shortMessagesAsBefore_data();
    void shortMessagesAsBefore();
    void tabOrder();
    void focusReturns();

private:
    // Shows `text` through showDial and runs `answer` inside its modal loop once
    // the dialog is active; returns the answer showDial gives, which Dial_Result
    // must hold as well. A dialog left open is a failure.
    int ask(const QString &text, const std::function<void(TGL_Dial *)> &answer);

    // Parent of the dialog and the window it is centred over. It is made in init() and must
    // outlive the dialog, which cleanup() deletes first.
    std::unique_ptr<QWidget> owner_;
};

void tst_Dial::init()
{
    owner_ = std::make_unique<QWidget>();
    owner_->setGeometry(200, 150, 700, 500);
    owner_->show();
    // Showing is asynchronous. The wait ensures that the owner is on screen before a test measures
    // its position or clicks in it.
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
}

void tst_Dial::cleanup()
{
    // Every test begins with a first showing of a fresh dialog.
    delete GL_Dial;
    // Deleting the dialog must by itself leave GL_Dial null. createGlDial keeps a dialog that
    // already exists, so a stale pointer here would carry over into the next test.
    QVERIFY(!GL_Dial);
    // The owner goes last. As the Qt parent it would delete the dialog itself if it were destroyed
    // first.
    owner_.reset();
}

// showDial blocks until the dialog is answered, so the answer has to be queued beforehand. The
// zero timer fires inside the modal loop, waits for activation, runs `answer` and closes whatever
// is still open. Only then does showDial return, and the checks below run.
int tst_Dial::ask(const QString &text, const std::function<void(TGL_Dial *)> &answer)
{
    bool ran = false;
    bool leftOpen = false;
    QTimer::singleShot(0, this, [&] {
        ran = true;
        // Null when the modal widget is not a TGL_Dial. The answer is then skipped, and the test
        // sees only the starting values of its own variables.
        auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget());
        // qWaitForWindowActive is satisfied while the owner still holds the focus.
        if (dial && QTest::qWaitFor([dial] { return dial->isActiveWindow(); }))
            answer(dial);
        // Never leave the modal loop running, whatever the answer did.
        if (GL_Dial && GL_Dial->isVisible()) {
            // Noted before closing, since afterwards a dialog closed here looks the same as one
            // closed by the answer.
            leftOpen = true;
            GL_Dial->close();
        }
    });
    const int given = showDial(owner_.get(), text, 1);
    // QVERIFY and QCOMPARE leave the enclosing function with a plain `return;`, which a function
    // returning int cannot contain. Inside this lambda they only end the lambda, so a failure is
    // recorded and ask() still returns the value.
    [&] {
        QVERIFY(ran);
        QVERIFY2(!leftOpen, "the answer did not end the dialog");
        QVERIFY(GL_Dial && GL_Dial->isHidden());
        QCOMPARE(Dial_Result, given);
    }();
    return given;
}

// Places are in the dialog's own coordinates. Label1 covers x 8 to 358 and Image2 covers x 308 to
// 365, so they share 51 columns. The tests on long messages depend on this overlap.
void tst_Dial::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("Image2") << u"Image2"_s << QRect(308, 0, 58, 114) << true << QString();
    QTest::newRow("Label1") << u"Label1"_s << QRect(8, 8, 351, 137) << true << u"Вопрос"_s;
    QTest::newRow("But1") << u"But1"_s << QRect(12, 144, 80, 19) << true << u"Продолжить"_s;
    QTest::newRow("But2") << u"But2"_s << QRect(116, 144, 80, 19) << false << QString();
    QTest::newRow("But3") << u"But3"_s << QRect(275, 144, 80, 19) << true << u"Отменить"_s;
    QTest::newRow("Z_Edit1") << u"Z_Edit1"_s << QRect(4, 51, 359, 21) << false << QString();
    QTest::newRow("Z_Edit2") << u"Z_Edit2"_s << QRect(5, 97, 359, 21) << false << QString();
}

void tst_Dial::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(bool, visible);
    QFETCH(QString, text);
    QRect seenPlace;
    // Starts as the opposite of the expected value, so the comparison fails if the lambda below
    // stops early or never runs.
    bool seenVisible = !visible;
    QString seenText;
    // The values are copied out and compared after the dialog has closed. A failed check inside
    // the lambda leaves only the lambda, and ask() then closes the dialog.
    ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
        QWidget *widget = control(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), dial);
        seenPlace = widget->geometry();
        seenVisible = widget->isVisible();
        // Reading the property by name serves labels, buttons and edits without a cast. A widget
        // without text gives an empty string, as the Image2 row expects.
        seenText = widget->property("text").toString();
        dial->close();
    });
    QCOMPARE(seenPlace, place);
    QCOMPARE(seenVisible, visible);
    QCOMPARE(seenText, text);
}

void tst_Dial::window()
{
    createGlDial(owner_.get());
    TGL_Dial *const made = GL_Dial;
    QVERIFY(made);
    // A second call must keep the existing dialog rather than replace it, and neither call may
    // show it.
    createGlDial(owner_.get());
    QCOMPARE(GL_Dial, made);
    QVERIFY(made->isHidden());
    QCOMPARE(made->objectName(), u"GL_Dial"_s);
    QCOMPARE(made->parentWidget(), owner_.get());

    ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
        // showDial must use the dialog made beforehand, not build another one.
        QCOMPARE(dial, made);
        QCOMPARE(dial->windowTitle(), u"Требуется подтверждение"_s);
        QCOMPARE(dial->size(), QSize(367, 170));
        // Equal minimum and maximum sizes are what make the dialog impossible to resize.
        QCOMPARE(dial->minimumSize(), QSize(367, 170));
        QCOMPARE(dial->maximumSize(), QSize(367, 170));
        const Qt::WindowFlags flags = dial->windowFlags();
        for (Qt::WindowType wanted : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                                      Qt::WindowCloseButtonHint, Qt::WindowStaysOnTopHint})
            QVERIFY(flags.testFlag(wanted));
        for (Qt::WindowType unwanted : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                        Qt::WindowContextHelpButtonHint})
            QVERIFY(!flags.testFlag(unwanted));
        // Opacity is a fraction from 0 to 1. Rounding it to whole 255ths avoids comparing
        // floating-point values exactly.
        QCOMPARE(qRound(dial->windowOpacity() * 255), 220);
        QCOMPARE(dial->palette().color(QPalette::Window), QColor(0, 0, 66));
        QVERIFY(dial->isModal());

        auto *label = qobject_cast<QLabel *>(control(u"Label1"_s));
        QVERIFY(label);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(159, 159, 206));
        // The label must not paint a background of its own, so that the dialog's dark colour shows
        // behind the text.
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->font().family(), u"Times New Roman"_s);
        QCOMPARE(label->font().pixelSize(), 16);
        QVERIFY(label->font().bold());
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        QVERIFY(label->wordWrap());
        QCOMPARE(label->textFormat(), Qt::PlainText);

        auto *picture = qobject_cast<QLabel *>(control(u"Image2"_s));
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(58, 114));
        dial->close();
    });
}

// Checks the placing for two owner positions and for an owner partly off the screen. The same
// dialog is shown all three times, so it has to be placed anew on each showing.
void tst_Dial::centresOverOwner()
{
    // Odd and even sizes differ by half a pixel at most each way.
    const auto centre = [](const QWidget *widget) { return QRectF(widget->geometry()).center(); };
    const QRect desk = owner_->screen()->availableGeometry();
    // An owner 400 wide and a dialog 367 wide differ by 33, so exact centring would need an offset
    // of 16.5 pixels. A whole-pixel position is therefore 0.5 off, which is the tolerance used
    // below.
    owner_->resize(400, 300);
    for (const QPoint &at : {desk.topLeft() + QPoint(10, 20), desk.topLeft() + QPoint(150, 90)}) {
        owner_->move(at);
        QPointF dialCentre;
        ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
            dialCentre = centre(dial);
            dial->close();
        });
        const QPointF off = dialCentre - centre(owner_.get());
        QVERIFY2(qAbs(off.x()) <= 0.5 && qAbs(off.y()) <= 0.5,
                 qPrintable(u"dialog centre off by %1, %2"_s.arg(off.x()).arg(off.y())));
    }

    // An owner hanging off the screen's corner does not take the buttons with it.
    owner_->move(desk.bottomRight() - QPoint(100, 80));
    // Only about 100 by 80 pixels of the owner are left on the screen here, so plain centring
    // would put the dialog outside it.
    QRect place;
    ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
        // The frame is measured instead of the contents, so that a title bar counts as part of
        // what must stay on the screen.
        place = dial->frameGeometry();
        dial->close();
    });
    QVERIFY2(desk.contains(place), qPrintable(u"dialog at %1, %2"_s.arg(place.x()).arg(place.y())));
}

void tst_Dial::ownerTakesNoInput()
{
    auto *ownerButton = new QPushButton(u"Записать"_s, owner_.get());
    ownerButton->setGeometry(10, 10, 100, 30);
    ownerButton->show();
    int clicks = 0;
    connect(ownerButton, &QPushButton::clicked, this, [&] { ++clicks; });
    ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
        // The click goes to the owner's window, not straight to the button, so it passes through
        // the window-level delivery where modality blocks it. The point (50, 25) lies inside the
        // button, which covers x 10 to 109 and y 10 to 39.
        QTest::mouseClick(owner_->windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
        QCOMPARE(QApplication::activeModalWidget(), dial);
        dial->close();
    });
    QCOMPARE(clicks, 0);
    // The same click must count once the dialog is gone. This proves that the point hits the
    // button, and that the zero above came from modality and not from a miss.
    QTest::mouseClick(owner_->windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
    QCOMPARE(clicks, 1);
}

void tst_Dial::layoutBeforeActivation()
{
    // The user must never see the form's own captions: the layout is set on showing,
    // not only when the window manager gets round to activating the dialog.
    QString title, continueText;
    bool but2Visible = true;
    // A timer of its own instead of ask(), because ask() waits for activation and would hide a
    // layout that is set too late. Closing the dialog at the end is what lets showDial return.
    QTimer::singleShot(0, this, [&] {
        title = GL_Dial->windowTitle();
        continueText = control(u"But1"_s)->property("text").toString();
        but2Visible = control(u"But2"_s)->isVisible();
        GL_Dial->close();
    });
    (void)showDial(owner_.get(), u"Вопрос"_s, 1);
    QCOMPARE(title, u"Требуется подтверждение"_s);
    QCOMPARE(continueText, u"Продолжить"_s);
    QVERIFY(!but2Visible);
}

// Result 1 means continue and 0 means cancel. The close box must count as cancel.
void tst_Dial::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter at once presses Отменить") << Answer::Enter << 0;
    QTest::newRow("click Продолжить") << Answer::ClickContinue << 1;
    QTest::newRow("click Отменить") << Answer::ClickCancel << 0;
    QTest::newRow("close box") << Answer::CloseBox << 0;
    QTest::newRow("Tab to Продолжить, Enter") << Answer::TabEnter << 1;
}

// Plays each way of answering against a Dial_Result preset to the opposite value. For an expected
// 1 it starts at 0 and for an expected 0 at 1, so a leftover value cannot pass for an answer.
void tst_Dial::answers()
{
    QFETCH(Answer, answer);
    QFETCH(int, result);
    Dial_Result = 1 - result; // the question itself must reset the answer
    const int got = ask(u"Продолжить?"_s, [&](TGL_Dial *dial) {
        QWindow *window = dial->windowHandle();
        switch (answer) {
        case Answer::Enter:
            QCOMPARE(focused(), control(u"But3"_s));
            // Sent to the window, the key reaches whichever control has the focus. That is why the
            // focus is checked first.
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case Answer::ClickContinue:
            QTest::mouseClick(control(u"But1"_s), Qt::LeftButton);
            break;
        case Answer::ClickCancel:
            QTest::mouseClick(control(u"But3"_s), Qt::LeftButton);
            break;
        case Answer::CloseBox:
            // Closing the QWindow takes the path of the title bar's close box, not that of a call
            // to the dialog's own close().
            window->close();
            break;
        case Answer::TabEnter:
            QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(focused(), control(u"But1"_s));
            QTest::keyClick(window, Qt::Key_Return);
            break;
        }
    });
    QCOMPARE(got, result);
}

// Both questions use the same dialog, so the 1 from the first must not survive as the answer to
// the second.
void tst_Dial::continueThenCloseBox()
{
    QCOMPARE(
        ask(u"Первый"_s, [](TGL_Dial *) { QTest::mouseClick(control(u"But1"_s), Qt::LeftButton); }),
        1);
    QCOMPARE(ask(u"Второй"_s, [](TGL_Dial *dial) { dial->windowHandle()->close(); }), 0);
}

// A plain QDialog rejects itself on Escape. This one must ignore the key whichever button has the
// focus, and still take a click afterwards.
void tst_Dial::escapeKeepsOpen()
{
    const int got = ask(u"Вопрос"_s, [](TGL_Dial *dial) {
        QTest::keyClick(dial->windowHandle(), Qt::Key_Escape);
        // Runs pending events first, so that a close that was merely queued would show in the
        // check that follows.
        QCoreApplication::processEvents();
        QVERIFY(dial->isVisible());
        // Also with the focus on the continue button, and sent to the window itself.
        QTest::keyClick(dial->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(dial->windowHandle(), Qt::Key_Escape);
        QTest::keyClick(dial, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(dial->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), dial);
        QTest::mouseClick(control(u"But1"_s), Qt::LeftButton);
    });
    QCOMPARE(got, 1);
}

// A CR, an LF and a CR LF pair each make one line break, written as "\n". Two CRs are two breaks
// and keep an empty line between them. Everything else passes unchanged, markup included.
void tst_Dial::messageLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lines");
    QTest::newRow("no break") << u"Записать файл?"_s << u"Записать файл?"_s;
    QTest::newRow("CR") << u"Записать файл\r/tmp/a.txt?"_s << u"Записать файл\n/tmp/a.txt?"_s;
    QTest::newRow("CR LF is one break") << u"a\r\nb"_s << u"a\nb"_s;
    QTest::newRow("two CRs") << u"a\r\rb"_s << u"a\n\nb"_s;
    QTest::newRow("LF") << u"a\nb"_s << u"a\nb"_s;
    QTest::newRow("markup stays text") << u"<b>x</b>\r&amp;"_s << u"<b>x</b>\n&amp;"_s;
    QTest::newRow("empty") << QString() << QString();
}

void tst_Dial::messageLines()
{
    QFETCH(QString, text);
    QFETCH(QString, lines);
    // The ui:: is needed, since the bare name would find this class's own test function.
    QCOMPARE(ui::messageLines(text), lines);
}

void tst_Dial::longMessageWraps()
{
    QString shown;
    int shortHeight = 0, longHeight = 0, brokenHeight = 0;
    QRect place;
    // 38 characters six times over give 228, far more than one line of the label holds.
    const QString longText = u"Записать преобразованный текст в файл "_s.repeated(6);
    ask(u"Вопрос"_s, [&](TGL_Dial *dial) {
        auto *label = qobject_cast<QLabel *>(control(u"Label1"_s));
        QVERIFY(label);
        // The height of a one-word message is one line, and serves as the unit for the two heights
        // measured later.
        shortHeight = label->heightForWidth(351);
        dial->setMessage(longText);
        longHeight = label->heightForWidth(351);
        place = label->geometry();
        dial->setMessage(u"Один\rДва\rТри"_s);
        shown = label->text();
        brokenHeight = label->heightForWidth(351);
        dial->close();
    });
    QVERIFY(shortHeight > 0);
    QVERIFY2(longHeight >= 3 * shortHeight, "a long message must wrap onto several lines");
    QCOMPARE(place, QRect(8, 8, 351, 137)); // the label never grows out of its area
    QCOMPARE(shown, u"Один\nДва\nТри"_s);
    QVERIFY(brokenHeight >= 3 * shortHeight);
}

// `shortened` tells whether the first word of the name must differ from the one passed in. The
// last row has words after the long one, and those must come through untouched.
void tst_Dial::longNameKeepsItsEnds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shortened");
    QTest::newRow("short name") << u"page.h"_s << false;
    QTest::newRow("long name, no spaces") << u"a"_s.repeated(120) + u".html"_s << true;
    QTest::newRow("long Cyrillic name") << u"Ж"_s.repeated(60) + u"_итог.txt"_s << true;
    QTest::newRow("long name among words")
        << u"x_"_s.repeated(70) + u"end.ino"_s + u" и ещё слова"_s << true;
}

void tst_Dial::longNameKeepsItsEnds()
{
    QFETCH(QString, name);
    QFETCH(bool, shortened);
    QString shown;
    QRect room;
    QFont font;
    QString heard;
    ask(u"Запись файла\r"_s + name, [&](TGL_Dial *dial) {
        auto *label = qobject_cast<QLabel *>(control(u"Label1"_s));
        shown = label->text();
        // The accessible name must carry the full name even where the visible text is shortened,
        // with the line break read as a space.
        heard = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        room = label->rect();
        // A centred line keeps clear of the picture over the label's right end.
        const int covered = label->geometry().right() - control(u"Image2"_s)->x() + 1;
        // The label ends at x 358 and the picture starts at 308, so 51 columns are covered.
        // Centred text spreads equally both ways, so the same width is taken off the left, leaving
        // 351 - 102 = 249 pixels.
        room.adjust(covered, 0, -covered, 0);
        font = label->font();
        dial->close();
    });
    const QStringList lines = shown.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), u"Запись файла"_s);
    const QString word = lines.last().section(u' ', 0, 0);
    const QString whole = name.section(u' ', 0, 0);
    QCOMPARE(word != whole, shortened);
    // Its start and its extension stay readable, and it fits the label.
    QVERIFY2(word.startsWith(whole.left(4)), qPrintable(word));
    // Six characters cover the extension and a little before it, such as "a.html" or "nd.ino".
    QVERIFY2(word.endsWith(whole.right(6)), qPrintable(word));
    const QFontMetrics metrics(font);
    // Some glyphs are drawn past their advance width, so the wider of the advance and the drawn
    // extent has to fit.
    QVERIFY(qMax(metrics.horizontalAdvance(word), metrics.tightBoundingRect(word).right() + 1)
            <= room.width());
    QCOMPARE(lines.last().section(u' ', 1), name.section(u' ', 1));
    // A screen reader has it whole.
    QCOMPARE(heard, u"Запись файла "_s + name);
}

void tst_Dial::messageClearOfPicture_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("end"); // what the last line must still end with
    QTest::newRow("long name with spaces")
        << u"Запись файла\rмой очень длинный файл с результатом преобразования страницы.h"_s
        << u"страницы.h"_s;
    QTest::newRow("long name without spaces")
        << u"Запись файла\r"_s + u"результат_"_s.repeated(12) + u"итог.html"_s << u"итог.html"_s;
    // Eighty words cannot all fit in the label's height, yet the start and the end of the message
    // must both remain.
    QTest::newRow("more words than lines")
        << u"Запись файла\r"_s + u"слово "_s.repeated(80) + u"конец.html"_s << u"конец.html"_s;
    QTest::newRow("the conversion's question")
        << u"Будут произведены все операции по замене и добавлению символов\r"
           u"без перезаписи оригинала.\r"
           u"Все изменения будут отражены на экране."_s
        << u"экране."_s;
}

void tst_Dial::messageClearOfPicture()
{
    QFETCH(QString, text);
    QFETCH(QString, end);
    QImage withText, without;
    QString shown;
    bool allShown = false;
    ask(text, [&](TGL_Dial *dial) {
        auto *label = qobject_cast<QLabel *>(control(u"Label1"_s));
        const QRect picture = control(u"Image2"_s)->geometry();
        withText = shownDialog(dial, picture);
        shown = label->text();
        // The height the text needs at the label's width must not exceed the label's own, or the
        // bottom lines would be cut off.
        allShown = label->heightForWidth(label->width()) <= label->height();
        dial->setMessage(QString());
        without = shownDialog(dial, picture);
        dial->close();
    });
    // Not one pixel of the message lies over the picture.
    QVERIFY(!withText.isNull());
    // The picture's area has to look the same with the message and without it. Two null images
    // would also compare equal, hence the check for null before this.
    QCOMPARE(withText, without);
    QVERIFY2(allShown, qPrintable(shown));
    QVERIFY2(shown.endsWith(end), qPrintable(shown));
    // For the rows beginning "Запись файла", 16 characters take in that line, its break and the
    // first three characters of the next line.
    QVERIFY2(shown.startsWith(ui::messageLines(text).left(16)), qPrintable(shown));
}

void tst_Dial::shortMessagesAsBefore_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one word") << u"Вопрос"_s;
    QTest::newRow("write, short name") << u"Запись файла\rpage.h"_s;
    QTest::newRow("write, usual name") << u"Запись файла\rindex_html.h"_s;
    QTest::newRow("three short lines") << u"Один\rДва\rТри"_s;
}

void tst_Dial::shortMessagesAsBefore()
{
    // A message whose lines keep clear of the picture anyway looks as it
    // did: as a plain label of Label1's place and size draws it.
    QFETCH(QString, text);
    QImage shown, empty, expected;
    ask(text, [&](TGL_Dial *dial) {
        auto *label = qobject_cast<QLabel *>(control(u"Label1"_s));
        shown = shownDialog(dial);
        dial->setMessage(QString());
        // The dialog without a message is the base for `expected`, onto which the reference label
        // is painted. `empty` stays untouched.
        empty = expected = shownDialog(dial);
        QLabel plain;
        plain.setFont(label->font());
        plain.setPalette(label->palette());
        plain.setAlignment(label->alignment());
        plain.setTextFormat(Qt::PlainText);
        plain.setWordWrap(true);
        plain.resize(351, 137);
        plain.setText(ui::messageLines(text));
        QPainter painter(&expected);
        // Label1's position is (8, 8). DrawChildren alone leaves out the window background, which
        // would otherwise cover the dialog's colour and picture.
        plain.render(&painter, QPoint(8, 8), QRegion(), QWidget::DrawChildren);
        dial->close();
    });
    // Without the second condition, a message that was never drawn would go unnoticed if the
    // reference label came out blank too.
    QVERIFY(!shown.isNull() && shown != empty);
    QCOMPARE(shown, expected);
}

void tst_Dial::tabOrder()
{
    createGlDial(owner_.get());
    const QStringList order{u"But3"_s, u"But2"_s, u"But1"_s, u"Z_Edit1"_s, u"Z_Edit2"_s};
    QWidget *widget = control(order.first());
    // The dialog is not shown yet, so the chain still includes the controls that are hidden later.
    // The inner loop steps over widgets that take no focus. The chain is circular, so the loop
    // always comes to one that does.
    for (const QString &next : order.sliced(1)) {
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus);
        QCOMPARE(widget->objectName(), next);
    }

    // Shown, the hidden controls drop out: Tab goes between the two buttons.
    ask(u"Вопрос"_s, [](TGL_Dial *dial) {
        QWindow *window = dial->windowHandle();
        QCOMPARE(focused(), control(u"But3"_s));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), control(u"But1"_s));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), control(u"But3"_s));
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), control(u"But1"_s));
        dial->close();
    });
}

// The dialog is kept between questions and remembers its focus. After Tab and the close box the
// second showing starts on But1, so Enter at once gives 1 there, where a first showing would give
// 0.
void tst_Dial::focusReturns()
{
    ask(u"Первый"_s, [](TGL_Dial *dial) {
        QCOMPARE(focused(), control(u"But3"_s));
        QTest::keyClick(dial->windowHandle(), Qt::Key_Tab);
        QCOMPARE(focused(), control(u"But1"_s));
        dial->windowHandle()->close();
    });
    const int got = ask(u"Второй"_s, [](TGL_Dial *dial) {
        QCOMPARE(focused(), control(u"But1"_s));
        QTest::keyClick(dial->windowHandle(), Qt::Key_Return);
    });
    QCOMPARE(got, 1);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Dial)
#include "tst_dial.moc"
