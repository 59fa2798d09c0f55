// The command line as a build runs it: `verlinta --convert PAGE -o TARGET` as a
// whole process (start, read, convert, compare with the old target, replace it
// durably, end), on generated pages of 1 KB, 1, 10 and 100 MB in normal lines
// and on one line, beside other programs doing the same job: a whole-file one-pass
// C++ program (cli_whole_file), the streaming reference (cli_one_pass), mawk,
// sed and Debian's python3, each replacing its target durably too, and `cat`
// as the floor of reading and writing the bytes. Every output but cat's must
// be verlinta's bytes.
//
// The runs go in rounds: in each, every page, and for each page every
// contender once, in turn, so that the drift of a shared machine falls on
// all alike; a round's ratios are taken within it, and every figure is given
// as min – median – max over the rounds. Each run starts with a target of
// other bytes, so every contender writes. Wall time and peak resident memory
// come from the finished process, taken by spawn_timed (wait4; a shell job's
// peak is its largest process's). Before the pages, the start: an empty C++
// program, static, shared and linked to Qt Core, the contenders on an empty
// page, and what each step of verlinta's start adds.
//
//   bench_cli [--only PAGE] [--rounds N] [--start-rounds N] [--hog MIB] [--pause SECONDS]
//
// --hog runs a process that touches MIB of memory and exits before every
// timed run, --pause sleeps before it: the states a build meets after a
// memory-heavy step or after a while. Prints Markdown tables.
#include "Bench_Input.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// The same for GNU sed, the page as one record (-z: it holds no NUL byte), so
// that a last line without a break comes out as the others: escapes, then
// every break made LF, the last one dropped, and the lines' ends put in.
// Two passes over `??` suffice: the first leaves `?` only at the joins.
constexpr const char *Sed_Conversion = R"sed(s/\\/\\\\/g
s/"/\\"/g
s/??/?\\?/g
s/??/?\\?/g
/[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]/{
s/\x01/\\001/g
s/\x02/\\002/g
s/\x03/\\003/g
s/\x04/\\004/g
s/\x05/\\005/g
s/\x06/\\006/g
s/\x07/\\007/g
s/\x08/\\010/g
s/\x0b/\\013/g
s/\x0c/\\014/g
s/\x0e/\\016/g
s/\x0f/\\017/g
s/\x10/\\020/g
s/\x11/\\021/g
s/\x12/\\022/g
s/\x13/\\023/g
s/\x14/\\024/g
s/\x15/\\025/g
s/\x16/\\026/g
s/\x17/\\027/g
s/\x18/\\030/g
s/\x19/\\031/g
s/\x1a/\\032/g
s/\x1b/\\033/g
s/\x1c/\\034/g
s/\x1d/\\035/g
s/\x1e/\\036/g
s/\x1f/\\037/g
s/\x7f/\\177/g
}
s/\r\n/\n/g
s/\r/\n/g
s/\n$//
s/\n/\\n\\r"\r\n"/g
s/^/"/
s/$/\\n\\r";\r\n/
)sed";

// The same in Python, on the whole page at once, replacing the target itself.
constexpr const char *Python_Conversion = R"py(import os, re, sys
text = open(sys.argv[1], 'rb').read().replace(b'\\', b'\\\\').replace(b'"', b'\\"')
text = re.sub(rb'\?(?=\?)', rb'?\\', text)
text = re.sub(rb'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]', lambda m: b'\\%03o' % m[0][0], text)
lines = re.split(rb'\r\n|\r|\n', text)
if lines[-1] == b'':
    lines.pop()
literal = b'"' + b'\\n\\r"\r\n"'.join(lines) + b'\\n\\r";\r\n' if lines else b''
with open(sys.argv[2] + '.new', 'wb') as out:
    out.write(literal)
    out.flush()
    os.fdatasync(out.fileno())
os.rename(sys.argv[2] + '.new', sys.argv[2])
)py";

// The shell jobs: into a new file, synced, renamed over the target.
constexpr const char *Mawk_Job =
    R"sh(mawk -f "$1" "$2" > "$3.new" && sync -d "$3.new" && mv -f "$3.new" "$3")sh";
constexpr const char *Sed_Job =
    R"sh(LC_ALL=C sed -z -f "$1" "$2" > "$3.new" && sync -d "$3.new" && mv -f "$3.new" "$3")sh";
constexpr const char *Cat_Job =
    R"sh(cat "$2" > "$3.new" && sync -d "$3.new" && mv -f "$3.new" "$3")sh";

// A run longer than this is stopped and reported as such (mawk on a page of
// one 100 MB line takes minutes).
constexpr double Time_Limit = 60;
// A contender's runs on one page stop once they have taken this long.
constexpr double Time_Budget = 60;

struct Measure
{
    double seconds = 0;
    long peakKib = 0;
    bool timedOut = false;
};

struct Conditions
{
    long hogMib = 0;
    double pause = 0;
};

// A process that touches that much memory and exits, freeing it all at once.
void hog(long mib)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::size_t size = std::size_t(mib) * std::size_t(MB);
        void *memory =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            ::_exit(1);
        for (std::size_t i = 0; i < size; i += 4096)
            static_cast<volatile char *>(memory)[i] = 1;
        ::_exit(0);
    }
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
}

// Runs the command to its end through spawn_timed, which times it and
// takes its peak; nothing when it could not start or failed.
std::optional<Measure> runTimed(const std::vector<std::string> &command, const Conditions &when)
{
    if (when.hogMib > 0)
        hog(when.hogMib);
    if (when.pause > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(when.pause));
    const std::string limit = std::to_string(Time_Limit);
    std::vector<char *> argv = {const_cast<char *>(SPAWN_TIMED_PROGRAM),
                                const_cast<char *>(limit.c_str())};
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::string line;
    char block[256];
    ssize_t got = 0;
    while (failed == 0 && (got = ::read(report[0], block, sizeof block)) != 0) {
        if (got > 0)
            line.append(block, std::size_t(got));
        else if (errno != EINTR)
            break;
    }
    ::close(report[0]);
    int status = 0;
    if (failed != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return std::nullopt;
    char verdict[16] = {};
    Measure m;
    if (std::sscanf(line.c_str(), "%15s %lf %ld", verdict, &m.seconds, &m.peakKib) != 3)
        return std::nullopt;
    m.timedOut = std::strcmp(verdict, "timeout") == 0;
    return m;
}

// min, median, max of what was measured; empty when nothing was.
struct Spread
{
    double min = NAN;
    double median = NAN;
    double max = NAN;

    bool empty() const { return std::isnan(median); }
};

Spread spreadOf(std::vector<double> values)
{
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
        values.end());
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
    return text;
}

// "min – **median** – max", the median in bold.
std::string shown(const Spread &s, const char *unit = "")
{
    if (s.empty())
        return "–";
    return number(s.min) + " – **" + number(s.median) + "** – " + number(s.max) + unit;
}

struct Contender
{
    const char *name;
    std::vector<std::string> command; // before SOURCE and TARGET are put in
    std::string target;
    bool checked; // its output must be verlinta's bytes
};

std::vector<std::string> commandFor(const Contender &c, const std::string &source)
{
    std::vector<std::string> command = c.command;
    for (std::string &word : command) {
        if (word == "SOURCE")
            word = source;
        else if (word == "TARGET")
            word = c.target;
    }
    return command;
}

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

// The pages: the shared normal-line and one-line ones, and of our own the
// pages of 1 KB, where the start is nearly all, and a one-line page of 100 MB.
std::vector<Bench_Input> inputs()
{
    std::vector<Bench_Input> list;
    list.push_back({u"lf_1KB"_s, 1024, Page_Shape::Lines, Page_Breaks::Lf});
    for (const char *name : {"lf_1MB", "lf_10MB", "lf_100MB"})
        list.push_back(*findBenchInput(QString::fromLatin1(name)));
    list.push_back({u"min_1KB"_s, 1024, Page_Shape::Minified, Page_Breaks::Lf});
    for (const char *name : {"min_1MB", "min_10MB"})
        list.push_back(*findBenchInput(QString::fromLatin1(name)));
    list.push_back({u"min_100MB"_s, 100 * MB, Page_Shape::Minified, Page_Breaks::Lf});
    return list;
}

void writeFile(const std::string &path, const char *text)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) < 0)
        throw std::runtime_error("cannot write " + path);
}

// Every contender whose tool is there; verlinta first, the others are checked
// against its output.
std::vector<Contender> contenders(const std::string &out)
{
    const std::string awk = out + "convert.awk";
    const std::string sed = out + "convert.sed";
    const std::string py = out + "convert.py";
    writeFile(awk, Awk_Conversion);
    writeFile(sed, Sed_Conversion);
    writeFile(py, Python_Conversion);
    std::vector<Contender> list = {
        {"verlinta",
         {VERLINTA_PROGRAM, "--convert", "SOURCE", "-o", "TARGET"},
         out + "ours.h",
         false},
        {"one-pass", {CLI_WHOLE_FILE_PROGRAM, "SOURCE", "TARGET"}, out + "whole.h", true},
        {"streaming", {CLI_ONE_PASS_PROGRAM, "SOURCE", "TARGET"}, out + "one-pass.h", true},
    };
    const auto tool = [&](const char *name, const char *package, Contender contender) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            list.push_back(std::move(contender));
        else
            std::fprintf(stderr, "bench_cli: no %s (package %s): its column is left out\n", name,
                         package);
    };
    tool(
        "mawk", "mawk",
        {"mawk", {"/bin/sh", "-c", Mawk_Job, "sh", awk, "SOURCE", "TARGET"}, out + "mawk.h", true});
    tool("sed", "sed",
         {"sed", {"/bin/sh", "-c", Sed_Job, "sh", sed, "SOURCE", "TARGET"}, out + "sed.h", true});
    if (QFile::exists(u"/usr/bin/python3"_s))
        list.push_back(
            {"python", {"/usr/bin/python3", py, "SOURCE", "TARGET"}, out + "py.h", true});
    else
        std::fprintf(stderr, "bench_cli: no /usr/bin/python3 (package python3-minimal): its "
                             "column is left out\n");
    list.push_back(
        {"cat", {"/bin/sh", "-c", Cat_Job, "sh", "-", "SOURCE", "TARGET"}, out + "cat.h", false});
    return list;
}

// One contender's runs on one page: a value per round, NaN where it did not run.
struct Series
{
    std::vector<double> seconds;
    std::vector<double> peakMib;
    bool timedOut = false;
};

struct Page_Result
{
    QString name;
    qint64 bytes = 0;
    std::vector<Series> by; // by contender
};

int indexOf(const std::vector<Contender> &list, const char *name)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::strcmp(list[i].name, name) == 0)
            return int(i);
    }
    return -1;
}

// The small runs: what starting costs each, the target reset before every
// run; then what each step of the start adds, taken within each round.
void runStart(const std::string &out, int rounds, const Conditions &when)
{
    const std::string empty = out + "empty.html";
    writeFile(empty, "");
    enum Rung {
        Static,
        Plain,
        Qt_Core,
        Qt_App,
        Whole_Empty,
        Stream_Empty,
        Version,
        Empty_Out,
        Settings_Out,
        Empty_File,
        Rungs
    };
    struct Start
    {
        const char *name;
        std::vector<std::string> command;
        std::string target;
    };
    const std::vector<Start> starts = {
        {"an empty C++ program, linked statically", {START_STATIC_PROGRAM}, {}},
        {"the same, shared (libstdc++, libm, libgcc_s, libc)", {START_PLAIN_PROGRAM}, {}},
        {"the same linked to Qt Core", {START_QT_CORE_PROGRAM}, {}},
        {"the same making a QCoreApplication", {START_QT_CORE_PROGRAM, "--app"}, {}},
        {"one-pass, empty page",
         {CLI_WHOLE_FILE_PROGRAM, empty, out + "empty-whole.h"},
         out + "empty-whole.h"},
        {"streaming, empty page",
         {CLI_ONE_PASS_PROGRAM, empty, out + "empty-one-pass.h"},
         out + "empty-one-pass.h"},
        {"verlinta --version", {VERLINTA_PROGRAM, "--version"}, {}},
        {"verlinta --convert, empty page, to standard output",
         {VERLINTA_PROGRAM, "--convert", empty},
         {}},
        {"the same with --settings", {VERLINTA_PROGRAM, "--convert", empty, "--settings"}, {}},
        {"verlinta --convert, empty page, to a file",
         {VERLINTA_PROGRAM, "--convert", empty, "-o", out + "empty.h"},
         out + "empty.h"},
    };
    std::vector<std::vector<double>> ms(Rungs);
    std::vector<long> peak(Rungs, 0);
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t s = 0; s < Rungs; ++s) {
            if (!starts[s].target.empty())
                prepareTarget(starts[s].target);
            const auto m = runTimed(starts[s].command, when);
            if (!m || m->timedOut)
                throw std::runtime_error(std::string(starts[s].name) + " failed");
            if (round < 0)
                continue;
            ms[s].push_back(m->seconds * 1e3);
            peak[s] = std::max(peak[s], m->peakKib);
        }
    }
    std::printf("Start, %d rounds, ms:\n\n| run | wall ms | peak MiB |\n|---|---:|---:|\n", rounds);
    for (std::size_t s = 0; s < Rungs; ++s)
        std::printf("| %s | %s | %.1f |\n", starts[s].name, shown(spreadOf(ms[s])).c_str(),
                    double(peak[s]) / 1024);
    struct Step
    {
        const char *what;
        Rung with;
        Rung without;
    };
    const Step steps[] = {
        {"the C++ runtime's shared libraries", Plain, Static},
        {"Qt Core and the libraries it loads (ICU, glib, pcre2, zstd ...)", Qt_Core, Plain},
        {"a QCoreApplication (the command line makes one only to watch)", Qt_App, Qt_Core},
        {"verlinta's own start and options, its version printed", Version, Qt_Core},
        {"reading and converting an empty page, to standard output", Empty_Out, Version},
        {"reading the settings file (--settings)", Settings_Out, Empty_Out},
        {"verlinta replacing its target (new file, fsync, rename, folder fsync)", Empty_File,
         Empty_Out},
        {"the one-pass program's whole run on an empty page over an empty program", Whole_Empty,
         Plain},
        {"verlinta's empty page to a file over the one-pass program's", Empty_File, Whole_Empty},
    };
    std::printf("\nWhat each step adds, within each round, ms:\n\n| step | ms |\n|---|---:|\n");
    for (const Step &step : steps) {
        std::vector<double> added;
        for (int r = 0; r < rounds; ++r)
            added.push_back(ms[step.with][std::size_t(r)] - ms[step.without][std::size_t(r)]);
        std::printf("| %s | %s |\n", step.what, shown(spreadOf(added)).c_str());
    }
    std::printf("\n");
}

std::vector<Page_Result> runPages(const std::vector<Contender> &list, const QString &only,
                                  int rounds, const Conditions &when)
{
    std::vector<Page_Result> pages;
    std::vector<std::string> sources;
    for (const Bench_Input &input : inputs()) {
        if (!only.isEmpty() && input.name != only)
            continue;
        sources.push_back(pageFor(input));
        Page_Result page{input.name, QFile(QString::fromStdString(sources.back())).size(), {}};
        page.by.assign(list.size(), Series{std::vector<double>(std::size_t(rounds), NAN),
                                           std::vector<double>(std::size_t(rounds), NAN), false});
        pages.push_back(std::move(page));
    }
    std::vector<std::vector<double>> spent(pages.size(), std::vector<double>(list.size(), 0));
    // A warm-up round first, whose outputs are checked, as the last round's are.
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            for (std::size_t c = 0; c < list.size(); ++c) {
                Series &series = pages[p].by[c];
                if (series.timedOut || spent[p][c] > Time_Budget)
                    continue;
                prepareTarget(list[c].target);
                const auto m = runTimed(commandFor(list[c], sources[p]), when);
                if (!m)
                    throw std::runtime_error(std::string(list[c].name) + " failed on "
                                             + pages[p].name.toStdString());
                if (m->timedOut) {
                    series.timedOut = true;
                    continue;
                }
                const bool check = round < 0 || round == rounds - 1;
                if (check && list[c].checked && !sameBytes(list[c].target, list[0].target))
                    throw std::runtime_error(std::string(list[c].name) + " wrote other bytes for "
                                             + pages[p].name.toStdString());
                if (round < 0)
                    continue;
                series.seconds[std::size_t(round)] = m->seconds;
                series.peakMib[std::size_t(round)] = double(m->peakKib) / 1024;
                spent[p][c] += m->seconds;
            }
        }
        std::fprintf(stderr, "bench_cli: round %d of %d done\n", round + 1, rounds);
    }
    return pages;
}

// A figure of each round, from the seconds of its contenders.
std::vector<double> perRound(const Page_Result &page, int rounds,
                             const std::function<double(const std::vector<double> &)> &figure)
{
    std::vector<double> values;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> at;
        for (const Series &s : page.by)
            at.push_back(s.seconds[std::size_t(r)]);
        values.push_back(figure(at));
    }
    return values;
}

// The rest of a table's heading, after its "| page |": a column for each
// contender from `first` on, and the line under the names.
void printColumns(const std::vector<Contender> &list, std::size_t first)
{
    for (std::size_t c = first; c < list.size(); ++c)
        std::printf(" %s |", list[c].name);
    std::printf("\n|---|");
    for (std::size_t c = first; c < list.size(); ++c)
        std::printf("---:|");
    std::printf("\n");
}

void printTables(const std::vector<Contender> &list, const std::vector<Page_Result> &pages,
                 int rounds)
{
    std::printf("Whole process, file to file, %d rounds, ms:\n\n| page |", rounds);
    printColumns(list, 0);
    for (const Page_Result &page : pages) {
        std::printf("| %s |", qPrintable(page.name));
        for (const Series &s : page.by) {
            std::vector<double> ms;
            for (const double v : s.seconds)
                ms.push_back(v * 1e3);
            const Spread spread = spreadOf(ms);
            if (s.timedOut && spread.empty())
                std::printf(" > %.0f s |", Time_Limit);
            else
                std::printf(" %s |", shown(spread).c_str());
        }
        std::printf("\n");
    }
    std::printf("\nPeak resident memory, MiB (the largest of the rounds):\n\n| page |");
    printColumns(list, 0);
    for (const Page_Result &page : pages) {
        std::printf("| %s |", qPrintable(page.name));
        for (const Series &s : page.by) {
            const Spread spread = spreadOf(s.peakMib);
            std::printf(spread.empty() ? " – |" : " %.1f |", spread.max);
        }
        std::printf("\n");
    }
    // Each contender against verlinta within each round.
    std::printf("\nEach over verlinta, within each round (above 1: slower than verlinta):\n\n"
                "| page |");
    printColumns(list, 1);
    for (const Page_Result &page : pages) {
        std::printf("| %s |", qPrintable(page.name));
        for (std::size_t c = 1; c < list.size(); ++c) {
            const Spread s = spreadOf(
                perRound(page, rounds, [c](const std::vector<double> &t) { return t[c] / t[0]; }));
            if (page.by[c].timedOut && s.empty())
                std::printf(" > %.0fx |", Time_Limit / spreadOf(page.by[0].seconds).median);
            else
                std::printf(" %s |", shown(s, "x").c_str());
        }
        std::printf("\n");
    }
}

// A target row: its figure in every round, and in how many rounds it is met.
struct Verdicts
{
    int always = 0;
    int sometimes = 0;
    int never = 0;

    void row(const std::string &target, const QString &page, const std::vector<double> &values,
             bool atMost, double limit, const char *unit)
    {
        int met = 0;
        int counted = 0;
        for (const double v : values) {
            if (std::isnan(v))
                continue;
            ++counted;
            met += atMost ? v <= limit : v >= limit;
        }
        std::string verdict;
        if (counted == 0) {
            verdict = "no figure";
            ++never;
        } else if (met == counted) {
            verdict = "met in every round";
            ++always;
        } else if (met > 0) {
            verdict =
                "**met in " + std::to_string(met) + " of " + std::to_string(counted) + " rounds**";
            ++sometimes;
        } else {
            verdict = "missed in every round";
            ++never;
        }
        std::printf("| %s | %s | %s | %s %s%s | %s |\n", target.c_str(), qPrintable(page),
                    shown(spreadOf(values), unit).c_str(), atMost ? "≤" : "≥",
                    number(limit).c_str(), unit, verdict.c_str());
    }
};

const Page_Result *findPage(const std::vector<Page_Result> &pages, const QString &name)
{
    for (const Page_Result &p : pages) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

void printTargets(const std::vector<Contender> &list, const std::vector<Page_Result> &pages,
                  int rounds)
{
    const int onePass = indexOf(list, "one-pass");
    const int mawk = indexOf(list, "mawk");
    std::printf("\nTargets, each figure taken within each round:\n\n"
                "| target | page | measured | limit | verdict |\n|---|---|---:|---:|---|\n");
    Verdicts v;
    for (const Page_Result &page : pages) {
        const bool small = page.bytes <= 2 * MB;
        v.row("verlinta / one-pass", page.name,
              perRound(page, rounds,
                       [onePass](const std::vector<double> &t) { return t[0] / t[onePass]; }),
              true, small ? 2.0 : 1.2, "x");
    }
    if (mawk >= 0) {
        for (const Page_Result &page : pages) {
            const bool small = page.bytes <= 2 * MB;
            std::vector<double> ahead = perRound(
                page, rounds, [mawk](const std::vector<double> &t) { return t[mawk] / t[0]; });
            // Stopped at the limit: ahead by at least that much.
            if (page.by[std::size_t(mawk)].timedOut) {
                for (std::size_t r = 0; r < ahead.size(); ++r)
                    ahead[r] = Time_Limit / page.by[0].seconds[r];
            }
            v.row("mawk / verlinta", page.name, ahead, false, small ? 1.0 : 2.5, "x");
        }
    }
    for (const Page_Result &page : pages)
        v.row("verlinta's peak memory", page.name, page.by[0].peakMib, true, 16, " MiB");
    // The time per MB of the largest page over that of the smallest, each round.
    for (const char *shape : {"lf", "min"}) {
        std::vector<const Page_Result *> sizes;
        for (const char *size : {"_1MB", "_10MB", "_100MB"}) {
            if (const Page_Result *p =
                    findPage(pages, QString::fromLatin1(shape) + QLatin1StringView(size)))
                sizes.push_back(p);
        }
        if (sizes.size() < 2)
            continue;
        std::vector<double> spread;
        for (int r = 0; r < rounds; ++r) {
            double least = INFINITY;
            double most = 0;
            for (const Page_Result *p : sizes) {
                const double perMb = p->by[0].seconds[std::size_t(r)] / double(p->bytes);
                least = std::min(least, perMb);
                most = std::max(most, perMb);
            }
            spread.push_back(most / least);
        }
        v.row("verlinta's time per MB, slowest size over fastest", QString::fromLatin1(shape),
              spread, true, 1.3, "x");
    }
    std::printf("\nTarget rows: %d met in every round, %d met only in some rounds, %d met in "
                "none.\n",
                v.always, v.sometimes, v.never);
}

} // namespace

int main(int argc, char **argv)
{
    QString only;
    int rounds = 11;
    int startRounds = 301;
    Conditions when;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--only") == 0)
            only = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0 || std::strcmp(argv[i], "--runs") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--start-rounds") == 0)
            startRounds = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--hog") == 0)
            when.hogMib = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pause") == 0)
            when.pause = std::atof(argv[i + 1]);
    }
    try {
        const QString folder = benchFolder();
        QDir().mkpath(folder);
        const std::string out = QString(folder + u"/cli-"_s).toStdString();
        const std::vector<Contender> list = contenders(out);
        if (startRounds > 0)
            runStart(out, startRounds, when);
        const std::vector<Page_Result> pages = runPages(list, only, rounds, when);
        printTables(list, pages, rounds);
        printTargets(list, pages, rounds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_cli: %s\n", e.what());
        return 1;
    }
    return 0;
}
