/*
 * Closes a descriptor at most once, by leaving -1 behind wherever it is given up.
 */
#include "Unique_Fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace workspace {

Unique_Fd::~Unique_Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Unique_Fd::Unique_Fd(Unique_Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Unique_Fd &Unique_Fd::operator=(Unique_Fd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int Unique_Fd::close() noexcept
{
    if (fd_ < 0)
        return 0;
    // The field is emptied first, so the destructor cannot close a number the system may have
    // reused.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

} // namespace workspace
