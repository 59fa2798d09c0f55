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
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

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

// What xprop says of one property of a window: "NAME(TYPE) = values", or
// "NAME:  not found." when it is not set.
QString windowProperty(const QWidget *window, const QString &property)
{
    QProcess p;
    p.start(u"xprop"_s, {u"-id"_s, QString::number(window->winId()), property});
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether the server shows `window` (mapped and not iconified), as xwininfo tells.
bool viewable(const QWidget *window)
{
    QProcess p;
    p.start(u"xwininfo"_s, {u"-id"_s, QString::number(window->winId())});
    return p.waitForFinished(20000)
           && QString::fromUtf8(p.readAllStandardOutput()).contains(u"Map State: IsViewable"_s);
}

// Minimises `dialog` as the window manager's title bar button does, and
// waits until `owner` has been minimised with it; false when it never was.
bool minimiseThroughManager(QWidget *dialog, QWidget *owner)
{
    struct Watch : QObject
    {
        bool minimised = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::WindowStateChange
                && static_cast<QWidget *>(watched)->isMinimized())
                minimised = true;
            return false;
        }
    } watch;
    // Not before the window manager has taken the dialog in hand (openbox
    // lets a minimise of a window it is still mapping pass unheard).
    (void)QTest::qWaitFor(
        [&] {
            return windowProperty(dialog, u"_NET_WM_ALLOWED_ACTIONS"_s)
                .contains(u"_NET_WM_ACTION_MINIMIZE"_s);
        },
        20000);
    QTest::qWait(500);
    owner->installEventFilter(&watch);
    const bool asked = xdo({u"windowminimize"_s, QString::number(dialog->winId())});
    const bool seen = asked && QTest::qWaitFor([&] { return watch.minimised; }, 20000);
    owner->removeEventFilter(&watch);
    return seen;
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
            // A handler that gave up leaves its window open, and the test
            // would wait in its modal loop for ever: end it a while later.
            QTimer::singleShot(60000, window, [window] {
                if (window->isVisible())
                    window->reject();
            });
        });
        timer_.start(20);
    }
    [[nodiscard]] bool done() const { return done_; }

private:
    std::function<void(T *)> handler_;
    QTimer timer_;
    bool done_ = false;
};

class Url_Catcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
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
    void maximisedStaysAfterChoice();
    void startErrorOverTheWindow();
    void questionIsTheWindowsDialog();
    void otherDialogsComeBack_data();
    void otherDialogsComeBack();
    void keysOpenMenuAndLink();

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

void tst_X11_Input::maximisedStaysAfterChoice()
{
    form_->setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY_WITH_TIMEOUT(
        windowProperty(form_.get(), u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_s),
        20000);
    QTest::qWait(300);
    const QRect before = form_->geometry();
    QVERIFY(before.width() > 658);

    bool typedOk = false;
    On_Modal<QFileDialog> answer([&](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name
            || !QTest::qWaitFor([&] { return dialog->isActiveWindow() && name->hasFocus(); },
                                20000))
            return;
        typedOk =
            xdo({u"type"_s, u"--delay"_s, u"30"_s, u"out.h"_s}) && xdo({u"key"_s, u"Return"_s});
    });
    form_->But_invClick();
    QVERIFY(answer.done());
    QVERIFY(typedOk);
    QCOMPARE(findControl<QLineEdit>(form_.get(), u"Edit_inv"_s)->text(),
             dir_->filePath(u"work/out.h"_s));
    // Whatever the window manager makes of it has arrived by now.
    QTest::qWait(1000);
    const QString state = windowProperty(form_.get(), u"_NET_WM_STATE"_s);
    QVERIFY2(state.contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_s)
                 && state.contains(u"_NET_WM_STATE_MAXIMIZED_VERT"_s),
             qPrintable(state));
    QVERIFY(form_->windowState() & Qt::WindowMaximized);
    QCOMPARE(form_->geometry(), before);
}

void tst_X11_Input::startErrorOverTheWindow()
{
    // As the program starts with a FILE that cannot be read: the window is
    // shown, and the load's error comes as soon as the event loop runs.
    form_.reset();
    form_ = std::make_unique<TForm1>(dir_->filePath(u"prog/"_s));
    QRect box, window;
    On_Modal<QMessageBox> read([&](QMessageBox *message) {
        QTest::qWait(500);
        box = message->frameGeometry();
        window = form_->frameGeometry();
        message->accept();
    });
    form_->show();
    QTimer::singleShot(0, form_.get(),
                       [this] { form_->openSource(dir_->filePath(u"work/MISSING.html"_s)); });
    QTRY_VERIFY_WITH_TIMEOUT(read.done(), 20000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const QPoint off = box.center() - window.center();
    QVERIFY2(off.manhattanLength() <= 40,
             qPrintable(u"box %1,%2 %3x%4 over the window %5,%6 %7x%8"_s.arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(window.x())
                            .arg(window.y())
                            .arg(window.width())
                            .arg(window.height())));
}

void tst_X11_Input::questionIsTheWindowsDialog()
{
    QString transientFor, type, allowed, motif;
    bool minimised = false, back = false, answered = false;
    On_Modal<TGL_Dial> ask([&](TGL_Dial *dial) {
        if (!QTest::qWaitFor([&] { return viewable(dial); }, 20000))
            return;
        transientFor = windowProperty(dial, u"WM_TRANSIENT_FOR"_s);
        type = windowProperty(dial, u"_NET_WM_WINDOW_TYPE"_s);
        allowed = windowProperty(dial, u"_NET_WM_ALLOWED_ACTIONS"_s);
        motif = windowProperty(dial, u"_MOTIF_WM_HINTS"_s);
        // The window manager's minimise, as its title bar button asks for it:
        // the question and its window must not both vanish.
        minimised = minimiseThroughManager(dial, form_.get());
        back =
            minimised
            && QTest::qWaitFor(
                [&] { return viewable(dial) && viewable(form_.get()) && dial->isActiveWindow(); },
                20000);
        if (!back) {
            dial->But3Click(); // ends the question, so the test can say what failed
            return;
        }
        // Back in its place, it still answers a click.
        QTest::qWait(500);
        auto *cancel = dial->findChild<QPushButton *>(u"But3"_s);
        answered = clickThroughServer(cancel)
                   && QTest::qWaitFor([&] { return !dial->isVisible(); }, 20000);
    });
    QTimer::singleShot(0, form_.get(), [this] { form_->Button1Click(); });
    QTRY_VERIFY_WITH_TIMEOUT(ask.done(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 20000);

    QVERIFY2(transientFor.endsWith(QString::number(form_->winId(), 16)), qPrintable(transientFor));
    QVERIFY2(type.contains(u"= _NET_WM_WINDOW_TYPE_DIALOG"_s), qPrintable(type));
    for (const QString &action : {u"_NET_WM_ACTION_MAXIMIZE_HORZ"_s,
                                  u"_NET_WM_ACTION_MAXIMIZE_VERT"_s, u"_NET_WM_ACTION_RESIZE"_s})
        QVERIFY2(!allowed.contains(action), qPrintable(allowed));
    // The hints every window manager reads: no minimise, no maximise.
    const QStringList fields = motif.section(u'=', 1).split(u',');
    QVERIFY2(fields.size() >= 3, qPrintable(motif));
    const uint functions = fields.at(1).trimmed().toUInt(nullptr, 16);
    const uint decorations = fields.at(2).trimmed().toUInt(nullptr, 16);
    QVERIFY2(!(functions & (0x8 | 0x10)) && !(decorations & (0x20 | 0x40)), qPrintable(motif));
    QVERIFY2(minimised, "the window manager minimised nothing");
    QVERIFY2(back, "minimised, the question left nothing on the screen");
    QVERIFY(answered);
    QVERIFY(viewable(form_.get()));
}

void tst_X11_Input::otherDialogsComeBack_data()
{
    QTest::addColumn<bool>("fileDialog"); // else an error box
    QTest::newRow("file dialog") << true;
    QTest::newRow("error box") << false;
}

void tst_X11_Input::otherDialogsComeBack()
{
    QFETCH(bool, fileDialog);
    QString transientFor, type;
    bool minimised = false, back = false;
    On_Modal<QDialog> minimise([&](QDialog *dialog) {
        if (!QTest::qWaitFor([&] { return viewable(dialog); }, 20000))
            return;
        transientFor = windowProperty(dialog, u"WM_TRANSIENT_FOR"_s);
        type = windowProperty(dialog, u"_NET_WM_WINDOW_TYPE"_s);
        minimised = minimiseThroughManager(dialog, form_.get());
        back = minimised
               && QTest::qWaitFor([&] { return viewable(dialog) && viewable(form_.get()); }, 20000);
        dialog->reject();
    });
    if (fileDialog)
        QTimer::singleShot(0, form_.get(), [this] { form_->But_invClick(); });
    else
        QTimer::singleShot(0, form_.get(),
                           [this] { form_->openSource(dir_->filePath(u"work/MISSING.html"_s)); });
    QTRY_VERIFY_WITH_TIMEOUT(minimise.done(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 20000);
    QVERIFY2(transientFor.endsWith(QString::number(form_->winId(), 16)), qPrintable(transientFor));
    QVERIFY2(type.contains(u"= _NET_WM_WINDOW_TYPE_DIALOG"_s), qPrintable(type));
    QVERIFY2(minimised, "the window manager minimised nothing");
    QVERIFY2(back, "minimised, the dialog left nothing on the screen");
}

void tst_X11_Input::keysOpenMenuAndLink()
{
    TMemo *memo = findControl<TMemo>(form_.get(), u"Mem_log"_s);
    auto *menu = form_->findChild<QMenu *>(u"PopupMenu1"_s);
    QVERIFY(menu);
    QVERIFY(clickThroughServer(memo));
    QTRY_VERIFY(memo->hasFocus());
    for (const QString &key : {u"Menu"_s, u"shift+F10"_s}) {
        QVERIFY(xdo({u"key"_s, key}));
        QTRY_VERIFY2(menu->isVisible(), qPrintable(key));
        QVERIFY(xdo({u"key"_s, u"Escape"_s}));
        QTRY_VERIFY(!menu->isVisible());
        QTRY_VERIFY(memo->hasFocus());
    }
    QCOMPARE(memo->wholeText(), QString());

    // Tab from the last button reaches the credit, Enter opens its page.
    Url_Catcher catcher;
    for (const QString &scheme : {u"file"_s, u"http"_s, u"https"_s})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    findControl<QPushButton>(form_.get(), u"Button7"_s)->setFocus();
    QVERIFY(xdo({u"key"_s, u"Tab"_s}));
    auto *link = findControl<QLabel>(form_.get(), u"Label11"_s);
    QTRY_VERIFY(link->hasFocus());
    QVERIFY(xdo({u"key"_s, u"Return"_s}));
    QTRY_COMPARE(catcher.urls.size(), 1);
    QVERIFY(xdo({u"key"_s, u"space"_s}));
    QTRY_COMPARE(catcher.urls.size(), 2);
    for (const QString &scheme : {u"file"_s, u"http"_s, u"https"_s})
        QDesktopServices::unsetUrlHandler(scheme);
    QVERIFY(xdo({u"key"_s, u"Tab"_s}));
    QTRY_VERIFY(memo->hasFocus());
}

QTEST_MAIN(tst_X11_Input)
#include "tst_x11_input.moc"
