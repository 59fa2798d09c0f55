#pragma once
// The single-copy guard: an advisory lock on a file in the user's runtime folder.
// The kernel drops the lock when the holder ends, even by a crash, so no stale
// guard is ever left behind; another user's copy locks a file of its own.
#include <QByteArray>
#include <QString>

class Instance_Guard
{
public:
    enum class State { Acquired, Already_Running, Failed };

    explicit Instance_Guard(const QString &lockPath = defaultLockPath());
    ~Instance_Guard();
    Instance_Guard(const Instance_Guard &) = delete;
    Instance_Guard &operator=(const Instance_Guard &) = delete;

    [[nodiscard]] State state() const { return m_state; }
    // Why the guard failed, for a line on stderr; empty unless state() is Failed.
    [[nodiscard]] QString error() const { return m_error; }

    // $XDG_RUNTIME_DIR/Verlinta.lock, or <temp>/verlinta-<uid>/Verlinta.lock
    // where the runtime folder is unset, relative, or not private to this user.
    [[nodiscard]] static QString lockPathFor(const QByteArray &runtimeDir);
    [[nodiscard]] static QString defaultLockPath();

private:
    int m_fd = -1;
    State m_state = State::Failed;
    QString m_error;
};
