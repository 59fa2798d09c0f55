// The one owner of a file descriptor: it closes the descriptor once, when it
// goes or when asked, and only then gives close's error, where a file system
// may report a late write error.
#pragma once

namespace workspace {

class Unique_Fd
{
public:
    Unique_Fd() noexcept = default;
    // Takes fd, or nothing for a negative one (a failed open).
    explicit Unique_Fd(int fd) noexcept : fd_(fd) {}
    ~Unique_Fd();
    Unique_Fd(Unique_Fd &&other) noexcept;
    Unique_Fd &operator=(Unique_Fd &&other) noexcept;
    Unique_Fd(const Unique_Fd &) = delete;
    Unique_Fd &operator=(const Unique_Fd &) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }
    // Closes now; errno of close, or 0. Nothing is left to close after it,
    // even when close failed: the descriptor is gone then too.
    [[nodiscard]] int close() noexcept;

private:
    int fd_ = -1;
};

} // namespace workspace
