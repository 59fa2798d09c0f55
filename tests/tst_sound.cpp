// The sound cue: the shipped cue really plays on a sound server (PulseAudio's
// or PipeWire's, with a null sink in a private runtime folder), and every way
// of not having it, a sound server included, stays silent and returns at once.
#include "Sound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

using ui::PlaySND;
using ui::Sound_Cue;

namespace {

const char No_Device_Argument[] = "--play-without-device";
const QString Shipped_Cue = QStringLiteral(VERLINTA_SOURCE_DIR "/assets/Audio/Snd_Rnd.wav");

// The child run: play the cue where no sound server exists, keep the event
// loop going a while, and end normally.
int playWithoutDevice(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PlaySND(u"Snd_Rnd"_s);
    PlaySND(u"Snd_Rnd"_s);
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    const int rc = QCoreApplication::exec();
    std::puts("done");
    return rc;
}

} // namespace

class tst_Sound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shippedCuePlays();
    void playSndKeepsOneEffect();
    void silentWithoutCue_data();
    void silentWithoutCue();
    void silentWithoutDevice();

private:
    // Starts a server of ours; the empty string, or why it could not.
    QString startPulseAudio(const QString &socket);
    QString startPipeWire(const QString &socket);
    // Starts one process of the server's, tied to this test.
    QProcess *startServer(const QString &program, const QStringList &args);

    QTemporaryDir runtime_;
    std::vector<std::unique_ptr<QProcess>> servers_; // in the order started
    QString noPulse_;
};

void tst_Sound::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(runtime_.isValid());
    // Our own server, in our own runtime folder, before anything asks for a device.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qputenv("HOME", QFile::encodeName(runtime_.path()));
    const QString socket = runtime_.filePath(u"pulse/native"_s);
    qputenv("PULSE_SERVER", QFile::encodeName(u"unix:"_s + socket));

    // Whichever PulseAudio-compatible server the system has: PulseAudio's own,
    // or PipeWire's (a desktop's, where PulseAudio's would conflict).
    if (!QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
        noPulse_ = startPulseAudio(socket);
    else if (!QStandardPaths::findExecutable(u"pipewire-pulse"_s).isEmpty())
        noPulse_ = startPipeWire(socket);
    else
        noPulse_ = u"no PulseAudio-compatible server is installed"_s;
}

QProcess *tst_Sound::startServer(const QString &program, const QStringList &args)
{
    auto &server = servers_.emplace_back(std::make_unique<QProcess>());
    server->setProcessChannelMode(QProcess::MergedChannels);
    // The server goes with us even if this test crashes before its clean-up.
    server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server->start(program, args);
    return server.get();
}

QString tst_Sound::startPulseAudio(const QString &socket)
{
    QStringList args = {u"-n"_s,
                        u"--daemonize=no"_s,
                        u"--exit-idle-time=-1"_s,
                        u"--disallow-exit"_s,
                        u"--use-pid-file=no"_s,
                        u"--load=module-null-sink"_s,
                        u"--load=module-native-protocol-unix"_s};
    if (::geteuid() == 0)
        args << u"--system=false"_s; // as root it refuses to run otherwise
    QProcess *pulse = startServer(u"pulseaudio"_s, args);
    if (!pulse->waitForStarted())
        return u"pulseaudio cannot be started: "_s + pulse->errorString();
    const bool ended = QTest::qWaitFor(
        [&] { return QFile::exists(socket) || pulse->state() != QProcess::Running; }, 20000);
    if (!ended || !QFile::exists(socket))
        return u"pulseaudio did not come up: "_s + QString::fromLocal8Bit(pulse->readAll());
    return {};
}

QString tst_Sound::startPipeWire(const QString &socket)
{
    // PipeWire's pulse server plays a stream only once its session manager
    // has linked it to a sink, and the session manager wants a session bus:
    // all four of our own, and a null sink to play into.
    for (const QString &tool : {u"dbus-daemon"_s, u"pipewire"_s, u"wireplumber"_s, u"pactl"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return u"pipewire-pulse is there, but not "_s + tool;
    }
    QProcess *bus =
        startServer(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!bus->waitForReadyRead(10000))
        return u"no session bus of our own"_s;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus->readLine().trimmed());

    const QString graph = runtime_.filePath(u"pipewire-0"_s);
    QProcess *pipewire = startServer(u"pipewire"_s, {});
    if (!QTest::qWaitFor([&] { return QFile::exists(graph); }, 20000))
        return u"pipewire did not come up: "_s + QString::fromLocal8Bit(pipewire->readAll());
    startServer(u"wireplumber"_s, {});
    QProcess *pulse = startServer(u"pipewire-pulse"_s, {});
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000))
        return u"pipewire-pulse did not come up: "_s + QString::fromLocal8Bit(pulse->readAll());

    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::MergedChannels);
    pactl.start(u"pactl"_s,
                {u"load-module"_s, u"module-null-sink"_s, u"sink_name=verlinta_null"_s});
    if (!pactl.waitForFinished(20000) || pactl.exitCode() != 0)
        return u"no null sink: "_s + QString::fromLocal8Bit(pactl.readAll());
    return {};
}

void tst_Sound::cleanupTestCase()
{
    // PlaySND's cue first, so it does not see its server vanish.
    if (auto *effect = QCoreApplication::instance()->findChild<QSoundEffect *>())
        delete effect->parent();
    // The last started first: each leans on the ones before it.
    for (auto server = servers_.rbegin(); server != servers_.rend(); ++server) {
        if ((*server)->state() == QProcess::NotRunning)
            continue;
        (*server)->terminate();
        if (!(*server)->waitForFinished(5000))
            (*server)->kill();
        (*server)->waitForFinished();
    }
}

void tst_Sound::shippedCuePlays()
{
    if (!noPulse_.isEmpty())
        QSKIP(qPrintable(noPulse_));
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkdir(u"Audio"_s));
    QVERIFY(QFile::copy(Shipped_Cue, work.filePath(u"Audio/Snd_Rnd.wav"_s)));
    QVERIFY(QDir::setCurrent(work.path()));

    Sound_Cue cue;
    cue.play(u"Snd_Rnd"_s);
    const QSoundEffect *effect = cue.effect();
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(effect->isPlaying(), 10000);
    // Played through to its end, not cut off.
    QTRY_VERIFY_WITH_TIMEOUT(!effect->isPlaying(), 10000);
    QCOMPARE(effect->status(), QSoundEffect::Ready);

    // A second click plays it again from the sample already loaded.
    cue.play(u"Snd_Rnd"_s);
    QTRY_VERIFY_WITH_TIMEOUT(effect->isPlaying(), 10000);
}

void tst_Sound::playSndKeepsOneEffect()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkdir(u"Audio"_s));
    QVERIFY(QFile::copy(Shipped_Cue, work.filePath(u"Audio/Snd_Rnd.wav"_s)));
    QVERIFY(QDir::setCurrent(work.path()));

    PlaySND(u"Snd_Rnd"_s);
    PlaySND(u"Snd_Rnd"_s);
    const auto effects = QCoreApplication::instance()->findChildren<QSoundEffect *>();
    QCOMPARE(effects.size(), 1);
    QCOMPARE(effects.front()->source(), QUrl::fromLocalFile(work.filePath(u"Audio/Snd_Rnd.wav"_s)));
    if (noPulse_.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(effects.front()->status(), QSoundEffect::Ready, 10000);
}

void tst_Sound::silentWithoutCue_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QSoundEffect::Status>("status");
    QTest::newRow("no Audio folder") << u"none"_s << QSoundEffect::Null;
    QTest::newRow("cue missing") << u"empty"_s << QSoundEffect::Null;
    QTest::newRow("folder named like the cue") << u"folder"_s << QSoundEffect::Null;
    QTest::newRow("not a WAV file") << u"garbage"_s << QSoundEffect::Error;
}

void tst_Sound::silentWithoutCue()
{
    QFETCH(QString, setup);
    QFETCH(QSoundEffect::Status, status);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    if (setup != u"none")
        QVERIFY(dir.mkdir(u"Audio"_s));
    if (setup == u"folder")
        QVERIFY(dir.mkdir(u"Audio/Snd_Rnd.wav"_s));
    if (setup == u"garbage") {
        QFile bad(dir.filePath(u"Audio/Snd_Rnd.wav"_s));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        static const char junk[] = "RIFF\x10\0\0\0WAVEjunk, not a sound";
        bad.write(junk, sizeof junk - 1);
        bad.close();
    }
    QVERIFY(QDir::setCurrent(work.path()));

    Sound_Cue cue;
    cue.play(u"Snd_Rnd"_s);
    if (status == QSoundEffect::Null) {
        QVERIFY(cue.effect()->source().isEmpty());
        QCOMPARE(cue.effect()->status(), QSoundEffect::Null);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(cue.effect()->status(), status, 10000);
    }
    QVERIFY(!cue.effect()->isPlaying());
}

void tst_Sound::silentWithoutDevice()
{
    QTemporaryDir work, runtime;
    QVERIFY(work.isValid() && runtime.isValid());
    QVERIFY(QDir(work.path()).mkdir(u"Audio"_s));
    QVERIFY(QFile::copy(Shipped_Cue, work.filePath(u"Audio/Snd_Rnd.wav"_s)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"HOME"_s, runtime.path());
    // Named, so the client library neither finds a server nor starts one.
    env.insert(u"PULSE_SERVER"_s, u"unix:"_s + runtime.filePath(u"no-such-socket"_s));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(work.path());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(No_Device_Argument)});
    QVERIFY(child.waitForStarted());
    // A hang guard, not a speed check: the child needs about half a second.
    QVERIFY2(child.waitForFinished(60000), "playing without a device hangs");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), "done\n"_ba);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], No_Device_Argument) == 0)
        return playWithoutDevice(argc, argv);
    QCoreApplication app(argc, argv);
    tst_Sound test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sound.moc"
