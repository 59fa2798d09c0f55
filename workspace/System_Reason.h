// The reason a system call failed, as the error texts show it: always the
// English text of strerror, whatever the locale and whatever translation of
// Qt is loaded (Qt's own error strings turn Russian for some errors only).
#pragma once

#include <QString>

[[nodiscard]] QString systemReason(int error);

// The reason given for a FIFO, a socket or a device where a file is wanted.
[[nodiscard]] inline QString notARegularFile()
{
    return QStringLiteral("Not a regular file");
}
