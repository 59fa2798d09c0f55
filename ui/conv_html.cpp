#include "conv_html.h"
#include "ui_conv_html.h"

#include "Accessibility.h"
#include "Dial.h"
#include "Dialog_Texts.h"
#include "Error_Report.h"
#include "File_Choice.h"
#include "File_Name.h"
#include "Indicators.h"
#include "Line_Operations.h"
#include "Link_Label.h"
#include "Open_Dial.h"
#include "Path_Status.h"
#include "Screen_Presence.h"
#include "Setup_Values.h"
#include "Sound.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include <initializer_list>
#include <limits>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Code_Page;
using workspace::Convert_All;
using workspace::fileUrl;
using workspace::isFolder;
using workspace::isRegularFile;
using workspace::Remove_Prefix;
using workspace::Remove_Suffix;
using workspace::Replace_Back;
using workspace::Replace_Forward;
using workspace::Replaced_Bytes;
using workspace::replacedBytesText;
using workspace::Terminate_Last;
using workspace::withBytesShown;
using workspace::Work_Text;

using settings::Program_Dir;
using settings::readSetupValues;
using settings::Setup_Values;
using settings::writeSetupValues;

namespace ui {

namespace {

// A form's fonts carry point sizes only; the window is drawn in pixels.
QFont pixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void setFontOfAll(std::initializer_list<QWidget *> widgets, const QFont &font)
{
    for (QWidget *widget : widgets)
        widget->setFont(font);
}

// What a one-line label needs to show its text whole: Qt's size hint counts
// the letters' advances, but a last letter's ink may reach a pixel past its own.
QSize textRoom(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    const int ink = inkWidth(metrics, label->text());
    const QMargins margins = label->contentsMargins();
    return label->sizeHint().expandedTo(QSize(ink + margins.left() + margins.right(),
                                              metrics.height() + margins.top() + margins.bottom()));
}

// The credit label's page: the address the build names, else the about page
// installed with the program, else the one beside it in a build folder.
QUrl aboutPage(const QString &programFolder)
{
    const QString address = QString::fromUtf8(VERLINTA_ABOUT_URL);
    if (!address.isEmpty())
        return QUrl(address);
    const QString installed = absolutePath(programFolder + u"../share/verlinta/about.html"_s);
    if (isRegularFile(installed))
        return fileUrl(installed);
    return fileUrl(programFolder + u"about.html"_s);
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm1(QString(), parent) {}

TForm1::TForm1(const QString &programDir, QWidget *parent)
    : QWidget(parent), ui(new Ui::TForm1), programDir_(programDir)
{
    // Before the controls exist: Qt makes and keeps a control's interface as
    // soon as its text is first set.
    installAccessibility();
    ui->setupUi(this);
    setFonts();
    fitLabels();
    resetIndicators();
    makePopupMenu();
    keepAnchors();
    nameForScreenReaders();
    connectHandlers();
    reportErrors(this, [this] { FormCreate(); });
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::setFonts()
{
    // The window's own font first: the controls below only override it.
    setFont(pixelFont(u"Tahoma"_s, 11));
    setFontOfAll({ui->Lab_zagolovok0, ui->Lab_zagolovok1},
                 pixelFont(u"Times New Roman"_s, 16, true));
    setFontOfAll({ui->Label70, ui->Label22, ui->Label2, ui->Label3, ui->Label4, ui->Label5,
                  ui->Label6, ui->Label8, ui->Label9},
                 pixelFont(u"Times New Roman"_s, 15));
    setFontOfAll({ui->Lab_1, ui->Lab_2, ui->Lab_3, ui->Lab_4}, pixelFont(u"Tahoma"_s, 24));
    setFontOfAll({ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5},
                 pixelFont(u"Times New Roman"_s, 16, true));
    setFontOfAll({ui->But_newbaza, ui->But_inv, ui->Button2, ui->Button3, ui->Button4, ui->Button5,
                  ui->Button6},
                 pixelFont(u"MS Sans Serif"_s, 16, true));
    setFontOfAll({ui->Label10, ui->Label11}, pixelFont(u"Times New Roman"_s, 13, true));
}

void TForm1::fitLabels()
{
    // These labels have a place but no size: they take their text's.
    for (QLabel *label :
         {ui->Label70, ui->Label22, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6,
          ui->Label8, ui->Label9, ui->Lab_1, ui->Lab_2, ui->Lab_3, ui->Lab_4})
        label->resize(textRoom(label));
    // These have a size, which fitted the hinted Windows fonts the form was
    // laid out in; the fonts that stand in for them here may be a few pixels
    // wider (the title lost its last stroke). Such a label grows right and down from its place.
    for (QLabel *label : std::initializer_list<QLabel *>{ui->Lab_zagolovok0, ui->Lab_zagolovok1,
                                                         ui->Label10, ui->Label11})
        label->resize(label->size().expandedTo(textRoom(label)));
}

void TForm1::nameForScreenReaders()
{
    // What each control is for, where its text alone does not say it.
    const struct
    {
        QWidget *widget;
        const char16_t *name;
    } names[] = {
        {ui->Mem_log, u"Текст"},
        {ui->Ed_newbaza, u"Исходный файл"},
        {ui->But_newbaza, u"Выбрать исходный файл"},
        {ui->Edit_inv, u"Файл для записи"},
        {ui->But_inv, u"Выбрать файл для записи"},
        {ui->Edit2, u"Заменяемый текст"},
        {ui->Edit3, u"Текст замены"},
        {ui->Button8, u"Заменить заменяемый текст текстом замены"},
        {ui->Button9, u"Заменить текст замены заменяемым текстом"},
        {ui->Edit1, u"Текст в начале строк"},
        {ui->Button2, u"Добавить текст в начале строк"},
        {ui->Button3, u"Удалить текст в начале строк"},
        {ui->Edit4, u"Текст в конце строк"},
        {ui->Button4, u"Добавить текст в конце строк"},
        {ui->Button5, u"Удалить текст в конце строк"},
        {ui->Edit5, u"Текст в конце файла"},
        {ui->Button6, u"Добавить текст в конце файла"},
        {ui->Ind_0, u"Индикатор исходного файла"},
        {ui->Ind_1, u"Индикатор записи"},
        {ui->Lab_1, u"Шаг 1"},
        {ui->Lab_2, u"Шаг 2"},
        {ui->Lab_3, u"Шаг 3"},
        {ui->Lab_4, u"Шаг 4"},
        {ui->Label11, u"© Verlinta, страница программы"},
    };
    for (const auto &entry : names)
        entry.widget->setAccessibleName(QString::fromUtf16(entry.name));
}

void TForm1::resetIndicators()
{
    setIndicator(ui->Ind_0, indicator::Red);
    setIndicator(ui->Ind_1, indicator::Red);
    setStepDigits(indicator::White);
}

void TForm1::setStepDigits(QRgb colour)
{
    for (QLabel *digit : {ui->Lab_1, ui->Lab_2, ui->Lab_3, ui->Lab_4})
        setDigitColour(digit, colour);
}

void TForm1::makePopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    const auto item = [this](const QString &name, const QString &text) {
        QAction *action = PopupMenu1->addAction(text);
        action->setObjectName(name);
        return action;
    };
    N2 = item(u"N2"_s, u"Копировать"_s);
    N4 = item(u"N4"_s, u"Вставить"_s);
    N5 = item(u"N5"_s, u"Удалить"_s);
    PopupMenu1->addSeparator();
    N7 = item(u"N7"_s, u"Выделить все"_s);
    N7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Shown in the menu only: Ctrl+A in the text area stays the text area's own.
    N7->setShortcutContext(Qt::WidgetShortcut);
    PopupMenu1->addSeparator();
    N1 = item(u"N1"_s, u"Открыть папку, содержащую документ"_s);
    PopupMenu1->addSeparator();
    N8 = item(u"N8"_s, u"Закрыть программу"_s);
    ui->Mem_log->setContextMenu(PopupMenu1);
}

void TForm1::makeOpenDial()
{
    // Made when first needed: the dialog keeps its state in the user's
    // QtProject.conf when it goes, which a session that never chose a file
    // must not write.
    installDialogTexts();
    OpenDial = new Open_Dialog(this);
    OpenDial->setObjectName(u"OpenDial"_s);
    // Qt's own dialog: the same on every desktop, and one a test can answer.
    OpenDial->setOption(QFileDialog::DontUseNativeDialog);
    // The list shows the type names alone; the patterns in brackets are for Qt.
    OpenDial->setOption(QFileDialog::HideNameFilterDetails);
    OpenDial->setAcceptMode(QFileDialog::AcceptOpen);
    // A new name may be typed: neither the file nor its folder has to exist.
    OpenDial->setFileMode(QFileDialog::AnyFile);
    OpenDial->setNameFilters(
        {u"Текстовые файлы, скрипты ... (*.txt *.ino *.html)"_s, u"Все файлы (*)"_s});
    OpenDial->setSizeGripEnabled(true);
    OpenDial->setUp();
}

void TForm1::keepAnchors()
{
    // The places in the form are for its starting size; a larger window keeps
    // each control's distance to the edges it is anchored to.
    designSize_ = size();
    const auto keep = [this](QWidget *widget, Anchor anchor) {
        anchored_.push_back({widget, widget->geometry(), anchor});
    };
    keep(ui->Mem_log, Anchor::All_Sides);
    keep(ui->Panel1, Anchor::Top_Right);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{ui->Button1, ui->Button7, ui->Label10, ui->Label11})
        keep(widget, Anchor::Bottom_Right);
}

void TForm1::connectHandlers()
{
    connect(ui->But_newbaza, &QPushButton::clicked, this, &TForm1::But_newbazaClick);
    connect(ui->But_inv, &QPushButton::clicked, this, &TForm1::But_invClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(ui->Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N7, &QAction::triggered, this, &TForm1::N7Click);
    connect(N8, &QAction::triggered, this, &TForm1::N8Click);
    // Label11 lies over its shadow, so it takes the clicks.
    connect(ui->Label11, &TLink_Label::activated, this, &TForm1::Label11Click);
    // Enter presses the focused button, as Space does (Qt's buttons outside a
    // dialog take Space only). The dialogs made later are not among these.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(this);
}

void TForm1::FormCreate()
{
    if (programDir_.isEmpty())
        programDir_ = Program_Dir();
    const Setup_Values values = readSetupValues(programDir_);
    ui->Ed_newbaza->setText(values.open_file);
    ui->Edit_inv->setText(values.save_file);
    ui->Edit1->setText(values.win1);
    ui->Edit2->setText(values.win2);
    ui->Edit3->setText(values.win3);
    ui->Edit4->setText(values.win4);
    ui->Edit5->setText(values.win5);
    codePage_ = Code_Page::fromNumber(values.codePage);
}

void TForm1::FormClose()
{
    Setup_Values values;
    values.open_file = ui->Ed_newbaza->text();
    values.save_file = ui->Edit_inv->text();
    values.win1 = ui->Edit1->text();
    values.win2 = ui->Edit2->text();
    values.win3 = ui->Edit3->text();
    values.win4 = ui->Edit4->text();
    values.win5 = ui->Edit5->text();
    writeSetupValues(programDir_, values);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A failed write keeps the window open, so the user can retry the close.
    bool written = false;
    reportErrors(this, [&] {
        FormClose();
        written = true;
    });
    event->setAccepted(written);
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        keepOpenDialogInView(this);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followEdges();
}

void TForm1::followEdges()
{
    const int dx = width() - designSize_.width();
    const int dy = height() - designSize_.height();
    for (const Anchored &a : anchored_) {
        switch (a.anchor) {
        case Anchor::All_Sides:
            a.widget->setGeometry(a.place.adjusted(0, 0, dx, dy));
            break;
        case Anchor::Top_Right:
            a.widget->move(a.place.topLeft() + QPoint(dx, 0));
            break;
        case Anchor::Bottom_Right:
            a.widget->move(a.place.topLeft() + QPoint(dx, dy));
            break;
        }
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (button && enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TForm1::Ok_msg(const QString &text, int mode)
{
    return showDial(this, text, mode);
}

QString TForm1::Open_File(const QString &title, int filterIndex, const QString &currentPath)
{
    if (!OpenDial)
        makeOpenDial();
    OpenDial->setWindowTitle(title);
    const QStringList types = OpenDial->nameFilters();
    if (filterIndex >= 1 && filterIndex <= types.size())
        OpenDial->selectNameFilter(types.at(filterIndex - 1));
    const Open_File_Start start = planOpenFile(currentPath);
    OpenDial->setDirectory(start.folder);
    // The last choice must not linger: selectFile ignores an empty name, and a
    // file still selected in the list wins over a name typed without focus.
    if (auto *name = OpenDial->findChild<QLineEdit *>(u"fileNameEdit"_s))
        name->clear();
    if (auto *list = OpenDial->findChild<QAbstractItemView *>(u"listView"_s))
        list->selectionModel()->clearSelection();
    if (!start.fileName.isEmpty())
        OpenDial->selectFile(start.current);
    if (OpenDial->exec() != QDialog::Accepted)
        return start.current;
    const QString chosen = OpenDial->chosenPath();
    return chosen.isEmpty() ? start.current : chosen;
}

void TForm1::Button_snd()
{
    PlaySND(u"Snd_Rnd"_s);
}

void TForm1::widenByOnePixel()
{
    // The widen has always laid the window out and painted it afresh after
    // a file was chosen. A maximised or full-screen window has no pixel to
    // give, and a wider one would no longer fill the screen: it is laid out
    // and painted afresh at its own size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        followEdges();
        update();
        return;
    }
    resize(width() + 1, height());
}

template <class Op>
void TForm1::rewriteText(Op &&op)
{
    TMemo *memo = ui->Mem_log;
    // The operation gets the only copy, so its passes work in the text's own
    // buffer; whether anything changed, the area's document tells.
    Work_Text text(memo->wholeText(), capacity_);
    op(text);
    memo->replaceChangedText(text.takeText());
}

template <class Op>
void TForm1::runStep(QLabel *digit, Op &&op)
{
    reportErrors(this, [&] {
        rewriteText(op);
        setIndicator(ui->Ind_1, indicator::Red);
        setDigitColour(digit, indicator::Yellow);
    });
}

void TForm1::But_newbazaClick()
{
    reportErrors(this, [this] {
        Button_snd();
        ui->Ed_newbaza->setText(Open_File(u"Открыть файл"_s, 1, ui->Ed_newbaza->text()));
        if (ui->Ed_newbaza->text().isEmpty())
            return;
        loadSource();
    });
}

void TForm1::loadSource()
{
    // Read in full before the text area is touched: a file that cannot be
    // read must not cost the user the text in the window.
    Work_Text text(QString(), capacity_);
    const QString path = ui->Ed_newbaza->text();
    const Replaced_Bytes replaced = text.Load_Text(path, codePage_).replaced;
    ui->Mem_log->loadWholeText(text.takeText());
    setIndicator(ui->Ind_0, indicator::Lime);
    widenByOnePixel();
    setStepDigits(indicator::Red);
    setIndicator(ui->Ind_1, indicator::Red);
    // Loaded all the same; the user is told what did not survive.
    if (replaced.count > 0)
        showError(this, replacedBytesText(path, replaced));
}

void TForm1::openSource(const QString &path)
{
    // Loaded once the window is on the screen, so its error box stands over it.
    whenOnScreen(this, [this, path] {
        reportErrors(this, [&] {
            // Kept in the settings at the close, so it must not depend on the
            // folder the program was started from.
            ui->Ed_newbaza->setText(absolutePath(path));
            loadSource();
        });
    });
}

void TForm1::But_invClick()
{
    reportErrors(this, [this] {
        Button_snd();
        ui->Edit_inv->setText(Open_File(u"Имя файла для записи"_s, 1, ui->Edit_inv->text()));
        if (ui->Edit_inv->text().isEmpty())
            return;
        setIndicator(ui->Ind_1, indicator::Lime);
        widenByOnePixel();
    });
}

void TForm1::Button8Click()
{
    runStep(ui->Lab_1, [this](Work_Text &text) {
        Replace_Forward(text, ui->Edit2->text(), ui->Edit3->text());
    });
}

void TForm1::Button9Click()
{
    runStep(ui->Lab_1,
            [this](Work_Text &text) { Replace_Back(text, ui->Edit2->text(), ui->Edit3->text()); });
}

void TForm1::Button2Click()
{
    runStep(ui->Lab_2, [this](Work_Text &text) { Add_Prefix(text, ui->Edit1->text()); });
}

void TForm1::Button3Click()
{
    runStep(ui->Lab_2, [this](Work_Text &text) { Remove_Prefix(text, ui->Edit1->text()); });
}

void TForm1::Button4Click()
{
    runStep(ui->Lab_3, [this](Work_Text &text) { Add_Suffix(text, ui->Edit4->text()); });
}

void TForm1::Button5Click()
{
    runStep(ui->Lab_3, [this](Work_Text &text) { Remove_Suffix(text, ui->Edit4->text()); });
}

void TForm1::Button6Click()
{
    runStep(ui->Lab_4, [this](Work_Text &text) { Terminate_Last(text, ui->Edit5->text()); });
}

void TForm1::Button1Click()
{
    reportErrors(this, [this] {
        const QString question = u"Будут произведены все операции по замене и добавлению символов\r"
                                 u"без перезаписи оригинала.\r"
                                 u"Все изменения будут отражены на экране."_s;
        const bool go = Ok_msg(question, 1) == 1;
        // Whatever the answer: the user may have meant to look at the text again.
        setIndicator(ui->Ind_1, indicator::Red);
        if (!go)
            return;
        rewriteText([this](Work_Text &text) {
            Convert_All(text, ui->Edit1->text(), ui->Edit4->text(), ui->Edit5->text(), codePage_);
        });
        setStepDigits(indicator::Lime);
    });
}

void TForm1::Button7Click()
{
    reportErrors(this, [this] {
        // A text has no lines exactly when it is empty: the area's length tells
        // without a copy of its text.
        if (ui->Mem_log->length() == 0 || ui->Edit_inv->text().isEmpty())
            return;
        const QString question =
            u"Запись файла\r"_s + withBytesShown(fileNamePart(ui->Edit_inv->text()));
        if (Ok_msg(question, 1) != 1)
            return;
        writeTarget();
    });
}

void TForm1::writeTarget()
{
    // What the window holds is written whatever its size: refusing it would
    // leave the user no way to keep it.
    const Work_Text text(ui->Mem_log->wholeText(), std::numeric_limits<qsizetype>::max());
    text.Save_Text(ui->Edit_inv->text(), codePage_);
    setStepDigits(indicator::White);
    setIndicator(ui->Ind_1, indicator::Green);
}

void TForm1::Label11Click()
{
    QDesktopServices::openUrl(aboutPage(Program_Dir()));
}

void TForm1::N1Click()
{
    const QString folder = directoryPart(ui->Ed_newbaza->text());
    if (folder.isEmpty() || !isFolder(folder))
        return;
    // A relative path would make a "file:sub" address no file manager opens.
    QDesktopServices::openUrl(fileUrl(absolutePath(folder)));
}

void TForm1::N2Click()
{
    ui->Mem_log->copy();
}

void TForm1::N4Click()
{
    ui->Mem_log->paste();
}

void TForm1::N5Click()
{
    ui->Mem_log->cut();
}

void TForm1::N7Click()
{
    ui->Mem_log->selectAll();
}

void TForm1::N8Click()
{
    close();
}

} // namespace ui
