// The reason a system call failed, as the error texts show it: always the
// English text of strerror, whatever the locale and whatever translation of
// Qt is loaded (Qt's own error strings turn Russian for some errors only).
// Our own reasons, for refusals no errno names, are worded in the same way.
#pragma once

#include <QString>

namespace workspace {

[[nodiscard]] QString systemReason(int error);

// The reason given for a FIFO, a socket or a device where a file is wanted.
[[nodiscard]] inline QString notARegularFile()
{
    return QStringLiteral("Not a regular file");
}

// A target that another user may have put where ours is to go.
[[nodiscard]] inline QString ownedByAnotherUser()
{
    return QStringLiteral("Owned by another user in a folder others may write");
}

// A target that would have to be rewritten in place, where its other names
// would change with it.
[[nodiscard]] inline QString hasOtherHardLinks()
{
    return QStringLiteral("Has other hard links");
}

// A target another program kept locked longer than we wait.
[[nodiscard]] inline QString lockedByAnotherProgram()
{
    return QStringLiteral("Locked by another program");
}

// A target to be rewritten in place where a full disk could not be ruled out
// before its old bytes change.
[[nodiscard]] inline QString cannotReserveRoom()
{
    return QStringLiteral("Cannot reserve room for it on this file system");
}

} // namespace workspace
