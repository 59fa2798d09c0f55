// The general error reporting: the full-stop rule, and what a handler throws
// shown in the error box, on the offscreen platform.
#include "Error_Report.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <new>
#include <stdexcept>

using namespace Qt::StringLiterals;

using workspace::Failure;

using ui::reportErrors;
using ui::unknownErrorText;
using ui::withFullStop;

namespace {

enum class Thrown { Failure, StdException, BadAlloc, Int };

// What was seen of the error box, copied because the box is gone once it is answered. The starting
// icon and format differ from the expected ones, so an unread box cannot match.
struct SeenBox
{
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Reads the error box that reportErrors opens and presses its OK button.
void readErrorBox(SeenBox &seen)
{
    // Null when no message box is open. `seen.shown` then stays false, which is how
    // goesOnAfterError() checks that nothing appeared.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.format = box->textFormat();
    // The box must be ended either way, or the reportErrors call that opened it would not return.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->close();
}

} // namespace

class tst_Error_Report : public QObject
{
    Q_OBJECT

private slots:
    void fullStop_data();
    void fullStop();
    void reports_data();
    void reports();
    void goesOnAfterError();
};

// A full stop is added only when the last character's code is above that of '.', 0x2E. So '/' at
// 0x2F gets one, while '-' at 0x2D, ',' , ')', '!', the quote, the space and the line break do
// not. A message that ends in '.' is left as it is.
void tst_Error_Report::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << u"Text exceeds memo capacity"_s << u"Text exceeds memo capacity."_s;
    QTest::newRow("full stop") << u"Cannot open file \"a.txt\". No such file or directory."_s
                               << u"Cannot open file \"a.txt\". No such file or directory."_s;
    QTest::newRow("quote is lower")
        << u"Cannot create file \"b\""_s << u"Cannot create file \"b\""_s;
    QTest::newRow("space is lower") << u"trailing "_s << u"trailing "_s;
    QTest::newRow("'!' is lower") << u"Стоп!"_s << u"Стоп!"_s;
    QTest::newRow("',' is lower") << u"a,"_s << u"a,"_s;
    QTest::newRow("'-' is lower") << u"a-"_s << u"a-"_s;
    QTest::newRow("')' is lower") << u"(a)"_s << u"(a)"_s;
    QTest::newRow("line break is lower") << u"a\n"_s << u"a\n"_s;
    QTest::newRow("'/' is higher")
        << u"Unable to write to /tmp/"_s << u"Unable to write to /tmp/."_s;
    QTest::newRow("digit") << u"code 5"_s << u"code 5."_s;
    QTest::newRow("path") << u"Unable to write to /x/Qel_html.ini"_s
                          << u"Unable to write to /x/Qel_html.ini."_s;
    QTest::newRow("cyrillic") << u"Ошибка"_s << u"Ошибка."_s;
    // The last UTF-16 unit here is a low surrogate, 0xDE00, which is also above 0x2E.
    QTest::newRow("beyond BMP") << u"знак 😀"_s << u"знак 😀."_s;
    QTest::newRow("only a full stop") << u"."_s << u"."_s;
    QTest::newRow("empty gets none") << QString() << QString();
}

void tst_Error_Report::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(message), shown);
}

void tst_Error_Report::reports_data()
{
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Failure") << Thrown::Failure
                             << u"Cannot open file \"/tmp/нет.html\". No such file or directory"_s
                             << u"Cannot open file \"/tmp/нет.html\". No such file or directory."_s;
    // The markup must reach the box as plain characters. The final ';' is 0x3B, so a full stop
    // follows it.
    QTest::newRow("Failure with markup")
        << Thrown::Failure << u"<b>page.html</b> &amp;"_s << u"<b>page.html</b> &amp;."_s;
    QTest::newRow("std::exception as UTF-8")
        << Thrown::StdException << u"Сбой записи"_s << u"Сбой записи."_s;
    // The message column is not used here. The text comes from the exception's own what().
    QTest::newRow("bad_alloc") << Thrown::BadAlloc << QString() << u"std::bad_alloc."_s;
    // A thrown int carries no text, so the general wording for unknown errors takes its place.
    QTest::newRow("not an exception")
        << Thrown::Int << QString() << withFullStop(unknownErrorText());
}

void tst_Error_Report::reports()
{
    QFETCH(Thrown, thrown);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    SeenBox seen;
    // Queued before the call, because reportErrors blocks while its box is open and the timer
    // fires inside that loop.
    QTimer::singleShot(0, this, [&] { readErrorBox(seen); });
    reportErrors(&parent, [&] {
        switch (thrown) {
        case Thrown::Failure:
            throw Failure(message);
        case Thrown::StdException:
            // toStdString() encodes as UTF-8, so the Cyrillic text survives only if what() is
            // decoded as UTF-8 again.
            throw std::runtime_error(message.toStdString());
        case Thrown::BadAlloc:
            throw std::bad_alloc();
        case Thrown::Int:
            throw 42;
        }
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, u"Verlinta"_s);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.text, shown);
}

void tst_Error_Report::goesOnAfterError()
{
    // A handler that throws half-way leaves its state; one that does not shows nothing.
    int steps = 0;
    SeenBox seen;
    QTimer::singleShot(0, this, [&] { readErrorBox(seen); });
    // No parent window is given, and the box must appear all the same. The count is raised before
    // the throw and must stay at 1, so the handler is neither undone nor run again.
    reportErrors(nullptr, [&] {
        ++steps;
        throw Failure(u"Unable to write to /x"_s);
    });
    QCOMPARE(steps, 1);
    QVERIFY(seen.shown);

    SeenBox none;
    reportErrors(nullptr, [&] { ++steps; });
    // Started only after the call has returned, to look for a box that was left open. The wait
    // below runs the event loop so that the timer can fire.
    QTimer::singleShot(0, this, [&] { readErrorBox(none); });
    QTest::qWait(20);
    QCOMPARE(steps, 2);
    QVERIFY(!none.shown);
}

QTEST_MAIN(tst_Error_Report)
#include "tst_error_report.moc"
