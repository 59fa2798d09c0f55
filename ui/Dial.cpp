#include "Dial.h"
#include "ui_Dial.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace ui {

int Dial_Mode = 0;
int Dial_Result = 0;
TGL_Dial *GL_Dial = nullptr;

TGL_Dial::TGL_Dial(QWidget *parent) : QDialog(parent), ui(new Ui::TGL_Dial)
{
    ui->setupUi(this);
    setObjectName(u"GL_Dial"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    setWindowOpacity(220.0 / 255.0);

    // The same small default font as the main window, so the buttons' captions
    // fit their 80 x 19 pixels.
    QFont base(u"Tahoma"_s);
    base.setPixelSize(11);
    setFont(base);

    // A form's font carries only a point size; the message is set in pixels.
    QFont font = ui->Label1->font();
    font.setPixelSize(16);
    ui->Label1->setFont(font);
    // The picture lies over the label's right end, and a line drawn over its
    // pale blade is hard to read. The label wraps its lines in the band clear
    // of the picture: a centred line clear of it on the right is clear of it
    // on both sides, and a short line stands where it always stood.
    const int covered = qMax(0, ui->Label1->geometry().right() - ui->Image2->geometry().left() + 1);
    ui->Label1->setContentsMargins(covered, 0, covered, 0);

    // The keyboard starts on Отменить, whatever QDialog's default-button logic
    // would pick, so Enter on a fresh question cancels it.
    ui->But3->setFocus();

    connect(ui->But1, &QPushButton::clicked, this, &TGL_Dial::But1Click);
    connect(ui->But3, &QPushButton::clicked, this, &TGL_Dial::But3Click);
}

TGL_Dial::~TGL_Dial()
{
    // The owner may delete the dialog; never leave the global dangling.
    if (GL_Dial == this)
        GL_Dial = nullptr;
    delete ui;
}

void TGL_Dial::setMessage(const QString &text)
{
    QLabel *label = ui->Label1;
    const QString lines = messageLines(text);
    const QString shown =
        elideLongWords(lines, label->fontMetrics(), label->contentsRect().width());
    label->setText(shown);
    // More lines than the label has room for: the last one, the file name,
    // gives up its middle, as a long word does, so its ends stay in view.
    const auto fits = [label] { return label->heightForWidth(label->width()) <= label->height(); };
    if (!fits()) {
        const qsizetype lastBreak = shown.lastIndexOf(u'\n') + 1;
        const QString head = shown.left(lastBreak);
        const QString last = shown.mid(lastBreak);
        qsizetype low = 0, high = last.size();
        while (low < high) {
            const qsizetype keep = (low + high + 1) / 2;
            label->setText(head + middleElided(last, keep));
            if (fits())
                low = keep;
            else
                high = keep - 1;
        }
        label->setText(head + middleElided(last, low));
    }
    // A screen reader reads the whole message, a long name unshortened.
    label->setAccessibleName(QString(lines).replace(u'\n', u' '));
}

void TGL_Dial::centreOver(const QWidget *owner)
{
    // Client area over client area: the frame is unknown before the first
    // showing, and both windows wear the same one.
    const QWidget *over = owner ? owner->window() : nullptr;
    QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen->availableGeometry();
    QRect client = geometry();
    client.moveCenter(over ? over->geometry().center() : desk.center());

    // Keep the title bar and the buttons reachable when the owner hangs off the screen.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect room = desk - frame;
    client.moveLeft(
        qBound(room.left(), client.left(), qMax(room.left(), room.right() - client.width() + 1)));
    client.moveTop(
        qBound(room.top(), client.top(), qMax(room.top(), room.bottom() - client.height() + 1)));
    setGeometry(client);
}

void TGL_Dial::FormActivate()
{
    ui->Z_Edit1->hide();
    ui->Z_Edit2->hide();
    if (Dial_Mode == 1) {
        Init12();
        ui->But1->setText(u"Продолжить"_s);
        ui->Label1->show();
        ui->But1->show();
        ui->But3->show();
        ui->But2->hide();
    }
}

void TGL_Dial::Init12()
{
    ui->Image2->show();
    setWindowTitle(u"Требуется подтверждение"_s);
    ui->But3->setText(u"Отменить"_s);
}

void TGL_Dial::But1Click()
{
    Dial_Result = 1;
    close();
}

void TGL_Dial::But3Click()
{
    Dial_Result = 0;
    close();
}

bool TGL_Dial::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TGL_Dial::showEvent(QShowEvent *event)
{
    // Activation may come late or not at all (offscreen, some window managers);
    // the layout must be in place before the window is on the screen.
    FormActivate();
    QDialog::showEvent(event);
}

void TGL_Dial::keyPressEvent(QKeyEvent *event)
{
    // No button is the cancel button: Escape must not end the question.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void createGlDial(QWidget *owner)
{
    if (!GL_Dial)
        GL_Dial = new TGL_Dial(owner);
}

int showDial(QWidget *owner, const QString &text, int mode)
{
    const QPointer<QWidget> guardedOwner = owner;
    createGlDial(owner);
    Dial_Mode = mode;
    Dial_Result = 0;
    const QPointer<TGL_Dial> dial = GL_Dial;
    dial->setMessage(text);
    dial->centreOver(owner);
    dial->exec();
    if (dial)
        dial->hide();
    if (guardedOwner)
        guardedOwner->update();
    return Dial_Result;
}

int inkWidth(const QFontMetrics &metrics, const QString &text)
{
    return qMax(metrics.horizontalAdvance(text), metrics.tightBoundingRect(text).right() + 1);
}

QString elideLongWords(const QString &lines, const QFontMetrics &metrics, int width)
{
    QStringList out;
    for (const QString &line : lines.split(u'\n')) {
        QStringList words = line.split(u' ');
        for (QString &word : words) {
            // The ink of the last letter, not only its advance, must fit; two
            // pixels leave room for its overhang.
            if (inkWidth(metrics, word) > width)
                word = metrics.elidedText(word, Qt::ElideMiddle, width - 2);
        }
        out << words.join(u' ');
    }
    return out.join(u'\n');
}

QString middleElided(const QString &text, qsizetype keep)
{
    if (keep >= text.size())
        return text;
    const qsizetype front = (keep + 1) / 2;
    return text.left(front) + u'…' + text.right(keep - front);
}

QString messageLines(const QString &text)
{
    QString lines = text;
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\r', u'\n');
    return lines;
}

} // namespace ui
