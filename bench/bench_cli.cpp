// The command line as a build runs it: `verlinta --convert PAGE -o TARGET` as a
// whole process (start, read, convert, compare with the old target, replace it
// durably, end), on generated pages of 1, 10 and 100 MB in normal lines and on
// one line, beside a plain one-pass C++ program doing the same job
// (cli_one_pass) and beside mawk doing it in a shell job (mawk, then
// `sync -d` and `mv`). Each run starts with a target of other bytes, so every
// contender writes. Wall time and peak resident memory come from the
// finished process (wait4); the three outputs must be the same bytes.
//
//   bench_cli [--only NAME] [--runs N]
//
// Prints Markdown tables of the medians and of the targets.
#include "Bench_Input.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

extern char **environ;

namespace {

constexpr qint64 MB = qint64(1) << 20;

// The conversion with the usual texts, as awk would write it: escapes
// first, then the quotes and the line end; a line's break is printed with
// the next line, since the last one takes the semicolon.
constexpr const char *Awk_Conversion = R"awk(BEGIN {
    RS = "\r\n|\r|\n"
    for (c = 1; c < 32; c++)
        if (c != 9)
            octal[sprintf("%c", c)] = sprintf("\\\\%03o", c)
    octal[sprintf("%c", 127)] = "\\\\177"
}
{
    gsub(/\\/, "&&")
    gsub(/"/, "\\\"")
    while (gsub(/\?\?/, "?\\\\?"))
        ;
    if (/[\001-\010\013-\037\177]/)
        for (c in octal)
            gsub(c, octal[c])
    if (NR > 1)
        printf "%s\r\n", previous
    previous = "\"" $0 "\\n\\r\""
}
END {
    if (NR > 0)
        printf "%s;\r\n", previous
}
)awk";

// The mawk job: the conversion into a new file, synced, renamed over the target.
constexpr const char *Mawk_Job =
    R"sh(mawk -f "$1" "$2" > "$3.new" && sync -d "$3.new" && mv -f "$3.new" "$3")sh";

struct Measure
{
    double seconds = 0;
    long peakKib = 0;
    bool timedOut = false;
};

// A run longer than this is stopped and reported as such (mawk on a page of
// one 100 MB line takes minutes).
constexpr double Time_Limit = 60;
// A contender's runs on one page stop once they have taken this long.
constexpr double Time_Budget = 30;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Waits for the child until the time limit, woken by its end, not by polling.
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

// Runs the command to its end; nothing when it could not start or failed.
std::optional<Measure> runTimed(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::nullopt;
    const bool ended = waitWithin(pid, Time_Limit);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    const double seconds = now() - start;
    if (!ended)
        return Measure{seconds, usage.ru_maxrss, true};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Measure{seconds, usage.ru_maxrss, false};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Contender
{
    const char *name;
    std::vector<std::string> command; // before SOURCE and TARGET are put in
    std::string target;
};

struct Result
{
    QString input;
    qint64 bytes = 0;
    std::vector<double> medians; // seconds, one per contender
    std::vector<long> peaks;     // KiB, the largest of the runs
    std::vector<bool> timedOut;  // stopped at the time limit
};

void prepareTarget(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("old\n");
}

// Whether two files hold the same bytes, read a block at a time: the
// harness must stay small, as a spawned child's peak starts from the
// harness's own.
bool sameBytes(const std::string &a, const std::string &b)
{
    QFile first(QString::fromStdString(a));
    QFile second(QString::fromStdString(b));
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)
        || first.size() != second.size())
        return false;
    constexpr qint64 Block = qint64(1) << 20;
    while (!first.atEnd()) {
        if (first.read(Block) != second.read(Block))
            return false;
    }
    return true;
}

// Makes the page in a child process of its own, for the same reason.
std::string pageFor(const Bench_Input &input)
{
    const std::string path = inputPath(input).toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            (void)ensureInput(input);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_cli: %s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot make " + path);
    return path;
}

// The pages: the shared normal-line and one-line ones, and a one-line page
// of 100 MB of our own.
std::vector<Bench_Input> inputs()
{
    std::vector<Bench_Input> list;
    for (const char *name : {"lf_1MB", "lf_10MB", "lf_100MB", "min_1MB", "min_10MB"})
        list.push_back(*findBenchInput(QString::fromLatin1(name)));
    list.push_back({u"min_100MB"_s, 100 * MB, Page_Shape::Minified, Page_Breaks::Lf});
    return list;
}

int runsFor(qint64 bytes, int asked)
{
    if (asked > 0)
        return asked;
    return bytes <= MB ? 21 : bytes <= 10 * MB ? 9 : 5;
}

} // namespace

int main(int argc, char **argv)
{
    QString only;
    int runs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--only") == 0)
            only = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    try {
        const QString folder = benchFolder();
        QDir().mkpath(folder);
        const std::string out = QString(folder + u"/cli-"_s).toStdString();
        const std::string awk = out + "convert.awk";
        QFile program(QString::fromStdString(awk));
        if (!program.open(QIODevice::WriteOnly) || program.write(Awk_Conversion) < 0)
            throw std::runtime_error("cannot write " + awk);
        program.close();

        std::vector<Contender> contenders = {
            {"verlinta", {VERLINTA_PROGRAM, "--convert", "SOURCE", "-o", "TARGET"}, out + "ours.h"},
            {"one-pass", {CLI_ONE_PASS_PROGRAM, "SOURCE", "TARGET"}, out + "one-pass.h"},
        };
        const std::string mawk = QStandardPaths::findExecutable(u"mawk"_s).toStdString();
        if (!mawk.empty())
            contenders.push_back({"mawk",
                                  {"/bin/sh", "-c", Mawk_Job, "sh", awk, "SOURCE", "TARGET"},
                                  out + "mawk.h"});
        else
            std::fprintf(stderr, "bench_cli: no mawk (package mawk): its column is left out\n");

        // The floors: a run on an empty page (the old target of other bytes, so
        // both write), the program's peak and each one's start and sync.
        const std::string empty = out + "empty.html";
        QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
        long floorKib = 0;
        std::vector<double> ourStart, oneStart;
        for (int i = 0; i < 21; ++i) {
            prepareTarget(out + "empty.h");
            prepareTarget(out + "empty-one-pass.h");
            const auto ours =
                runTimed({VERLINTA_PROGRAM, "--convert", empty, "-o", out + "empty.h"});
            const auto one = runTimed({CLI_ONE_PASS_PROGRAM, empty, out + "empty-one-pass.h"});
            if (!ours || !one)
                throw std::runtime_error("a run on an empty page failed");
            floorKib = std::max(floorKib, ours->peakKib);
            ourStart.push_back(ours->seconds);
            oneStart.push_back(one->seconds);
        }

        std::vector<Result> results;
        for (const Bench_Input &input : inputs()) {
            if (!only.isEmpty() && input.name != only)
                continue;
            const std::string source = pageFor(input);
            Result result{input.name, QFile(QString::fromStdString(source)).size(), {}, {}, {}};
            std::vector<std::vector<double>> times(contenders.size());
            std::vector<double> spent(contenders.size(), 0);
            std::vector<bool> stopped(contenders.size(), false);
            result.peaks.assign(contenders.size(), 0);
            result.timedOut.assign(contenders.size(), false);
            const int n = runsFor(result.bytes, runs);
            // One warm-up, then the contenders in turn, so drift hits them alike.
            for (int run = -1; run < n; ++run) {
                for (std::size_t c = 0; c < contenders.size(); ++c) {
                    if (stopped[c])
                        continue;
                    std::vector<std::string> command = contenders[c].command;
                    for (std::string &word : command) {
                        if (word == "SOURCE")
                            word = source;
                        else if (word == "TARGET")
                            word = contenders[c].target;
                    }
                    prepareTarget(contenders[c].target);
                    const auto m = runTimed(command);
                    if (!m)
                        throw std::runtime_error(std::string(contenders[c].name) + " failed on "
                                                 + input.name.toStdString());
                    if (m->timedOut) {
                        result.timedOut[c] = true;
                        stopped[c] = true;
                        continue;
                    }
                    if (run < 0)
                        continue;
                    times[c].push_back(m->seconds);
                    result.peaks[c] = std::max(result.peaks[c], m->peakKib);
                    spent[c] += m->seconds;
                    stopped[c] = spent[c] > Time_Budget;
                }
            }
            for (std::size_t c = 1; c < contenders.size(); ++c) {
                if (!result.timedOut[c] && !sameBytes(contenders[c].target, contenders[0].target))
                    throw std::runtime_error(std::string(contenders[c].name)
                                             + " wrote other bytes for "
                                             + input.name.toStdString());
            }
            for (const auto &t : times)
                result.medians.push_back(t.empty() ? 0 : median(t));
            results.push_back(result);
            std::fprintf(stderr, "bench_cli: %s done\n", qPrintable(input.name));
        }

        const bool withMawk = contenders.size() > 2;
        std::printf("| page | verlinta ms | one-pass ms | %s verlinta / one-pass | %s"
                    "verlinta ms per MB | peak MiB | bytes per input byte |\n",
                    withMawk ? "mawk ms |" : "", withMawk ? "mawk / verlinta | " : "");
        std::printf("| --- | ---: | ---: | %s---: | %s---: | ---: | ---: |\n",
                    withMawk ? "---: | " : "", withMawk ? "---: | " : "");
        const auto milliseconds = [](const Result &r, std::size_t c) {
            char text[32];
            if (r.timedOut[c])
                std::snprintf(text, sizeof text, "> %.0f s", Time_Limit);
            else
                std::snprintf(text, sizeof text, "%.1f", r.medians[c] * 1e3);
            return std::string(text);
        };
        for (const Result &r : results) {
            const double mb = double(r.bytes) / double(MB);
            std::printf("| %s | %s | %s | ", qPrintable(r.input), milliseconds(r, 0).c_str(),
                        milliseconds(r, 1).c_str());
            if (withMawk)
                std::printf("%s | ", milliseconds(r, 2).c_str());
            std::printf("%.2fx | ", r.medians[0] / r.medians[1]);
            if (withMawk && r.timedOut[2])
                std::printf("> %.0fx | ", Time_Limit / r.medians[0]);
            else if (withMawk)
                std::printf("%.2fx | ", r.medians[2] / r.medians[0]);
            std::printf("%.2f | %.1f | %.2f |\n", r.medians[0] * 1e3 / mb,
                        double(r.peaks[0]) / 1024,
                        double(r.peaks[0] - floorKib) * 1024 / double(r.bytes));
        }
        std::printf(
            "\nOn an empty page: verlinta %.1f ms and %.1f MiB (its floor), one-pass %.1f ms. "
            "Bytes per input byte: (peak - floor) / page size.\n",
            median(ourStart) * 1e3, double(floorKib) / 1024, median(oneStart) * 1e3);
        // Time per MB at 100 MB over that at 1 MB, per shape.
        for (const char *shape : {"lf", "min"}) {
            const auto find = [&](const QString &name) -> const Result * {
                for (const Result &r : results)
                    if (r.input == name)
                        return &r;
                return nullptr;
            };
            const Result *small = find(QString::fromLatin1(shape) + u"_1MB"_s);
            const Result *big = find(QString::fromLatin1(shape) + u"_100MB"_s);
            if (small && big)
                std::printf("Time per MB, %s_100MB over %s_1MB: %.2fx\n", shape, shape,
                            (big->medians[0] / double(big->bytes))
                                / (small->medians[0] / double(small->bytes)));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_cli: %s\n", e.what());
        return 1;
    }
    return 0;
}
