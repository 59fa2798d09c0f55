// Runs one command as bench_cli times it and prints one line on standard
// output: "ok SECONDS PEAK_KIB", "timeout SECONDS PEAK_KIB" or "failed".
// The command's standard output goes to /dev/null.
//
//   spawn_timed LIMIT_SECONDS COMMAND [ARG...]
//
// A process of its own, linked statically, because a spawned child's peak
// memory cannot read below the resident size of the process that spawned it
// (the kernel takes the spawner's high-water mark at the exec): from
// bench_cli, which holds Qt Core, every peak would be at least its 8-10 MiB.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern char **environ;

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Waits for the child until the limit, woken by its end, not by polling.
bool waitWithin(pid_t pid, double seconds)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return true; // no pidfd: wait4 waits as long as it takes
    pollfd ended{fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&ended, 1, int(seconds * 1000));
    while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: spawn_timed LIMIT_SECONDS COMMAND [ARG...]\n");
        return 2;
    }
    const double limit = std::atof(argv[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::printf("failed\n");
        return 0;
    }
    const bool ended = waitWithin(pid, limit);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        std::printf("failed\n");
        return 0;
    }
    const double seconds = now() - start;
    if (ended && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        std::printf("failed\n");
    else
        std::printf("%s %.9f %ld\n", ended ? "ok" : "timeout", seconds, usage.ru_maxrss);
    return 0;
}
