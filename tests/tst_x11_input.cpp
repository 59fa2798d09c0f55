// The main window and its file dialog under a real X server, driven by real
// key presses and clicks that go through the server (xdotool, no --window),
// as a person's do: what the offscreen platform cannot show, such as a
// suggestion list that outlives its dialog and eats the next click.
// Run by x11_input_test.sh, which starts the server.
#include "Dial.h"
#include "Hand_Over.h"
#include "Handed_File.h"
#include "Instance_Guard.h"
#include "Memo.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using app::Hand_Over_Listener;
using app::Instance_Guard;
using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

namespace {

// Runs xdotool to its end; false (with a warning) when it fails.
bool xdo(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"xdotool"_s, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("xdotool %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return false;
    }
    return true;
}

// What xdotool prints, trimmed; empty when it fails.
QString xdoOutput(const QStringList &args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window the server has on top of all others: the last the window
// manager lists from bottom to top.
QString topWindow()
{
    QProcess p;
    p.start(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QString();
    const QString list = QString::fromLatin1(p.readAllStandardOutput()).section(u'#', 1);
    const QString last = list.section(u',', -1).trimmed();
    bool ok = false;
    const qulonglong id = last.toULongLong(&ok, 16);
    return ok ? QString::number(id) : QString();
}

// A real click through the server at the middle of `widget`.
bool clickThroughServer(const QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdo(
        {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
}

// Runs `handler` once, on the first modal window of kind T that comes up,
// from a timer inside that window's own modal loop.
template <class T>
class On_Modal : public QObject
{
public:
    explicit On_Modal(std::function<void(T *)> handler) : handler_(std::move(handler))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            timer_.stop();
            done_ = true;
            handler_(window);
        });
        timer_.start(20);
    }
    [[nodiscard]] bool done() const { return done_; }

private:
    std::function<void(T *)> handler_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace

class tst_X11_Input : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void suggestionsGoWithTheDialog_data();
    void suggestionsGoWithTheDialog();
    void handedFileRaisesWindow_data();
    void handedFileRaisesWindow();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
};

void tst_X11_Input::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
}

void tst_X11_Input::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QString home = dir_->filePath(u"home"_s);
    QVERIFY(QDir().mkpath(home + u"/.config"_s));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/.config"_s));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + u"/.config"_s);
    QVERIFY(QDir().mkpath(dir_->filePath(u"prog"_s)));
    QVERIFY(QDir().mkpath(dir_->filePath(u"work"_s)));
    writeBytes(dir_->filePath(u"work/page.html"_s), "<p>x</p>\n");
    // The target dialog starts in the folder of page.html, with no name.
    writeBytes(dir_->filePath(u"prog/Qel_html.ini"_s),
               "[Setup]\r\nsave_file=" + dir_->filePath(u"work/"_s).toUtf8() + "\r\n");

    form_ = std::make_unique<TForm1>(dir_->filePath(u"prog/"_s));
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void tst_X11_Input::cleanup()
{
    form_.reset();
    dir_.reset();
}

void tst_X11_Input::suggestionsGoWithTheDialog_data()
{
    QTest::addColumn<QString>("typed"); // relative to the folder of page.html
    QTest::addColumn<bool>("pause");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("start of a file's name, pause") << u"page.h"_s << true << u"page.h"_s;
    QTest::newRow("start of a file's name, at once") << u"page.h"_s << false << u"page.h"_s;
    QTest::newRow("full path of a file, pause") << u"<full>page.html"_s << true << u"page.html"_s;
    QTest::newRow("full path of a file, at once")
        << u"<full>page.html"_s << false << u"page.html"_s;
}

void tst_X11_Input::suggestionsGoWithTheDialog()
{
    QFETCH(QString, typed);
    QFETCH(bool, pause);
    QFETCH(QString, chosen);
    const QString work = dir_->filePath(u"work/"_s);
    typed.replace(u"<full>"_s, work);

    QPointer<QWidget> popup;
    bool listShown = false;
    bool typedOk = false;
    On_Modal<QFileDialog> answer([&](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name || !name->completer())
            return;
        popup = name->completer()->popup();
        if (!QTest::qWaitFor([&] { return dialog->isActiveWindow() && name->hasFocus(); }, 5000))
            return;
        if (!xdo({u"type"_s, u"--delay"_s, u"30"_s, typed}))
            return;
        if (pause) {
            // A person reads the list before pressing Enter.
            listShown = QTest::qWaitFor([&] { return popup && popup->isVisible(); }, 5000);
            QTest::qWait(300);
        }
        typedOk = xdo({u"key"_s, u"Return"_s});
    });
    form_->But_invClick();
    QVERIFY(answer.done());
    QVERIFY(typedOk);
    if (pause)
        QVERIFY2(listShown, "the suggestion list never came up: the row shows nothing");
    QCOMPARE(findControl<QLineEdit>(form_.get(), u"Edit_inv"_s)->text(), work + chosen);

    // Whatever the file system model still had to say arrives now.
    QTest::qWait(1000);
    QVERIFY2(!popup || !popup->isVisible(), "the suggestion list outlived its dialog");
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    // The next click and the next keys are the main window's.
    TMemo *memo = findControl<TMemo>(form_.get(), u"Mem_log"_s);
    QVERIFY(clickThroughServer(memo));
    QTRY_VERIFY(memo->hasFocus());
    QVERIFY(xdo({u"type"_s, u"--delay"_s, u"30"_s, u"ab"_s}));
    QTRY_COMPARE(memo->wholeText(), u"ab"_s);

    bool asked = false;
    On_Modal<TGL_Dial> cancel([&](TGL_Dial *dial) {
        asked = true;
        dial->findChild<QPushButton *>(u"But3"_s)->click();
    });
    QVERIFY(clickThroughServer(findControl<QPushButton>(form_.get(), u"Button1"_s)));
    QTRY_VERIFY2(asked, "the click on Преобразовать did not reach it");
}

void tst_X11_Input::handedFileRaisesWindow_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("exists");
    QTest::newRow("under another window") << false << true;
    QTest::newRow("minimised") << true << true;
    // The load's error box stands over the window brought back, not alone.
    QTest::newRow("minimised, file missing") << true << false;
}

// "Open with" while the window is open: the real program, started with the
// file, hands it over; the window loads it and comes to the front.
void tst_X11_Input::handedFileRaisesWindow()
{
    QFETCH(bool, minimised);
    QFETCH(bool, exists);
    const QString lockPath = Instance_Guard::defaultLockPath();
    const Instance_Guard guard(lockPath);
    QCOMPARE(guard.state(), Instance_Guard::State::Acquired);
    Hand_Over_Listener listener(app::handOverSocketPath(lockPath));
    QVERIFY2(listener.isListening(), qPrintable(listener.error()));
    app::openHandedFiles(listener, *form_);
    listener.start();

    QWidget cover;
    if (minimised) {
        form_->showMinimized();
        QTRY_VERIFY(form_->isMinimized());
    } else {
        cover.setWindowTitle(u"cover"_s);
        cover.setGeometry(form_->frameGeometry().adjusted(-20, -20, 20, 20));
        cover.show();
        cover.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&cover));
        QTRY_COMPARE(topWindow(), QString::number(cover.winId()));
    }
    QTRY_VERIFY(!form_->isActiveWindow());

    const QString page = dir_->filePath(exists ? u"work/page.html"_s : u"work/gone.html"_s);
    bool overTheWindow = false;
    On_Modal<QMessageBox> answer([&](QMessageBox *box) {
        overTheWindow = !form_->isMinimized() && form_->isVisible();
        box->done(QMessageBox::Ok);
    });
    QProcess later;
    later.start(QStringLiteral(VERLINTA_BINARY_DIR "/verlinta"), {page});
    // Our own event loop must run meanwhile: it is the window that answers.
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 30000);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QVERIFY2(later.exitCode() == 0, later.readAllStandardError().constData());

    QTRY_COMPARE(findControl<QLineEdit>(form_.get(), u"Ed_newbaza"_s)->text(), page);
    if (exists) {
        QCOMPARE(findControl<TMemo>(form_.get(), u"Mem_log"_s)->wholeText(), u"<p>x</p>\r\n"_s);
    } else {
        QTRY_VERIFY(answer.done());
        QVERIFY(overTheWindow);
    }
    QTRY_VERIFY(!form_->isMinimized());
    QTRY_VERIFY(form_->isActiveWindow());
    const QString id = QString::number(form_->winId());
    QTRY_COMPARE(xdoOutput({u"getactivewindow"_s}), id);
    QTRY_COMPARE(topWindow(), id);
}

QTEST_MAIN(tst_X11_Input)
#include "tst_x11_input.moc"
