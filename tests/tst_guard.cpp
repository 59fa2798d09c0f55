// The single-copy guard: the lock itself in-process, then the whole start-up
// with real processes. The first copy is the real program, or this test
// program re-run with "--as-window", which keeps its window and reports what
// it loads; a later one is this program re-run with "--as-verlinta", which
// calls the same start-up code and, from a timer, reports and answers what it
// shows.
#include "File_Name.h"
#include "Hand_Over.h"
#include "Instance_Guard.h"
#include "Memo.h"
#include "Start_Up.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using app::Hand_Over_Taken;
using app::Instance_Guard;
using app::Max_Handed_Name;
using app::runVerlinta;
using workspace::withBytesShown;

namespace {

const char Probe_Argument[] = "--as-verlinta";
const char Window_Argument[] = "--as-window";

// --- the second copy's side ---------------------------------------------------

void say(const QString &line)
{
    std::fputs(qUtf8Printable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Looks at what the start-up code put on screen: a message box is reported and
// answered with OK, a main window is reported and closed. Either ends the run.
void probeTick()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (!w->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            say(u"message: "_s + box->text());
            say(u"title: "_s + box->windowTitle());
            say(u"plain: "_s + (box->icon() == QMessageBox::NoIcon ? u"yes"_s : u"no"_s));
            say(u"buttons: "_s + QString::number(box->buttons().size()));
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                QTest::mouseClick(ok, Qt::LeftButton);
            return;
        }
        say(u"window: "_s + QString::fromLatin1(w->metaObject()->className()));
        say(u"icon: "_s + (QApplication::windowIcon().isNull() ? u"none"_s : u"yes"_s));
        w->close();
        return;
    }
}

// Runs while the application is being made, before the start-up code goes on.
void installProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &probeTick);
    timer->start(20);
    // Whatever happens, this copy must not outlive the test that started it.
    QTimer::singleShot(30000, [] {
        say(u"timeout"_s);
        std::_Exit(3);
    });
}

// --- the first copy's side, with its window kept -------------------------------

// What the window holds, in one line: the source path and the text.
QString loadedLine(const ui::TForm1 *form)
{
    const auto *path = form->findChild<QLineEdit *>(u"Ed_newbaza"_s);
    const auto *memo = form->findChild<ui::TMemo *>(u"Mem_log"_s);
    if (!path || !memo)
        return QString();
    QString text = memo->wholeText();
    text.replace(u"\r\n"_s, u"|"_s);
    return u"loaded: "_s + withBytesShown(path->text()) + u" :: "_s + withBytesShown(text);
}

// Says what the window holds and then "ready" once it is up, a line each time
// what it holds changes, and the text of each message box, which it answers.
// How long a message box of the window stays open before it is answered.
int boxAnswerMs = 0;

void windowTick()
{
    static QString last;
    static QPointer<QMessageBox> shown;
    static QElapsedTimer open;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
            if (box != shown) {
                shown = box;
                open.start();
                say(u"message: "_s + withBytesShown(box->text()));
            }
            if (open.elapsed() >= boxAnswerMs)
                box->done(QMessageBox::Ok);
            return;
        }
    }
    for (QWidget *w : windows) {
        auto *form = qobject_cast<ui::TForm1 *>(w);
        if (!form || !form->isVisible())
            continue;
        const bool first = last.isNull();
        const QString now = loadedLine(form);
        if (now != last)
            say(now);
        // After the first state: a test that forgets what came before "ready"
        // forgets that too, whatever part of the output it had read.
        if (first)
            say(u"ready"_s);
        last = now;
    }
}

void installWindowProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &windowTick);
    timer->start(20);
}

// --- the test's side ----------------------------------------------------------

// Whether process `pid` holds a flock on `path`, read from /proc/locks so that
// looking never takes the lock away from the copy being watched.
bool lockHeldBy(const QString &path, qint64 pid)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inode = QByteArray::number(quint64(st.st_ino));
    const QByteArray owner = QByteArray::number(pid);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype kind = f.indexOf("FLOCK");
        if (kind < 0 || kind + 4 >= f.size() || f.contains("->"))
            continue;
        if (f[kind + 3] == owner && f[kind + 4].split(':').value(2) == inode)
            return true;
    }
    return false;
}

// The copies go with the test even if it crashes before its destructors run.
void tieToTest(QProcess &copy)
{
    copy.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

struct Copy_Result
{
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
};

// A first copy with its window, and what it has said so far.
class Window_Copy
{
public:
    Window_Copy(const QString &program, const QProcessEnvironment &env, const QString &workDir,
                int boxAnswerMs = 0)
    {
        tieToTest(process_);
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(workDir);
        process_.start(program,
                       {QString::fromLatin1(Window_Argument), QString::number(boxAnswerMs)});
    }
    ~Window_Copy()
    {
        process_.kill();
        process_.waitForFinished();
    }
    Window_Copy(const Window_Copy &) = delete;
    Window_Copy &operator=(const Window_Copy &) = delete;

    // Whether it has said the line since the last forget().
    bool said(const QString &line)
    {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return out_.contains(line + u'\n');
    }
    // What it has said since the last forget().
    QString output()
    {
        said(QString());
        return out_;
    }
    void forget()
    {
        said(QString());
        out_.clear();
    }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    QString out_;
};

// A peer of our own making at the window's socket: sends bytes as given,
// half-closes if asked, and reads what comes back.
class Raw_Peer
{
public:
    explicit Raw_Peer(const QByteArray &socketName)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(socketName.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0
            && ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw_Peer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Raw_Peer(const Raw_Peer &) = delete;
    Raw_Peer &operator=(const Raw_Peer &) = delete;

    [[nodiscard]] bool connected() const { return fd_ >= 0; }
    bool send(const QByteArray &bytes, bool halfClose)
    {
        // Whatever the window does with a long request, it never blocks us.
        const timeval wait = {10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return !halfClose || ::shutdown(fd_, SHUT_WR) == 0;
    }
    // Whether the window has closed its end yet, within waitMs.
    bool closedWithin(int waitMs)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char buffer[64];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            answer_.append(buffer, n);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }
    [[nodiscard]] QByteArray answer() const { return answer_; }

private:
    int fd_ = -1;
    QByteArray answer_;
};

} // namespace

class tst_Guard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockPath_data();
    void lockPath();
    void runtimeFolder_data();
    void runtimeFolder();
    void runtimeFolderNotUtf8();
    void openFolderRefused();
    void oneHolderPerFile();
    void unsafeLockFile_data();
    void unsafeLockFile();
    void otherUsersFile();
    void lockNotInherited();
    void secondCopyTurnedAway();
    void guardFailureEndsAtOnce();
    void tempFolderTakenFirst();
    void noPrivatePlace();
    void fileHandedOver_data();
    void fileHandedOver();
    void windowNotReached_data();
    void windowNotReached();
    void badRequestsRefused_data();
    void badRequestsRefused();
    void otherUserRefused();
    void socketLeftBehind();

private:
    QTemporaryDir privateRuntime_;
    // The copies run from a folder of their own, so the settings a window
    // writes at its close stay out of the build folder.
    QTemporaryDir programDir_;
    QString program_;
    QProcessEnvironment copyEnvironment(const QString &runtimeDir, const QString &home) const;
    Copy_Result runProbeCopy(const QProcessEnvironment &env, const QString &workDir,
                             const QByteArrayList &arguments = {}) const;
};

void tst_Guard::initTestCase()
{
    QVERIFY(programDir_.isValid());
    program_ = programDir_.filePath(u"tst_guard"_s);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program_));
}

void tst_Guard::lockPath_data()
{
    QTest::addColumn<QByteArray>("runtimeDir");
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QString>("where");
    const QByteArray privateRuntime = QFile::encodeName(privateRuntime_.path());
    QTest::newRow("private runtime folder") << privateRuntime << u"ours"_s << u"runtime"_s;
    // Never /tmp/verlinta-<uid>: another user could make that first.
    QTest::newRow("shared runtime folder")
        << QFile::encodeName(QDir::tempPath()) << u"ours"_s << u"cache"_s;
    QTest::newRow("missing runtime folder")
        << QFile::encodeName(privateRuntime_.filePath(u"gone"_s)) << u"ours"_s << u"cache"_s;
    QTest::newRow("runtime unset") << QByteArray() << u"ours"_s << u"cache"_s;
    QTest::newRow("runtime relative") << "run/user"_ba << u"ours"_s << u"cache"_s;
    QTest::newRow("cache folder made in a home of ours")
        << QByteArray() << u"missing"_s << u"cache"_s;
    QTest::newRow("our Verlinta folder left open: closed")
        << QByteArray() << u"open Verlinta"_s << u"cache"_s;
    QTest::newRow("cache folder others may write")
        << QByteArray() << u"open to others"_s << u"none"_s;
    QTest::newRow("cache folder unset") << QByteArray() << QString() << u"none"_s;
    if (::geteuid() == 0) {
        QTest::newRow("cache folder of another user") << QByteArray() << u"nobody's"_s << u"none"_s;
        QTest::newRow("Verlinta folder planted by another user")
            << QByteArray() << u"nobody's Verlinta"_s << u"none"_s;
    }
}

void tst_Guard::lockPath()
{
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QString, cache);
    QFETCH(QString, where);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString cacheDir = home.filePath(u".cache"_s);
    const QByteArray cacheName = QFile::encodeName(cacheDir);
    const QByteArray ours = QFile::encodeName(cacheDir + u"/Verlinta"_s);
    constexpr uid_t Nobody = 65534;
    if (cache != u"missing" && !cache.isEmpty())
        QCOMPARE(::mkdir(cacheName.constData(), 0700), 0);
    if (cache == u"open Verlinta")
        QCOMPARE(::mkdir(ours.constData(), 0755), 0);
    if (cache == u"open to others")
        QCOMPARE(::chmod(cacheName.constData(), 0777), 0);
    if (cache == u"nobody's")
        QCOMPARE(::chown(cacheName.constData(), Nobody, Nobody), 0);
    if (cache == u"nobody's Verlinta") {
        QCOMPARE(::mkdir(ours.constData(), 0700), 0);
        QCOMPARE(::chown(ours.constData(), Nobody, Nobody), 0);
    }

    const QByteArrayList caches = cache.isEmpty() ? QByteArrayList() : QByteArrayList{cacheName};
    const QString path = Instance_Guard::lockPathFor(runtimeDir, caches);
    if (where == u"runtime")
        QCOMPARE(path, privateRuntime_.filePath(u"Verlinta.lock"_s));
    else if (where == u"cache")
        QCOMPARE(path, cacheDir + u"/Verlinta/Verlinta.lock"_s);
    else
        QCOMPARE(path, QString());
    // The folder is made private, so the guard works there; with no place for
    // it, the program runs without it.
    const Instance_Guard guard(path);
    QCOMPARE(guard.state(),
             where == u"none" ? Instance_Guard::State::Unguarded : Instance_Guard::State::Acquired);
    if (where == u"cache") {
        struct stat st = {};
        QCOMPARE(::lstat(ours.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
}

void tst_Guard::runtimeFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("ours, 0700") << 0700 << true << false << true;
    // The XDG rules have the runtime folder ours alone, mode 0700: one open
    // to others in any way is not that folder, whatever it is.
    for (const int mode : {0755, 0750, 0711, 0777, 01777})
        QTest::addRow("ours, %#o", mode) << mode << true << false << false;
    if (::geteuid() == 0)
        QTest::newRow("another user's, 0700") << 0700 << false << false << false;
    // Not followed: what a link names can change between the look and the
    // open.
    QTest::newRow("a link to a private folder of ours") << 0700 << true << true << false;
}

// Which runtime folders take the lock file: where one does not, it goes to
// the cache folder, and the guard refuses a lock file put there directly.
void tst_Guard::runtimeFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, ours);
    QFETCH(bool, link);
    QFETCH(bool, isPrivate);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray folder = QFile::encodeName(base.filePath(u"runtime"_s));
    const QByteArray cache = QFile::encodeName(base.filePath(u"cache"_s));
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    QCOMPARE(::mkdir(cache.constData(), 0700), 0);
    QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
    constexpr uid_t Nobody = 65534;
    if (!ours)
        QCOMPARE(::chown(folder.constData(), Nobody, Nobody), 0);
    QByteArray runtime = folder;
    if (link) {
        runtime = QFile::encodeName(base.filePath(u"link"_s));
        QCOMPARE(::symlink(folder.constData(), runtime.constData()), 0);
    }
    const QString inRuntime = QFile::decodeName(runtime) + u"/Verlinta.lock"_s;
    QCOMPARE(Instance_Guard::lockPathFor(runtime, {cache}),
             isPrivate ? inRuntime : QFile::decodeName(cache) + u"/Verlinta/Verlinta.lock"_s);
    {
        const Instance_Guard guard(inRuntime);
        QCOMPARE(guard.state(),
                 isPrivate ? Instance_Guard::State::Acquired : Instance_Guard::State::Failed);
    }
    struct stat st = {};
    QCOMPARE(::lstat(QByteArray(folder + "/Verlinta.lock").constData(), &st) == 0, isPrivate);
}

// The lock goes into the runtime folder named, whatever its name's bytes,
// not into one beside it named with U+FFFD where the byte is.
void tst_Guard::runtimeFolderNotUtf8()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray runtime = QFile::encodeName(dir.path()) + "/run\xFE";
    const QByteArray beside = QFile::encodeName(dir.path()) + "/run\xEF\xBF\xBD";
    for (const QByteArray &folder : {runtime, beside})
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    {
        const Instance_Guard guard(Instance_Guard::lockPathFor(runtime));
        QCOMPARE(guard.state(), Instance_Guard::State::Acquired);
        struct stat st = {};
        QCOMPARE(::lstat(QByteArray(runtime + "/Verlinta.lock").constData(), &st), 0);
        QCOMPARE(::lstat(QByteArray(beside + "/Verlinta.lock").constData(), &st), -1);
    }
    removeTree(runtime);
}

void tst_Guard::openFolderRefused()
{
    // A lock file in a folder others can write could be swapped under us.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::WriteOther | QFile::ReadOther
                                                  | QFile::ExeOther));
    const Instance_Guard guard(dir.filePath(u"Verlinta.lock"_s));
    QCOMPARE(guard.state(), Instance_Guard::State::Failed);
    QVERIFY(!QFile::exists(dir.filePath(u"Verlinta.lock"_s)));
}

void tst_Guard::oneHolderPerFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Verlinta.lock"_s);
    {
        const Instance_Guard first(path);
        QCOMPARE(first.state(), Instance_Guard::State::Acquired);
        QVERIFY(first.error().isEmpty());
        // flock conflicts between open files even within one process.
        const Instance_Guard second(path);
        QCOMPARE(second.state(), Instance_Guard::State::Already_Running);

        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
    // The holder's end frees the guard; the file left behind does not block.
    const Instance_Guard again(path);
    QCOMPARE(again.state(), Instance_Guard::State::Acquired);
}

void tst_Guard::unsafeLockFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symlink to a file") << u"symlink"_s;
    QTest::newRow("dangling symlink") << u"dangling"_s;
    QTest::newRow("directory") << u"directory"_s;
    QTest::newRow("missing folder") << u"missing"_s;
}

void tst_Guard::unsafeLockFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"Verlinta.lock"_s);
    const QString target = dir.filePath(u"victim"_s);
    if (kind == u"symlink") {
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"directory") {
        QVERIFY(QDir(dir.path()).mkdir(u"Verlinta.lock"_s));
    } else {
        path = dir.filePath(u"gone/Verlinta.lock"_s);
    }

    const Instance_Guard guard(path);
    QCOMPARE(guard.state(), Instance_Guard::State::Failed);
    QVERIFY(guard.error().contains(path));
    // A planted link never makes us create or lock the file it points to.
    if (kind == u"dangling")
        QVERIFY(!QFile::exists(target));
    if (kind == u"symlink") {
        const Instance_Guard direct(target);
        QCOMPARE(direct.state(), Instance_Guard::State::Acquired);
    }
}

void tst_Guard::otherUsersFile()
{
    // Only root can plant a file owned by someone else.
    if (::geteuid() != 0)
        QSKIP("needs root to make a file owned by another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Verlinta.lock"_s);
    QFile planted(path);
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.close();
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    const Instance_Guard guard(path);
    QCOMPARE(guard.state(), Instance_Guard::State::Failed);
}

void tst_Guard::lockNotInherited()
{
    // A program the user opens from ours (a page viewer) must not keep the guard.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Verlinta.lock"_s);
    QProcess child;
    tieToTest(child);
    {
        const Instance_Guard guard(path);
        QCOMPARE(guard.state(), Instance_Guard::State::Acquired);
        child.start(u"sleep"_s, {u"60"_s});
        QVERIFY(child.waitForStarted());
    }
    const Instance_Guard next(path);
    QCOMPARE(next.state(), Instance_Guard::State::Acquired);
    child.kill();
    child.waitForFinished();
}

QProcessEnvironment tst_Guard::copyEnvironment(const QString &runtimeDir, const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    return env;
}

Copy_Result tst_Guard::runProbeCopy(const QProcessEnvironment &env, const QString &workDir,
                                    const QByteArrayList &arguments) const
{
    QProcess copy;
    tieToTest(copy);
    copy.setProcessEnvironment(env);
    copy.setWorkingDirectory(workDir);
    copy.setProcessChannelMode(QProcess::SeparateChannels);
    startWithBytes(copy, QByteArrayList{QFile::encodeName(program_), Probe_Argument} + arguments);
    Copy_Result result;
    if (!copy.waitForStarted() || !copy.waitForFinished(60000))
        return result; // the destructor kills it
    result.exitCode = copy.exitCode();
    result.crashed = copy.exitStatus() != QProcess::NormalExit;
    result.out = QString::fromUtf8(copy.readAllStandardOutput());
    result.err = QString::fromUtf8(copy.readAllStandardError());
    if (result.crashed || result.exitCode != 0)
        qWarning("copy's stderr:\n%s", qUtf8Printable(result.err));
    return result;
}

void tst_Guard::secondCopyTurnedAway()
{
    if (!QFile::exists(u"/proc/locks"_s))
        QSKIP("no /proc/locks to see who holds the guard");
    QTemporaryDir runtime, work, home;
    QVERIFY(runtime.isValid() && work.isValid() && home.isValid());
    const QProcessEnvironment env = copyEnvironment(runtime.path(), home.path());
    const QString lockPath = runtime.filePath(u"Verlinta.lock"_s);

    // The destructor kills the first copy should any check below fail.
    QProcess first;
    tieToTest(first);
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(work.path());
    first.start(QStringLiteral(VERLINTA_BINARY_DIR "/verlinta"), {});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(
        lockHeldBy(lockPath, first.processId()) || first.state() != QProcess::Running, 30000);
    QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
    QVERIFY(lockHeldBy(lockPath, first.processId()));

    const Copy_Result second = runProbeCopy(env, work.path());
    QVERIFY(!second.crashed);
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains(u"message: Программа уже запущена...\n"_s),
             qUtf8Printable(second.out));
    QVERIFY(second.out.contains(u"title: Verlinta\n"_s));
    QVERIFY(second.out.contains(u"plain: yes\n"_s));
    QVERIFY(second.out.contains(u"buttons: 1\n"_s));
    QVERIFY2(!second.out.contains(u"window:"_s), qUtf8Printable(second.out));

    // The first copy is untouched.
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(lockHeldBy(lockPath, first.processId()));

    first.terminate();
    QVERIFY(first.waitForFinished(30000));

    // With the first gone, a new copy comes up with its main window and icon.
    const Copy_Result third = runProbeCopy(env, work.path());
    QVERIFY(!third.crashed);
    QCOMPARE(third.exitCode, 0);
    QVERIFY2(third.out.contains(u"window: ui::TForm1\n"_s), qUtf8Printable(third.out));
    QVERIFY(third.out.contains(u"icon: yes\n"_s));
    QVERIFY(!third.out.contains(u"message:"_s));
}

void tst_Guard::guardFailureEndsAtOnce()
{
    QTemporaryDir runtime, home;
    QVERIFY(runtime.isValid() && home.isValid());
    // The lock file's name is taken by a folder: the guard cannot be made.
    QVERIFY(QDir(runtime.path()).mkdir(u"Verlinta.lock"_s));
    QProcess copy;
    tieToTest(copy);
    copy.setProcessEnvironment(copyEnvironment(runtime.path(), home.path()));
    copy.setWorkingDirectory(home.path());
    copy.start(QStringLiteral(VERLINTA_BINARY_DIR "/verlinta"), {});
    QVERIFY(copy.waitForStarted());
    // It ends by itself: no window and no message box waits for anyone.
    QVERIFY(copy.waitForFinished(60000));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QVERIFY(copy.exitCode() != 0);
    QVERIFY(copy.readAllStandardError().contains(
        QFile::encodeName(runtime.filePath(u"Verlinta.lock"_s))));
}

void tst_Guard::tempFolderTakenFirst()
{
    // Without a runtime folder, the guard once used /tmp/verlinta-<uid>, and
    // whoever made that first locked the user out: now it is never used.
    QTemporaryDir temp, home, work;
    QVERIFY(temp.isValid() && home.isValid() && work.isValid());
    const QByteArray taken =
        QFile::encodeName(temp.filePath(u"verlinta-"_s + QString::number(::geteuid())));
    QCOMPARE(::mkdir(taken.constData(), 0777), 0);
    QCOMPARE(::chmod(taken.constData(), 0777), 0);
    // Root can make it another user's, as it would be; otherwise a folder open
    // to all, which the old guard refused the same way.
    if (::geteuid() == 0)
        QCOMPARE(::chown(taken.constData(), 65534, 65534), 0);
    QProcessEnvironment env = copyEnvironment(QString(), home.path());
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.remove(u"XDG_CACHE_HOME"_s);
    env.insert(u"TMPDIR"_s, temp.path());

    const Copy_Result copy = runProbeCopy(env, work.path());
    QVERIFY(!copy.crashed);
    QCOMPARE(copy.exitCode, 0);
    QVERIFY2(copy.out.contains(u"window: ui::TForm1\n"_s), qUtf8Printable(copy.out + copy.err));
    QVERIFY(QFile::exists(home.filePath(u".cache/Verlinta/Verlinta.lock"_s)));
}

void tst_Guard::noPrivatePlace()
{
    // No runtime folder and no home: the program starts, and says it is
    // unguarded.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment env = copyEnvironment(QString(), work.filePath(u"no home"_s));
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.remove(u"XDG_CACHE_HOME"_s);
    // Qt makes a runtime folder of its own in the temporary folder then.
    env.insert(u"TMPDIR"_s, work.path());

    const Copy_Result copy = runProbeCopy(env, work.path());
    QVERIFY(!copy.crashed);
    QCOMPARE(copy.exitCode, 0);
    QVERIFY2(copy.out.contains(u"window: ui::TForm1\n"_s), qUtf8Printable(copy.out + copy.err));
    QVERIFY2(copy.err.contains(u"verlinta: warning: "_s)
                 && copy.err.contains(u"starting without the single-copy guard"_s),
             qUtf8Printable(copy.err));
}

void tst_Guard::fileHandedOver_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<int>("boxOpenMs");
    QTest::newRow("absolute path") << "page.html"_ba << true << false << 0;
    // Made absolute by the later start: the window's working folder is another.
    QTest::newRow("relative path") << "page.html"_ba << true << true << 0;
    QTest::newRow("name not UTF-8") << "p\xFE.html"_ba << true << true << 0;
    QTest::newRow("spaces and Cyrillic") << "моя страница.html"_ba << true << false << 0;
    // The window says why, as its "..." would; the later start has done its
    // part, and is not kept waiting while the box is open.
    QTest::newRow("missing file") << "gone.html"_ba << false << false << 0;
    QTest::newRow("missing file, its box left open")
        << "gone.html"_ba << false << false << app::Hand_Over_Wait_Ms + 2000;
}

// "Open with" while a window is open: the window loads the file, and the
// later start ends at once with nothing shown.
void tst_Guard::fileHandedOver()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, exists);
    QFETCH(bool, relative);
    QFETCH(int, boxOpenMs);
    QTemporaryDir runtime, home, windowWork, files;
    QVERIFY(runtime.isValid() && home.isValid() && windowWork.isValid() && files.isValid());
    const QProcessEnvironment env = copyEnvironment(runtime.path(), home.path());
    Window_Copy window(program_, env, windowWork.path(), boxOpenMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.said(u"ready"_s), 30000);

    const QByteArray path = QFile::encodeName(files.path()) + '/' + name;
    if (exists)
        writeNamed(path, "<p>x</p>\n");
    window.forget();
    const Copy_Result later =
        runProbeCopy(env, relative ? files.path() : home.path(), {relative ? name : path});
    if (exists)
        removeTree(path);
    QVERIFY(!later.crashed);
    QCOMPARE(later.exitCode, 0);
    QVERIFY2(later.out.isEmpty() && later.err.isEmpty(), qUtf8Printable(later.out + later.err));

    const QString shown = withBytesShown(workspace::nameFromBytes(path));
    if (exists) {
        QTRY_VERIFY2_WITH_TIMEOUT(window.said(u"loaded: "_s + shown + u" :: <p>x</p>|"_s),
                                  qUtf8Printable(window.output()), 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(window.output().contains(u"message: "_s), 10000);
        QVERIFY2(window.output().contains(shown), qUtf8Printable(window.output()));
    }
    QCOMPARE(window.process().state(), QProcess::Running);
}

void tst_Guard::windowNotReached_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("older copy without a socket") << u"none"_s;
    QTest::newRow("socket no one listens at") << u"closed"_s;
    QTest::newRow("window that never answers") << u"silent"_s;
}

// Where the open window cannot take the file, a later start says the program
// runs, as it does without a file, and never waits long for it.
void tst_Guard::windowNotReached()
{
    QFETCH(QString, kind);
    QTemporaryDir runtime, home, work;
    QVERIFY(runtime.isValid() && home.isValid() && work.isValid());
    const Instance_Guard holder(runtime.filePath(u"Verlinta.lock"_s));
    QCOMPARE(holder.state(), Instance_Guard::State::Acquired);
    workspace::Unique_Fd socket;
    if (kind != u"none") {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(runtime.filePath(u"Verlinta.socket"_s));
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        socket = workspace::Unique_Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QCOMPARE(::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address),
                 0);
        if (kind == u"silent")
            QCOMPARE(::listen(socket.get(), 4), 0);
        else
            QCOMPARE(socket.close(), 0);
    }
    writeBytes(work.filePath(u"page.html"_s), "<p>x</p>\n");

    const Copy_Result later =
        runProbeCopy(copyEnvironment(runtime.path(), home.path()), work.path(), {"page.html"});
    QVERIFY(!later.crashed);
    QCOMPARE(later.exitCode, 0);
    QVERIFY2(later.out.contains(u"message: Программа уже запущена...\n"_s),
             qUtf8Printable(later.out));
    QVERIFY2(!later.out.contains(u"window:"_s), qUtf8Printable(later.out));
    QVERIFY2(later.err.contains(u"warning: the open window did not take the file"_s),
             qUtf8Printable(later.err));
}

void tst_Guard::badRequestsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("ended");
    QTest::newRow("relative name") << "page.html"_ba << true;
    QTest::newRow("name too long") << QByteArray('/' + QByteArray(Max_Handed_Name, 'a')) << true;
    QTest::newRow("name holding NUL") << QByteArray("/tmp/a\0b", 8) << true;
    QTest::newRow("nothing") << QByteArray() << true;
    QTest::newRow("silent peer") << QByteArray() << false;
    QTest::newRow("name never ended") << "/tmp/page.html"_ba << false;
}

// A request that is no file's absolute name is closed unanswered, and one
// that never ends is dropped after a while; neither holds up the window, nor
// the next start's hand-over.
void tst_Guard::badRequestsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, ended);
    QTemporaryDir runtime, home, work;
    QVERIFY(runtime.isValid() && home.isValid() && work.isValid());
    const QProcessEnvironment env = copyEnvironment(runtime.path(), home.path());
    Window_Copy window(program_, env, work.path());
    QTRY_VERIFY_WITH_TIMEOUT(window.said(u"ready"_s), 30000);
    window.forget();

    Raw_Peer peer(QFile::encodeName(runtime.filePath(u"Verlinta.socket"_s)));
    QVERIFY(peer.connected());
    QVERIFY(peer.send(request, ended));

    const QString page = work.filePath(u"page.html"_s);
    writeBytes(page, "<p>x</p>\n");
    QCOMPARE(app::handOverFile(runtime.filePath(u"Verlinta.socket"_s), page), QString());
    // Served while the unfinished request still waits.
    if (!ended)
        QVERIFY(!peer.closedWithin(0));
    QTRY_VERIFY_WITH_TIMEOUT(window.said(u"loaded: "_s + page + u" :: <p>x</p>|"_s), 10000);

    QVERIFY(peer.closedWithin(3 * app::Hand_Over_Wait_Ms));
    QCOMPARE(peer.answer(), QByteArray());
    QTest::qWait(200);
    QVERIFY2(!window.output().contains(u"message:"_s), qUtf8Printable(window.output()));
    QCOMPARE(window.output().count(u"loaded: "_s), 1);
}

// The folder keeps other users out; the window asks the kernel besides, so
// even a socket opened to all takes files only from its own user.
void tst_Guard::otherUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to connect as another user");
    QTemporaryDir runtime, home, work;
    QVERIFY(runtime.isValid() && home.isValid() && work.isValid());
    const QProcessEnvironment env = copyEnvironment(runtime.path(), home.path());
    Window_Copy window(program_, env, work.path());
    QTRY_VERIFY_WITH_TIMEOUT(window.said(u"ready"_s), 30000);
    window.forget();
    const QByteArray socketName = QFile::encodeName(runtime.filePath(u"Verlinta.socket"_s));
    QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    QCOMPARE(::chmod(socketName.constData(), 0666), 0);
    const QByteArray page = QFile::encodeName(work.filePath(u"page.html"_s));
    writeBytes(work.filePath(u"page.html"_s), "<p>x</p>\n");

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    // Only calls that are safe after fork: no allocation. Whether the
    // window reached took the file (1) or closed it unanswered (0): at once,
    // so the send may meet the close (EPIPE), or after it (a reset, as what
    // was sent is left unread); -1 when it could not be reached at all.
    const auto handOver = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0
            || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return -1;
        const auto closed = [] { return errno == EPIPE || errno == ECONNRESET ? 0 : -1; };
        if (::send(fd, page.constData(), size_t(page.size()), MSG_NOSIGNAL) != page.size()
            || ::shutdown(fd, SHUT_WR) != 0)
            return closed();
        const timeval wait = {10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char answer[8] = {};
        const ssize_t n = ::recv(fd, answer, sizeof answer - 1, MSG_WAITALL);
        if (n < 0)
            return closed();
        return n == 0 ? 0 : std::strcmp(answer, Hand_Over_Taken) == 0 ? 1 : -1;
    };
    constexpr uid_t Nobody = 65534;
    QVERIFY2(runAsUser(Nobody, [&] { return handOver() == 0; }),
             "another user's peer was not refused at the window's socket");
    QCOMPARE(handOver(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.output().contains(u"loaded: "_s), 10000);
    QCOMPARE(window.output().count(u"loaded: "_s), 1);
}

// A copy that was killed leaves its socket; the next first copy replaces it,
// but removes nothing else it finds in its place.
void tst_Guard::socketLeftBehind()
{
    QTemporaryDir runtime, home, work;
    QVERIFY(runtime.isValid() && home.isValid() && work.isValid());
    const QProcessEnvironment env = copyEnvironment(runtime.path(), home.path());
    const QString socketPath = runtime.filePath(u"Verlinta.socket"_s);
    writeBytes(work.filePath(u"page.html"_s), "<p>x</p>\n");
    {
        Window_Copy killed(program_, env, work.path());
        QTRY_VERIFY_WITH_TIMEOUT(killed.said(u"ready"_s), 30000);
    }
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(socketPath).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    {
        Window_Copy next(program_, env, work.path());
        QTRY_VERIFY_WITH_TIMEOUT(next.said(u"ready"_s), 30000);
        const Copy_Result later = runProbeCopy(env, work.path(), {"page.html"});
        QCOMPARE(later.exitCode, 0);
        QVERIFY2(later.out.isEmpty(), qUtf8Printable(later.out + later.err));
        QTRY_VERIFY_WITH_TIMEOUT(next.output().contains(u" :: <p>x</p>|"_s), 10000);
    }

    QVERIFY(QFile::remove(socketPath));
    writeBytes(socketPath, "keep");
    Window_Copy window(program_, env, work.path());
    QTRY_VERIFY_WITH_TIMEOUT(window.said(u"ready"_s), 30000);
    QVERIFY(window.process().readAllStandardError().contains(
        "a later start with a FILE cannot hand it over"));
    QCOMPARE(readBytes(socketPath), "keep"_ba);
    const Copy_Result later = runProbeCopy(env, work.path(), {"page.html"});
    QCOMPARE(later.exitCode, 0);
    QVERIFY2(later.out.contains(u"message: Программа уже запущена...\n"_s),
             qUtf8Printable(later.out));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], Probe_Argument) == 0) {
        qAddPreRoutine(installProbe);
        // The probe's own argument is no file for the program to load.
        argv[1] = argv[0];
        return runVerlinta(argc - 1, argv + 1);
    }
    if (argc > 1 && qstrcmp(argv[1], Window_Argument) == 0) {
        qAddPreRoutine(installWindowProbe);
        if (argc > 2)
            boxAnswerMs = std::atoi(argv[2]);
        return runVerlinta(1, argv);
    }
    QCoreApplication app(argc, argv);
    tst_Guard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guard.moc"
