#pragma once
// The single-copy guard: an advisory lock on a file in a private folder of the
// user's. The kernel drops the lock when the holder ends, even by a crash, so
// no stale guard is ever left behind; another user's copy locks a file of its
// own, and no other user can take the folder or the file first.
#include "Unique_Fd.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace app {

class Instance_Guard
{
public:
    // Unguarded: there is no private folder for the lock file, so the program
    // runs without the guard rather than not at all.
    enum class State { Acquired, Already_Running, Unguarded, Failed };

    // An empty lockPath means there is no private place for it.
    explicit Instance_Guard(const QString &lockPath = defaultLockPath());
    Instance_Guard(const Instance_Guard &) = delete;
    Instance_Guard &operator=(const Instance_Guard &) = delete;

    [[nodiscard]] State state() const { return state_; }
    // Why the guard failed or is missing, for a line on stderr; empty when it
    // holds or another copy does.
    [[nodiscard]] QString error() const { return error_; }

    // runtimeDir/Verlinta.lock where the runtime folder is a private folder of
    // this user's; else Verlinta/Verlinta.lock in the first of cacheDirs that
    // is this user's alone to write (made if missing, in a folder of the
    // user's), the Verlinta folder made private; empty where there is none.
    [[nodiscard]] static QString lockPathFor(const QByteArray &runtimeDir,
                                             const QByteArrayList &cacheDirs = {});
    // From $XDG_RUNTIME_DIR, then $XDG_CACHE_HOME and $HOME/.cache.
    [[nodiscard]] static QString defaultLockPath();

private:
    // The file stays when the guard ends: removing it would race with a copy
    // that has just opened it and let two copies lock two different files.
    workspace::Unique_Fd fd_;
    State state_ = State::Failed;
    QString error_;
};

} // namespace app
