#include "Cli_Watch.h"

#include "Cli_Literal.h"
#include "Cli_Main.h"
#include "Failure.h"
#include "File_Name.h"
#include "Path_Status.h"
#include "System_Reason.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Failure;
using workspace::folderOfPath;
using workspace::isFolder;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::pathExists;
using workspace::qtKeepsName;
using workspace::systemReason;

namespace app {

namespace {

// What tells one version of the source from the next: a rename-save gives a
// new inode, a write in place a new time or size.
struct Source_State
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Source_State &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
               && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Source_State sourceStateOf(const QString &path)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    struct stat st = {};
    if (!name || ::stat(name->constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The folder of the file that the path's links end at, where an editor saves
// that file anew; for a link to a missing file, the folder its text names.
// Empty where there is none.
QString realFolder(const QString &path)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    if (!name)
        return {};
    if (char *real = ::realpath(name->constData(), nullptr)) {
        const QString folder = folderOfPath(nameFromBytes(real));
        std::free(real);
        return folder;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(name->constData(), target, sizeof target);
    if (n <= 0 || n >= ssize_t(sizeof target))
        return {};
    QString text = nameFromBytes(QByteArrayView(target, n));
    if (!text.startsWith(u'/'))
        text = folderOfPath(path) + u'/' + text;
    return folderOfPath(absolutePath(text));
}

// The signal handler's only safe move: a byte down a socket the loop listens to.
int signalSockets[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalSockets[1], &byte, 1);
}

// What tells one look at the paths from the next.
struct Watch_State
{
    QStringList files;
    QList<Source_State> states;
    QString problem;

    bool operator==(const Watch_State &o) const = default;
};

class Path_Watch : public QObject
{
public:
    explicit Path_Watch(const Watch_Task &task) : task_(task)
    {
        // Editors write in several steps; convert once they are done.
        settle_.setSingleShot(true);
        settle_.setInterval(100);
        connect(&settle_, &QTimer::timeout, this, &Path_Watch::settled);
        connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
                [this] { settle_.start(); });
        look_.setInterval(100);
        connect(&look_, &QTimer::timeout, this, &Path_Watch::look);
        // Watched before the first conversion, so no change after it is missed.
        last_ = rewatch();
        seen_ = last_;
        task_.convert();
    }

private:
    // QFileSystemWatcher would turn a name that is not UTF-8 into another
    // file's name and watch that; such a path is looked at instead.
    void watch(const QString &path)
    {
        if (qtKeepsName(path))
            watcher_.addPath(path);
        else if (!look_.isActive())
            look_.start();
    }

    void look()
    {
        const Watch_State now = stateOf(task_.look());
        if (now == seen_)
            return;
        seen_ = now;
        settle_.start();
    }

    // A file renamed over a watched one is a new file: the old watch went
    // with the old one. A file reached through a link is saved in the folder
    // of the file it names, so that folder is watched too, for a file made
    // there anew.
    Watch_State rewatch()
    {
        const Watched_Paths paths = task_.look();
        const QStringList watchedFiles = watcher_.files();
        const QSet<QString> files(watchedFiles.begin(), watchedFiles.end());
        for (const QString &file : paths.files) {
            if (!files.contains(file) && pathExists(file))
                watch(file);
        }
        QStringList folders = paths.folders;
        for (const QString &file : paths.files)
            folders.append(realFolder(file));
        const QStringList watchedFolders = watcher_.directories();
        QSet<QString> known(watchedFolders.begin(), watchedFolders.end());
        for (const QString &folder : folders) {
            if (!folder.isEmpty() && !known.contains(folder) && isFolder(folder)) {
                watch(folder);
                known.insert(folder);
            }
        }
        return stateOf(paths);
    }

    static Watch_State stateOf(const Watched_Paths &paths)
    {
        Watch_State state{paths.files, {}, paths.problem};
        for (const QString &file : paths.files)
            state.states.append(sourceStateOf(file));
        return state;
    }

    void settled()
    {
        // The folders also change when the target, or anything else in them,
        // is written; only a new version of what is read is converted.
        const Watch_State now = rewatch();
        if (now == last_)
            return;
        last_ = now;
        task_.convert();
    }

    const Watch_Task &task_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QTimer look_;
    Watch_State last_;
    Watch_State seen_; // when last looked at
};

// One conversion of the job to its target, said in one line.
void convertToTarget(const Cli_Job &job)
{
    try {
        Cli_Literal literal(job);
        const Output output = literal.putToTarget(job.target);
        printErrorLine(u"\"%1\" -> \"%2\": %3"_s.arg(
            job.source, job.target, output == Output::Written ? u"written"_s : u"unchanged"_s));
    } catch (const Failure &failure) {
        printErrorLine(failure.message());
    } catch (const std::bad_alloc &) {
        printErrorLine(u"Out of memory"_s);
    }
}

} // namespace

int watchPaths(const Watch_Task &task)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        printErrorLine(u"Cannot watch: "_s + systemReason(errno));
        return 1;
    }
    // Interrupted between conversions, never inside one: a write in progress
    // finishes, and no temporary file is left behind.
    QSocketNotifier interrupted(signalSockets[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalSockets[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    const Path_Watch watch(task);
    return QCoreApplication::exec();
}

int watchSource(const Cli_Job &job)
{
    const QString file = absolutePath(job.source);
    const Watch_Task task{[file] {
                              return Watched_Paths{{file}, {folderOfPath(file)}, {}};
                          },
                          [&job] { convertToTarget(job); }};
    return watchPaths(task);
}

} // namespace app
