// Small helpers several test programs share: whole-file reads and writes,
// finding a named control of a window, holding root to permission bits, a
// lowered file-size limit, and running as another user (and a copy of our
// programs that user can reach).
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <link.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>

// Writes bytes to a file, failing the calling test if it cannot.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The same by a path's own bytes, for names that are not UTF-8 (QFile would
// make them the bytes of U+FFFD).
inline void writeNamed(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    QCOMPARE(n, ssize_t(bytes.size()));
}

// A file's bytes, or a null array when it cannot be read.
inline QByteArray readNamed(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes("");
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, n);
    ::close(fd);
    return bytes;
}

// Removes a folder and all in it. QDir's listing, and so QTemporaryDir's
// clean-up, leaves out names that are not UTF-8.
inline void removeTree(const QByteArray &folder)
{
    ::nftw(
        folder.constData(),
        [](const char *path, const struct stat *, int, FTW *) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A home of the test's own under `dir`: the file dialog keeps its state in
// the per-user folder. Qt fixes that folder at its first use in a process,
// and the dialog writes its state there when it goes, so each test names it
// anew, or it writes into the first test's folder after that was removed.
inline void usePrivateHome(const QTemporaryDir &dir)
{
    const QString config = dir.filePath(QStringLiteral("home/config"));
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QVERIFY(QDir().mkpath(config));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
}

// QProcess hands its program and arguments over as QStrings, which cannot
// hold a name that is not UTF-8: the command is started through sh instead,
// each of its bytes given to printf as an octal escape.
inline void startWithBytes(QProcess &process, const QByteArrayList &command)
{
    QStringList shell{
        QStringLiteral("-c"),
        QStringLiteral("for a; do b=$(printf '%bx' \"$a\"); set -- \"$@\" \"${b%x}\"; "
                       "shift; done; exec \"$@\""),
        QStringLiteral("sh")};
    for (const QByteArray &argument : command) {
        QString escaped;
        for (const char c : argument)
            escaped += QString::asprintf("\\0%03o", unsigned(uchar(c)));
        shell << escaped;
    }
    process.start(QStringLiteral("/bin/sh"), shell);
}

// The child of `root` named `name`, with a warning in the log when missing.
template <class T = QWidget>
T *findControl(const QObject *root, const QString &name)
{
    T *widget = root->findChild<T *>(name);
    if (!widget)
        qWarning("no control %s", qPrintable(name));
    return widget;
}

// Takes capabilities out of this process's effective set while it lives; it
// does nothing for a user who has none of them.
class Without_Capabilities
{
public:
    explicit Without_Capabilities(std::initializer_list<int> capabilities)
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct strict[2] = {saved_[0], saved_[1]};
        unsigned bits = 0;
        for (const int capability : capabilities)
            bits |= 1U << capability; // all of them below 32
        if ((strict[0].effective & bits) == 0)
            return;
        strict[0].effective &= ~bits;
        active_ = ::syscall(SYS_capset, &header_, strict) == 0;
    }
    ~Without_Capabilities()
    {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    Without_Capabilities(const Without_Capabilities &) = delete;
    Without_Capabilities &operator=(const Without_Capabilities &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// Holds root to the permission bits, like any other user: a folder of mode
// 0555 then takes no new file, a file of mode 0200 cannot be read.
class Without_Permission_Override : public Without_Capabilities
{
public:
    Without_Permission_Override() : Without_Capabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {}
};

// Lowers the file-size limit while it lives, with SIGXFSZ ignored, so that a
// write past the limit fails (EFBIG) instead of ending the test program.
class File_Size_Limit
{
public:
    explicit File_Size_Limit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~File_Size_Limit()
    {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (oldHandler_ != SIG_ERR)
            std::signal(SIGXFSZ, oldHandler_);
    }
    File_Size_Limit(const File_Size_Limit &) = delete;
    File_Size_Limit &operator=(const File_Size_Limit &) = delete;

    [[nodiscard]] bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_ERR;
    bool active_ = false;
};

// Turns this process into a plain user: user and group uid, no other group,
// no capability left. For a child of a test that runs as root; false when it
// cannot be done.
inline bool becomeUser(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0
           && ::setresuid(uid, uid, uid) == 0;
}

// Runs what in a child process as the plain user uid, with no umask; whether
// it gave true. Only calls that are safe after fork belong in it.
inline bool runAsUser(uid_t uid, const std::function<bool()> &what)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(0);
        ::_exit(becomeUser(uid) && what() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
           && WEXITSTATUS(status) == 0;
}

// LD_PRELOAD for a library of ours put before a program of this build.
// Under the address sanitizer its runtime must come first in the list; the
// program has the one this test has.
inline QString preloadAfterSanitizer(const QString &library)
{
    QByteArray sanitizer;
    ::dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            if (!std::strstr(info->dlpi_name, "/libasan.so"))
                return 0;
            *static_cast<QByteArray *>(found) = info->dlpi_name;
            return 1;
        },
        &sanitizer);
    return sanitizer.isEmpty() ? library : QFile::decodeName(sanitizer) + u':' + library;
}

// Copies of build files in a fresh folder under /tmp that every user may
// enter, for a child that runs as another user: the build folder may lie in
// a home folder only its owner can reach (a clone in /root). The folder goes
// with the object.
class Reachable_Copies
{
public:
    explicit Reachable_Copies(const QStringList &files)
    {
        if (!dir_.isValid() || !QFile::setPermissions(dir_.path(), Open_Mode))
            return;
        for (const QString &file : files) {
            const QString copy = dir_.filePath(file.section(u'/', -1));
            if (!QFile::copy(file, copy) || !QFile::setPermissions(copy, Open_Mode))
                return;
            copies_ << copy;
        }
    }

    // The copy of the n-th file; empty when the copies could not be made.
    [[nodiscard]] QString at(qsizetype n) const { return copies_.value(n); }

private:
    static constexpr QFile::Permissions Open_Mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    QTemporaryDir dir_{QStringLiteral("/tmp/verlinta-reachable-XXXXXX")};
    QStringList copies_;
};
