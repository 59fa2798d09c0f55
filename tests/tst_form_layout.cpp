// The main window as it opens: places, texts and looks of its controls, the
// indicators, the keyboard order, the context menu, the anchoring, and the
// text area set up as a plain CR LF text field.
#include "Indicators.h"
#include "Memo.h"
#include "Shown_Colour.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using ui::digitColour;
using ui::indicatorColour;
using ui::setDigitColour;
using ui::setIndicator;
using ui::TForm1;
using ui::TMemo;

namespace {

// Compares a freshly built TForm1 with tables of expected places, looks and spoken names, then
// drives it with key, mouse and menu events. A new form over an empty temporary program folder is
// made before each test method and each data row, so a test may change the form without affecting
// the next. Controls are looked up by object name, and in the tables for places, looks and screen
// reader names the row's tag is that name. Tests that depend on focus or typed keys show and
// activate the window first.
const QString Row_Hint =
    u"путь к основному рабочему документу, на основании которого будут сформированы все остальные документы"_s;
const QString Indicator_Hint = u"путь к файлу рабочего инвойса"_s;

// The text a user sees on a label or a button. Other widgets, line edits among them, give a null
// string, so their rows in places_data() leave the text unchecked.
QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from initTestCase, init and
// cleanup, which it calls at their own times. Helpers belong in the plain private section, or they
// would be run as tests.
class tst_Form_Layout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void places_data();
    void places();
    void looks_data();
    void looks();
    void textsFit();
    void screenReaderNames_data();
    void screenReaderNames();
    void indicatorsAtStart();
    void tabOrder();
    void contextMenu_data();
    void contextMenu();
    void anchoring();

    void memoSetUp();
    void memoKeys_data();
    void memoKeys();
    void plainKeysStay();
    void pasteBecomesCrLf();
    void wholeTextKeepsNul_data();
    void wholeTextKeepsNul();
    void replaceIsOneUndoStepAndKeepsView();

private:
    // Finds a control of the form by object name. Callers give T when they need more than a
    // QWidget, such as QLabel for its ink or QMenu for its actions.
    template <class T = QWidget>
    T *control(const QString &name) const
    {
        return findControl<T>(form_.get(), name);
    }
    TMemo *memo() const { return control<TMemo>(u"Mem_log"_s); }
    void showForm();

    // One home folder for the whole run, unlike the program folder, which init() renews.
    QTemporaryDir home_;
    // Declared before form_, so that member destruction, which goes in reverse order, also removes
    // the form first, as cleanup() does.
    std::unique_ptr<QTemporaryDir> programDir_;
    std::unique_ptr<TForm1> form_;
};

// Points HOME and XDG_CONFIG_HOME into the temporary folder. This has to come before init() builds
// the first form, so that a lookup through these variables does not reach the user's own files.
void tst_Form_Layout::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(u"config"_s)));
}

void tst_Form_Layout::init()
{
    programDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(programDir_->isValid());
    // QTemporaryDir::path() has no slash at its end, so one is added to the folder handed to the
    // form.
    form_ = std::make_unique<TForm1>(programDir_->path() + u'/');
}

void tst_Form_Layout::cleanup()
{
    // The form goes before its program folder, so the folder still exists while the form is being
    // destroyed.
    form_.reset();
    programDir_.reset();
}

// Shows the form and waits until it is the active window. QApplication::focusWidget() is null
// while no window of the program is active, so tests of focus and keys need this first.
void tst_Form_Layout::showForm()
{
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void tst_Form_Layout::window()
{
    QCOMPARE(form_->objectName(), u"Form1"_s);
    QCOMPARE(form_->windowTitle(), u"Verlinta v1.02"_s);
    QVERIFY(!form_->windowIcon().isNull());
    QCOMPARE(form_->size(), QSize(658, 406));
    QCOMPARE(form_->minimumSize(), QSize(658, 406));
    QCOMPARE(form_->palette().color(QPalette::Window), QColor(103, 103, 103));
    // family() returns the family asked for, not the one found on the system, so this holds on a
    // machine without Tahoma. The size is in pixels and does not vary with the screen's
    // resolution.
    QCOMPARE(form_->font().family(), u"Tahoma"_s);
    QCOMPARE(form_->font().pixelSize(), 11);
    QVERIFY(memo()->wholeText().isEmpty());
    // The file dialog comes with the first choice of a file, not before.
    QVERIFY(!form_->findChild<QFileDialog *>());

    showForm();
    // Both dimensions lie below the minimum, so the resize must stop at 658 x 406.
    form_->resize(300, 200);
    QCOMPARE(form_->size(), QSize(658, 406));
}

void tst_Form_Layout::places_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");  // a null size: the label takes its text's
    QTest::addColumn<QString>("text"); // null: not checked

    // The name serves twice: as the row's tag in the test output and as the object name that
    // places() looks up. Coordinates are relative to the parent given, so those of the panel's
    // controls count from the panel's corner.
    const auto row = [](const char *name, const char *parent, int x, int y, int w, int h,
                        const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(parent) << QRect(x, y, w, h) << text;
    };
    const QString none;
    row("Mem_log", "Form1", 5, 8, 440, 389, none);
    row("Panel1", "Form1", 449, 4, 209, 353, none);
    row("Button1", "Form1", 450, 359, 100, 25, u"Преобразовать"_s);
    row("Button7", "Form1", 554, 359, 100, 25, u"Записать"_s);
    // Two labels with the same text, the second 1 pixel left and 2 up from the first, make the
    // credit with its shadow. The title below does the same with 2 pixels of height alone.
    row("Label10", "Form1", 570, 390, 86, 15, u"© Verlinta"_s);
    row("Label11", "Form1", 569, 388, 86, 15, u"© Verlinta"_s);

    const QString title = u"Преобразователь html кода"_s;
    row("Lab_zagolovok0", "Panel1", 7, 3, 194, 19, title);
    row("Lab_zagolovok1", "Panel1", 7, 1, 194, 19, title);
    // Width and height 0 make place.size() null, which sends the row to the branch of places()
    // that measures the label against its own size hint.
    row("Label70", "Panel1", 8, 22, 0, 0, u"загружен файл"_s);
    row("Ed_newbaza", "Panel1", 8, 38, 157, 21, none);
    row("But_newbaza", "Panel1", 169, 38, 19, 21, u"..."_s);
    row("Ind_0", "Panel1", 193, 38, 8, 21, none);
    row("Label22", "Panel1", 12, 60, 0, 0, u"записать файл как..."_s);
    row("Edit_inv", "Panel1", 8, 76, 157, 21, none);
    row("But_inv", "Panel1", 169, 76, 19, 21, u"..."_s);
    row("Ind_1", "Panel1", 193, 76, 8, 21, none);
    row("Lab_1", "Panel1", 8, 100, 0, 0, u"1"_s);
    row("Label2", "Panel1", 80, 100, 0, 0, u"заменить"_s);
    row("Edit2", "Panel1", 24, 120, 58, 27, none);
    // The two arrow buttons are stacked without a gap: 120 + 14 = 134, where Button9 begins.
    row("Button8", "Panel1", 87, 120, 49, 14, u">>>"_s);
    row("Button9", "Panel1", 87, 134, 49, 14, u"<<<"_s);
    row("Edit3", "Panel1", 139, 120, 58, 27, none);
    row("Lab_2", "Panel1", 8, 164, 0, 0, u"2"_s);
    row("Label3", "Panel1", 67, 156, 0, 0, u"добавить / удалить"_s);
    row("Label5", "Panel1", 67, 167, 0, 0, u"в начале строки"_s);
    row("Edit1", "Panel1", 24, 184, 58, 27, none);
    row("Button2", "Panel1", 105, 186, 19, 21, u"+"_s);
    row("Button3", "Panel1", 137, 186, 19, 21, u"-"_s);
    row("Lab_3", "Panel1", 8, 228, 0, 0, u"3"_s);
    row("Label6", "Panel1", 67, 220, 0, 0, u"добавить / удалить"_s);
    row("Label4", "Panel1", 67, 231, 0, 0, u"в конце строки"_s);
    row("Edit4", "Panel1", 24, 248, 58, 27, none);
    row("Button4", "Panel1", 105, 250, 19, 21, u"+"_s);
    row("Button5", "Panel1", 137, 250, 19, 21, u"-"_s);
    row("Lab_4", "Panel1", 8, 292, 0, 0, u"4"_s);
    row("Label8", "Panel1", 80, 284, 0, 0, u"добавить"_s);
    row("Label9", "Panel1", 67, 295, 0, 0, u"в конце файла"_s);
    row("Edit5", "Panel1", 24, 312, 58, 27, none);
    row("Button6", "Panel1", 105, 314, 19, 21, u"+"_s);
}

void tst_Form_Layout::places()
{
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    const QWidget *widget = control(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // isVisibleTo() asks whether the control would show if the form did, so the form need not be
    // shown here.
    QVERIFY(widget->isVisibleTo(form_.get()));
    if (place.size().isNull()) {
        // Its text's size: Qt's hint, and a pixel more where a last letter's ink needs it.
        QCOMPARE(widget->pos(), place.topLeft());
        // expandedTo() takes the larger value in each dimension, so equality means the label is at
        // least as large as its hint. With a hint of 60 x 17, a label 61 wide passes, while one 59
        // wide gives 60 and fails.
        QCOMPARE(widget->size().expandedTo(widget->sizeHint()), widget->size());
        QVERIFY(widget->width() <= widget->sizeHint().width() + 2);
        QCOMPARE(widget->height(), widget->sizeHint().height());
    } else if (qobject_cast<const QLabel *>(widget)) {
        // A sized label keeps its place and grows only where its text needs more.
        QCOMPARE(widget->pos(), place.topLeft());
        // The same test against the table's size, as a lower bound. The two lines after it set the
        // upper one: for a place 86 wide and a hint of 90, the label may be up to 92 wide; with a
        // hint of 80 it must stay at 86.
        QCOMPARE(widget->size().expandedTo(place.size()), widget->size());
        QVERIFY(widget->width() <= qMax(place.width(), widget->sizeHint().width() + 2));
        QVERIFY(widget->height() <= qMax(place.height(), widget->sizeHint().height()));
    } else {
        // Everything that is not a label must match the table exactly, in place and in size.
        QCOMPARE(widget->geometry(), place);
    }
    if (!text.isNull())
        QCOMPARE(textOf(widget), text);
}

void tst_Form_Layout::textsFit()
{
    // In the fonts that stand in for the form's own, the ink of every label's
    // text, its last stroke included, lies inside the label.
    for (const QLabel *label : form_->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics(label->font());
        const QRect ink = metrics.tightBoundingRect(text);
        // The ink of a last letter can reach past the advance width, so the larger of the two
        // counts. right() is the last pixel inside the rectangle, hence the 1: ink ending at pixel
        // 59 needs 60 pixels.
        const int needed = qMax(metrics.horizontalAdvance(text), ink.right() + 1);
        // The area left for the text once frame and margins are taken off.
        const QRect room = label->contentsRect();
        QVERIFY2(needed <= room.width() && metrics.height() <= room.height(),
                 qPrintable(u"%1: %2 x %3 needed, %4 x %5 there"_s.arg(label->objectName())
                                .arg(needed)
                                .arg(metrics.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
}

void tst_Form_Layout::screenReaderNames_data()
{
    QTest::addColumn<QString>("name");        // what a screen reader says it is
    QTest::addColumn<QString>("description"); // null: not checked
    QTest::addColumn<int>("role");            // -1: not checked
    const QString none;
    // A frame, as an application's window is; the panel a panel.
    QTest::newRow("Form1") << u"Verlinta v1.02"_s << none << int(QAccessible::Window);
    QTest::newRow("Panel1") << QString() << none << int(QAccessible::Pane);
    QTest::newRow("Mem_log") << u"Текст"_s << none << -1;
    QTest::newRow("Ed_newbaza") << u"Исходный файл"_s << none << -1;
    QTest::newRow("But_newbaza") << u"Выбрать исходный файл"_s << none << -1;
    QTest::newRow("Edit_inv") << u"Файл для записи"_s << none << -1;
    QTest::newRow("But_inv") << u"Выбрать файл для записи"_s << none << -1;
    QTest::newRow("Edit2") << u"Заменяемый текст"_s << none << -1;
    QTest::newRow("Edit3") << u"Текст замены"_s << none << -1;
    // The button shows just ">>>", so its spoken name has to say which text replaces which.
    // Button9 is the same in the other direction.
    QTest::newRow("Button8") << u"Заменить заменяемый текст текстом замены"_s << none << -1;
    QTest::newRow("Button9") << u"Заменить текст замены заменяемым текстом"_s << none << -1;
    QTest::newRow("Edit1") << u"Текст в начале строк"_s << none << -1;
    QTest::newRow("Button2") << u"Добавить текст в начале строк"_s << none << -1;
    QTest::newRow("Button3") << u"Удалить текст в начале строк"_s << none << -1;
    QTest::newRow("Edit4") << u"Текст в конце строк"_s << none << -1;
    QTest::newRow("Button4") << u"Добавить текст в конце строк"_s << none << -1;
    QTest::newRow("Button5") << u"Удалить текст в конце строк"_s << none << -1;
    QTest::newRow("Edit5") << u"Текст в конце файла"_s << none << -1;
    QTest::newRow("Button6") << u"Добавить текст в конце файла"_s << none << -1;
    QTest::newRow("Button1") << u"Преобразовать"_s << none << -1;
    QTest::newRow("Button7") << u"Записать"_s << none << -1;
    // The description puts into words the state that is otherwise shown by colour alone: the
    // indicator starts red, and its file is not loaded.
    QTest::newRow("Ind_0") << u"Индикатор исходного файла"_s << u"файл не загружен"_s
                           << int(QAccessible::StaticText);
    QTest::newRow("Ind_1") << u"Индикатор записи"_s << u"текст не записан"_s
                           << int(QAccessible::StaticText);
    QTest::newRow("Lab_1") << u"Шаг 1"_s << u"ничего не загружено или результат записан"_s << -1;
    QTest::newRow("Lab_4") << u"Шаг 4"_s << u"ничего не загружено или результат записан"_s << -1;
    QTest::newRow("Lab_zagolovok1") << u"Преобразователь html кода"_s << none << -1;
    QTest::newRow("Label11") << u"© Verlinta, страница программы"_s << none
                             << int(QAccessible::Link);
    QTest::newRow("Label70") << u"загружен файл"_s << none << -1;
    // The shadows under the title and the credit are not read out twice.
    QTest::newRow("Lab_zagolovok0") << QString() << none << -1;
    QTest::newRow("Label10") << QString() << none << -1;
}

void tst_Form_Layout::screenReaderNames()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(int, role);
    showForm();
    // This local string hides the member template control() for the rest of the method, so the
    // lookup below goes through findChild().
    const QString control = QString::fromLatin1(QTest::currentDataTag());
    // findChild() searches below the form and never returns the form itself, so "Form1" is handled
    // apart. The cast gives both branches a common pointer type.
    QObject *object = control == u"Form1"_s ? static_cast<QObject *>(form_.get())
                                            : form_->findChild<QWidget *>(control);
    QVERIFY(object);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    if (!description.isNull())
        QCOMPARE(face->text(QAccessible::Description), description);
    // An empty name marks a shadow label, which must be hidden from screen readers. Panel1 is the
    // exception: it has no name either but must stay visible to them.
    const bool shadow = name.isEmpty() && control != u"Panel1"_s;
    QCOMPARE(bool(face->state().invisible), shadow);
    if (role >= 0)
        QCOMPARE(int(face->role()), role);
}

void tst_Form_Layout::looks_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("colourRole"); // -1: not checked
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("cursor"); // -1: not checked
    QTest::addColumn<QString>("toolTip");

    const QString tnr = u"Times New Roman"_s, tahoma = u"Tahoma"_s, sans = u"MS Sans Serif"_s;
    const QColor navy(0, 0, 64), silver(192, 192, 192), grey(223, 223, 223);
    const int text = QPalette::WindowText, base = QPalette::Base, buttonText = QPalette::ButtonText;
    const int hand = Qt::PointingHandCursor, arrow = Qt::ArrowCursor;
    // A tip of {} means that no tool tip may be set, since looks() compares it in every row. That
    // differs from the role and the cursor, where -1 skips the check.
    const auto row = [](const char *name, const QString &family, int px, bool bold, int role,
                        const QColor &colour, int cursor, const QString &tip) {
        QTest::newRow(name) << family << px << bold << role << colour << cursor << tip;
    };

    row("Button1", tahoma, 11, false, -1, {}, hand, {});
    row("Button7", tahoma, 11, false, -1, {}, hand, {});
    row("Label10", tnr, 13, true, text, navy, hand, {});
    row("Label11", tnr, 13, true, text, silver, hand, {});
    row("Lab_zagolovok0", tnr, 16, true, text, navy, hand, {});
    row("Lab_zagolovok1", tnr, 16, true, text, silver, hand, {});
    for (const char *label : {"Label70", "Label22", "Label2", "Label3", "Label4", "Label5",
                              "Label6", "Label8", "Label9"})
        row(label, tnr, 15, false, text, grey, arrow, Row_Hint);
    // The digits' colour is left out here because it changes with the state of the work;
    // indicatorsAtStart() checks it by what is drawn.
    for (const char *digit : {"Lab_1", "Lab_2", "Lab_3", "Lab_4"})
        row(digit, tahoma, 24, false, -1, {}, -1, {});
    row("Ed_newbaza", tahoma, 11, false, base, silver, -1, {});
    row("Edit_inv", tahoma, 11, false, base, silver, -1, {});
    for (const char *field : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"})
        row(field, tnr, 16, true, base, silver, -1, {});
    for (const char *button :
         {"But_newbaza", "But_inv", "Button2", "Button3", "Button4", "Button5", "Button6"})
        row(button, sans, 16, true, buttonText, silver, -1, {});
    row("Button8", tahoma, 11, false, -1, {}, -1, {});
    row("Button9", tahoma, 11, false, -1, {}, -1, {});
    row("Ind_0", tahoma, 11, false, -1, {}, -1, Indicator_Hint);
    row("Ind_1", tahoma, 11, false, -1, {}, -1, Indicator_Hint);
}

void tst_Form_Layout::looks()
{
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(int, colourRole);
    QFETCH(QColor, colour);
    QFETCH(int, cursor);
    QFETCH(QString, toolTip);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QWidget *widget = control(name);
    QVERIFY(widget);
    QCOMPARE(widget->font().family(), family);
    QCOMPARE(widget->font().pixelSize(), pixels);
    QCOMPARE(widget->font().bold(), bold);
    if (colourRole >= 0) {
        // Active and inactive are both checked, so a colour that changes when the window loses
        // focus is caught.
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            QCOMPARE(widget->palette().color(group, QPalette::ColorRole(colourRole)), colour);
    }
    if (cursor >= 0)
        QCOMPARE(int(widget->cursor().shape()), cursor);
    QCOMPARE(widget->toolTip(), toolTip);
    // The comparison works both ways: Edit1 to Edit5 must be centred, and the other fields must
    // not be. Edit_inv has to be named because it shares the prefix; Ed_newbaza does not start
    // with "Edit" and drops out by itself.
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        QCOMPARE(field->alignment() == Qt::AlignCenter,
                 name.startsWith(u"Edit"_s) && name != u"Edit_inv"_s);
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        QVERIFY(!label->autoFillBackground()); // every label is transparent
}

void tst_Form_Layout::indicatorsAtStart()
{
    for (const char *name : {"Ind_0", "Ind_1"}) {
        const QWidget *indicator = control(QString::fromLatin1(name));
        // A plain child widget paints its palette's background just when this is set; without it
        // the indicator's colour would be stored but not seen.
        QVERIFY(indicator->autoFillBackground());
        QCOMPARE(indicatorColour(indicator), QColor(ui::indicator::Red));
        // The line above reads the colour that was set, this one the colour that is drawn, and the
        // two can differ.
        QCOMPARE(shownFill(indicator), QColor(255, 0, 0));
    }
    for (const char *name : {"Lab_1", "Lab_2", "Lab_3", "Lab_4"})
        QCOMPARE(shownInk(control<QLabel>(QString::fromLatin1(name))), QColor(255, 255, 255));

    // The next commands change them through the same calls; what shows on
    // screen is what counts.
    auto *digit = control<QLabel>(u"Lab_2"_s);
    setDigitColour(digit, ui::indicator::Yellow);
    QCOMPARE(digitColour(digit), QColor(255, 255, 0));
    QCOMPARE(shownInk(digit), QColor(255, 255, 0));
    auto *indicator = control(u"Ind_1"_s);
    setIndicator(indicator, ui::indicator::Green);
    // This green is expected at half brightness, 128, not as the full 255 of Qt::green.
    QCOMPARE(shownFill(indicator), QColor(0, 128, 0));
}

void tst_Form_Layout::tabOrder()
{
    showForm();
    // The whole ring: Mem_log stands first and last, so 21 entries cover 20 controls and prove
    // that Tab comes back to the start.
    const QStringList order = {
        u"Mem_log"_s, u"Edit_inv"_s, u"But_inv"_s, u"Ed_newbaza"_s, u"But_newbaza"_s, u"Edit1"_s,
        u"Button2"_s, u"Button3"_s,  u"Edit2"_s,   u"Edit3"_s,      u"Edit4"_s,       u"Button4"_s,
        u"Button5"_s, u"Edit5"_s,    u"Button6"_s, u"Button8"_s,    u"Button9"_s,     u"Button1"_s,
        u"Button7"_s, u"Label11"_s,  u"Mem_log"_s};

    memo()->setFocus();
    // Some text to compare with afterwards, so that a tab character typed into the text area would
    // show.
    memo()->replaceWholeText(u"text"_s);
    QStringList seen;
    // Notes the focus before pressing Tab, so the first entry is the text area itself. The last
    // pass still presses Tab, which is why the focus is set again before the way back is tried.
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        seen << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(seen, order);
    // Tab moved on instead of typing into the text area.
    QCOMPARE(memo()->wholeText(), u"text"_s);

    memo()->setFocus();
    // Shift+Tab reaches a widget in Qt as Key_Backtab with Shift held. From the first control it
    // must wrap round to the last.
    QTest::keyClick(memo(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"Label11"_s);
    // A click on the credit opens its page and leaves the focus where it was.
    memo()->setFocus();
    QTest::mouseClick(control(u"Label11"_s), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), memo());
}

void tst_Form_Layout::contextMenu_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right click") << u"click"_s;
    QTest::newRow("menu key") << u"Menu"_s;
    QTest::newRow("Shift+F10") << u"Shift+F10"_s;
}

void tst_Form_Layout::contextMenu()
{
    QFETCH(QString, how);
    auto *menu = control<QMenu>(u"PopupMenu1"_s);
    QVERIFY(menu);
    QStringList items;
    // Object name and text are joined, so one comparison covers the names, the captions, the order
    // and the places of the separators.
    for (const QAction *action : menu->actions())
        items << (action->isSeparator() ? u"-"_s : action->objectName() + u' ' + action->text());
    QCOMPARE(items,
             (QStringList{u"N2 Копировать"_s, u"N4 Вставить"_s, u"N5 Удалить"_s, u"-"_s,
                          u"N7 Выделить все"_s, u"-"_s, u"N1 Открыть папку, содержащую документ"_s,
                          u"-"_s, u"N8 Закрыть программу"_s}));
    // Separators count as actions: three commands and one separator take 0 to 3, so index 4 is N7.
    QCOMPARE(menu->actions().at(4)->shortcut(), QKeySequence(u"Ctrl+A"_s));

    // The text area shows our menu, not Scintilla's own, for a right click
    // and for either key a keyboard user opens menus with.
    showForm();
    QWidget *viewport = memo()->viewport();
    if (how == u"click"_s) {
        // A mouse event goes to the viewport, the child widget that covers the text and receives
        // the clicks. The keyboard event below goes to the text area itself, which holds the
        // focus.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                                viewport->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(viewport, &click);
    } else if (how == u"Menu"_s) {
        // What Qt makes of the menu key (the platform sends it as this event).
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              memo()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(memo(), &key);
    } else {
        memo()->setFocus();
        memo()->replaceWholeText(u"text"_s);
        QTest::keyClick(memo(), Qt::Key_F10, Qt::ShiftModifier);
        // Nothing typed: the key is the menu's alone.
        QCOMPARE(memo()->wholeText(), u"text"_s);
    }
    // Waits for the menu instead of checking once, since it may open only after the event loop has
    // run.
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), menu);
    // Keyboard or mouse, the menu opens over the text area.
    QVERIFY2(memo()->rect().contains(memo()->mapFromGlobal(menu->pos())),
             qPrintable(u"menu at %1,%2"_s.arg(menu->pos().x()).arg(menu->pos().y())));
    menu->close();
}

void tst_Form_Layout::anchoring()
{
    showForm();
    form_->resize(658 + 100, 406 + 50);
    // The text area takes up the whole growth: 440 + 100 = 540 wide and 389 + 50 = 439 high, with
    // its corner in place.
    QCOMPARE(memo()->geometry(), QRect(5, 8, 540, 439));
    // The panel follows the right edge, 449 + 100 = 549, and keeps its height and its distance
    // from the top.
    QCOMPARE(control(u"Panel1"_s)->geometry(), QRect(549, 4, 209, 353));
    // The buttons and the credit follow the bottom right corner without growing: 450 + 100 = 550
    // and 359 + 50 = 409.
    QCOMPARE(control(u"Button1"_s)->geometry(), QRect(550, 409, 100, 25));
    QCOMPARE(control(u"Button7"_s)->geometry(), QRect(654, 409, 100, 25));
    QCOMPARE(control(u"Label10"_s)->geometry(), QRect(670, 440, 86, 15));
    QCOMPARE(control(u"Label11"_s)->geometry(), QRect(669, 438, 86, 15));
    // The panel's own controls stay where they were within it.
    QCOMPARE(control(u"Ed_newbaza"_s)->geometry(), QRect(8, 38, 157, 21));

    // Going back must give the first geometry exactly, so that repeated resizing adds up no drift.
    form_->resize(658, 406);
    QCOMPARE(memo()->geometry(), QRect(5, 8, 440, 389));
    QCOMPARE(control(u"Label11"_s)->pos(), QPoint(569, 388));
}

// Reads the settings partly through QScintilla's getters and partly by messages to Scintilla
// itself, which has no getter of that kind for some of them. The paper expected at the end,
// 0xD7FFFF, is red 255, green 255 and blue 215, a light yellow.
void tst_Form_Layout::memoSetUp()
{
    TMemo *m = memo();
    QVERIFY(m->isUtf8());
    QCOMPARE(m->eolMode(), QsciScintilla::EolWindows);
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETEOLMODE), long(QsciScintilla::SC_EOL_CRLF));
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETPASTECONVERTENDINGS), 1L);
    QCOMPARE(m->wrapMode(), QsciScintilla::WrapNone);
    QCOMPARE(m->folding(), QsciScintilla::NoFoldStyle);
    // Without a lexer the text is not coloured by syntax and stays in style 0, which is why the
    // loop below checks that style beside the default.
    QVERIFY(!m->lexer());
    for (int margin = 0; margin < m->margins(); ++margin)
        QCOMPARE(m->marginWidth(margin), 0);
    QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Every style, not only the default, carries the font and the paper.
    for (int style : {int(QsciScintilla::STYLE_DEFAULT), 0}) {
        // The size comes in hundredths of a point, so 975 is 9.75 points, which is 13 pixels at 96
        // dots per inch.
        QCOMPARE(m->SendScintilla(QsciScintilla::SCI_STYLEGETSIZEFRACTIONAL, style), 975L);
        // Scintilla writes the font's name and a closing zero into this buffer, so it must be
        // longer than the name.
        char family[64] = {};
        m->SendScintilla(QsciScintilla::SCI_STYLEGETFONT, style, family);
        QCOMPARE(QByteArray(family), QByteArray("Times New Roman"));
        // Scintilla colours are 0xBBGGRR.
        QCOMPARE(m->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, style), 0xD7FFFFL);
    }
    QCOMPARE(m->contextMenu(), control<QMenu>(u"PopupMenu1"_s));
}

void tst_Form_Layout::memoKeys_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("expected");
    // The caret stands at the end of "ab\r\ncd".
    const QString same = u"ab\r\ncd"_s;
    // Scintilla binds this key and the next ones to line commands by default. A plain text field
    // has none of them, so the text must come through unchanged.
    QTest::newRow("Ctrl+D duplicates no line") << (Qt::CTRL | Qt::Key_D) << same;
    QTest::newRow("Ctrl+L cuts no line") << (Qt::CTRL | Qt::Key_L) << same;
    QTest::newRow("Ctrl+Shift+L deletes no line") << (Qt::CTRL | Qt::SHIFT | Qt::Key_L) << same;
    QTest::newRow("Ctrl+T transposes nothing") << (Qt::CTRL | Qt::Key_T) << same;
    QTest::newRow("Ctrl+Shift+Backspace keeps the line")
        << (Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace) << same;
    // Combining a modifier with a key already gives a QKeyCombination, but a bare Qt::Key does
    // not, and Qt Test requires the column's exact type. Hence the explicit wrapping here and
    // below.
    QTest::newRow("Tab inserts nothing") << QKeyCombination(Qt::Key_Tab) << same;
    QTest::newRow("Backspace") << QKeyCombination(Qt::Key_Backspace) << u"ab\r\nc"_s;
    // Deletes back to the start of the word "cd" and stops there, so the line break before it
    // stays.
    QTest::newRow("Ctrl+Backspace") << (Qt::CTRL | Qt::Key_Backspace) << u"ab\r\n"_s;
    QTest::newRow("Enter breaks with CR LF")
        << QKeyCombination(Qt::Key_Return) << u"ab\r\ncd\r\n"_s;
}

void tst_Form_Layout::memoKeys()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QString, expected);
    showForm();
    TMemo *m = memo();
    m->setFocus();
    m->replaceWholeText(u"ab\r\ncd"_s);
    // Puts the caret at the end, where the table's expected texts assume it.
    m->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    QTest::keyClick(m, key.key(), key.keyboardModifiers());
    QCOMPARE(m->wholeText(), expected);
}

// The counterpart of memoKeys(): the usual editing keys must still work. The steps build on each
// other, each starting from the text and caret the last one left.
void tst_Form_Layout::plainKeysStay()
{
    showForm();
    TMemo *m = memo();
    m->setFocus();
    m->replaceWholeText(u"ab\r\ncd"_s);
    QTest::keyClick(m, Qt::Key_End, Qt::ControlModifier);
    // The caret was just sent to the end, so the Delete that follows removes "a" only if Ctrl+Home
    // really moved it back.
    QTest::keyClick(m, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(m, Qt::Key_Delete);
    QCOMPARE(m->wholeText(), u"b\r\ncd"_s);
    QTest::keyClick(m, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m->wholeText(), u"ab\r\ncd"_s);
    QTest::keyClick(m, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 0L);
    // Positions count bytes, and the line break takes two of them: a, b, CR, LF, c, d make 6.
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND), 6L);
    QTest::keyClick(m, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"ab\r\ncd"_s);
}

// The text mixes LF, CR and CR LF, and each must become one CR LF. The pair after "z" must count
// as a single break, not as two.
void tst_Form_Layout::pasteBecomesCrLf()
{
    TMemo *m = memo();
    QApplication::clipboard()->setText(u"x\ny\rz\r\nw"_s);
    m->paste();
    QCOMPARE(m->wholeText(), u"x\r\ny\r\nz\r\nw"_s);
}

void tst_Form_Layout::wholeTextKeepsNul_data()
{
    QTest::addColumn<QString>("text");
    // The _s suffix passes on the literal's length, so the NUL stays inside the string. Built from
    // a bare pointer, the text would end after "a".
    QTest::newRow("NUL inside") << QString(u"a\0b\r\nc"_s);
    QTest::newRow("NUL at the start and end") << QString(u"\0x\0"_s);
    // The clef takes two UTF-16 units in the QString and four bytes in the UTF-8 text area, so a
    // length carried over without converting would cut or spoil the text.
    QTest::newRow("Cyrillic and a surrogate pair") << u"Привет, 𝄞\r\n<p>\"</p>"_s;
    QTest::newRow("empty") << QString();
}

void tst_Form_Layout::wholeTextKeepsNul()
{
    QFETCH(QString, text);
    memo()->replaceWholeText(text);
    QCOMPARE(memo()->wholeText(), text);
    QCOMPARE(memo()->wholeText().size(), text.size());
}

void tst_Form_Layout::replaceIsOneUndoStepAndKeepsView()
{
    showForm();
    TMemo *m = memo();
    QString before, after;
    for (int i = 0; i < 1000; ++i) {
        before += u"<td>"_s + QString(200, u'x') + QString::number(i) + u"</td>\r\n"_s;
        after += u"\"<td>"_s + QString(200, u'y') + QString::number(i) + u"</td>\\n\\r\"\r\n"_s;
    }
    m->replaceWholeText(before);
    // Forgets the step that put the first text in, so that the undo history will hold nothing but
    // the replacement under test.
    m->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    m->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                     m->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 310));
    m->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, 300);
    m->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 120);

    m->replaceWholeText(after);
    QCOMPARE(m->wholeText(), after);
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 300L);
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 120L);
    QCOMPARE(m->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                              m->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)),
             310L);

    m->setFocus();
    // One Ctrl+Z must bring back the whole old text. The check after it shows that no further step
    // is left, so the replacement was recorded as one.
    QTest::keyClick(m, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m->wholeText(), before);
    QVERIFY(!m->isUndoAvailable());
}

// Creates a full QApplication, which widgets, focus and the clipboard need.
QTEST_MAIN(tst_Form_Layout)
#include "tst_form_layout.moc"
