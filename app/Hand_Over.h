#pragma once
// A later start's FILE, handed to the window already open ("Open with" in a
// file manager) through a Unix socket beside the single-copy lock. The
// folder is the user's alone, each side asks the kernel who is at the other
// end and talks only to the same user, and a request is small and bounded in
// size and time, so a stuck or hostile peer costs the window nothing.
//
// A request is the path's bytes, ended by the sender's half-close; the
// answer Hand_Over_Taken says the window has it, a close without it that it
// was refused.
#include "Unique_Fd.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

namespace app {

// The socket beside the lock file lockPath.
[[nodiscard]] QString handOverSocketPath(const QString &lockPath);

// The longest name handed over, in bytes: a longer one no file can be
// opened by (PATH_MAX with its NUL).
inline constexpr qsizetype Max_Handed_Name = 4095;

// Each side waits this long for the other, in milliseconds, then gives up.
inline constexpr int Hand_Over_Wait_Ms = 5000;

inline constexpr char Hand_Over_Taken[] = "OK\n";

// Hands the absolute path to the window listening at socketPath. Empty once
// the window has taken it; else why not, for a line on stderr.
[[nodiscard]] QString handOverFile(const QString &socketPath, const QString &path);

class Hand_Over_Listener : public QObject
{
    Q_OBJECT

public:
    // Listens at socketPath at once, before the application is up, so that a
    // start meanwhile waits in the queue rather than finding no one; a socket
    // left by a copy that was killed is replaced (the lock says it is no
    // one's).
    explicit Hand_Over_Listener(const QString &socketPath, QObject *parent = nullptr);
    // Removes the socket while the lock still keeps later copies out.
    ~Hand_Over_Listener() override;
    Hand_Over_Listener(const Hand_Over_Listener &) = delete;
    Hand_Over_Listener &operator=(const Hand_Over_Listener &) = delete;

    [[nodiscard]] bool isListening() const { return fd_.isOpen(); }
    // Why it does not listen, for a line on stderr.
    [[nodiscard]] QString error() const { return error_; }

    // Takes requests from here on; needs the application object.
    void start();

signals:
    // An absolute path a later start handed over, taken and answered.
    void fileHandedOver(const QString &path);

private:
    void acceptWaiting();

    QByteArray address_;
    workspace::Unique_Fd fd_;
    QString error_;
    // What was bound, so the end removes our socket and nothing in its place.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace app
