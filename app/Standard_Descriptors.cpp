#include "Standard_Descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

namespace {

// Puts `opened` on descriptor fd.
void moveTo(int opened, int fd)
{
    if (opened == fd)
        return;
    ::dup2(opened, fd);
    ::close(opened);
}

// Where /dev/null cannot be opened (a bare chroot), one end of a pipe serves:
// the read end takes no write, the write end gives no read.
void openPipeEnd(int fd, bool writeEnd)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    const int keep = ends[writeEnd ? 1 : 0];
    const int drop = ends[writeEnd ? 0 : 1];
    // dup2 onto the dropped end closes it.
    moveTo(keep, fd);
    if (drop != fd)
        ::close(drop);
}

} // namespace

void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Standard input write-only, the outputs read-only.
        const bool input = fd == STDIN_FILENO;
        const int opened = ::open("/dev/null", input ? O_WRONLY : O_RDONLY);
        if (opened >= 0)
            moveTo(opened, fd);
        else
            openPipeEnd(fd, input);
    }
}

} // namespace app
