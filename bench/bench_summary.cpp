// Reads the rounds of bench_workspace (one JSON output per process) and the
// lines of bench_file_peak, and prints Markdown tables: milliseconds per MB of
// every case as min – median – max over the rounds, then each target with
// its figure taken within each round (a ratio of two cases of the same
// process) and in how many rounds it is met.
//
//   bench_summary PEAK_TXT BENCH_JSON...
#include "Bench_Input.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Seconds per MB, by case, then by input: one round's.
using Timings = QMap<QString, QMap<QString, double>>;

// The figures of one input in the order their lines appear. The two lists fill independently, so
// their lengths may differ and either may be empty.
struct Peak
{
    std::vector<double> perByte;
    std::vector<double> referencePerByte;
};

// The rows of the timings table, in print order, and the candidates for the linearity targets.
// Each name must equal the first part of a benchmark's run name; a timed case missing here is
// still read, but gets no row in that table.
const QStringList Cases = {
    u"Load_Text"_s,      u"Replace_Forward"_s,
    u"Replace_Back"_s,   u"Add_Prefix"_s,
    u"Remove_Prefix"_s,  u"Add_Suffix"_s,
    u"Remove_Suffix"_s,  u"Terminate_Last"_s,
    u"Convert_All"_s,    u"Reference_Convert"_s,
    u"Save_Text"_s,      u"File_Convert"_s,
    u"File_Reference"_s, u"File_Durable_Reference"_s,
    u"File_Mawk"_s,
};

// Every case but the references and mawk is an operation of ours.
bool isOperation(const QString &name)
{
    // The substring test covers Reference_Convert, File_Reference and File_Durable_Reference at
    // once. A case added to the list counts as an operation, and so gets a linearity target,
    // unless its name contains "Reference".
    return !name.contains(u"Reference"_s) && name != u"File_Mawk"_s;
}

// Fails only when the file can't be opened. Content that isn't the expected JSON falls through
// Qt's empty defaults to an empty array, so it gives a round without figures that still counts as
// a round.
bool readTimings(const QString &path, Timings &timings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray runs =
        QJsonDocument::fromJson(file.readAll()).object()[u"benchmarks"_s].toArray();
    for (const QJsonValue &value : runs) {
        const QJsonObject run = value.toObject();
        // Skipped runs leave no entry at all, so later lookups report a missing figure instead of
        // a time of zero.
        if (run[u"error_occurred"_s].toBool() || !run.contains(u"time_per_MB"_s))
            continue;
        // "Convert_All/lf_1MB" gives the case and the input; parts after the second are ignored.
        // If several runs share both, the last one in the file wins.
        const QStringList parts = run[u"run_name"_s].toString().split(u'/');
        if (parts.size() >= 2)
            timings[parts[0]][parts[1]] = run[u"time_per_MB"_s].toDouble();
    }
    return true;
}

// A file that can't be opened gives the same empty map as one without matching lines.
QMap<QString, Peak> readPeaks(const QString &path)
{
    QMap<QString, Peak> peaks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return peaks;
    while (!file.atEnd()) {
        // Trimming and collapsing whitespace first makes the field count reliable: a measurement
        // has exactly six fields, and other lines are dropped. In "peak lf_1MB 1000000 9000 11500
        // 2.56" the last field is (11500 - 9000) * 1024 / 1000000, and it's the only number kept.
        const QStringList f = QString::fromUtf8(file.readLine()).simplified().split(u' ');
        if (f.size() != 6)
            continue;
        if (f[0] == u"peak"_s)
            peaks[f[1]].perByte.push_back(f[5].toDouble());
        else if (f[0] == u"peak-reference"_s)
            peaks[f[1]].referencePerByte.push_back(f[5].toDouble());
    }
    return peaks;
}

std::optional<double> timing(const Timings &t, const QString &what, const QString &input)
{
    // Looked up with constFind because operator[] on a const map returns a default value, which
    // would pass a missing case off as 0 seconds.
    const auto byCase = t.constFind(what);
    if (byCase == t.cend())
        return std::nullopt;
    const auto found = byCase->constFind(input);
    if (found == byCase->cend())
        return std::nullopt;
    return *found;
}

// The inputs may differ as well as the cases: the linearity rows divide one case's figure on a
// large input by its own on a small one.
std::optional<double> ratio(const Timings &t, const QString &a, const QString &inA,
                            const QString &b, const QString &inB)
{
    const auto x = timing(t, a, inA);
    const auto y = timing(t, b, inB);
    // A zero divisor counts as no figure, which keeps infinities out of the medians and verdicts.
    if (!x || !y || *y <= 0)
        return std::nullopt;
    return *x / *y;
}

// A figure of each round; rounds without it are left out.
std::vector<double> perRound(const std::vector<Timings> &rounds,
                             const std::function<std::optional<double>(const Timings &)> &figure)
{
    // May end up shorter than the list of rounds, so an index here doesn't identify a round.
    std::vector<double> values;
    for (const Timings &t : rounds) {
        if (const auto v = figure(t))
            values.push_back(*v);
    }
    return values;
}

QString number(double v, int digits)
{
    return QString::number(v, 'f', digits);
}

// "min – **median** – max"; a dash when there is no figure.
QString spread(std::vector<double> values, int digits, const QString &unit = {})
{
    if (values.empty())
        return u"–"_s;
    // Sorts its own copy, taken by value, so the caller's order stays as it was.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the middle two: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. A single value is
    // printed below without the range or the bold.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    if (n == 1)
        return number(median, digits) + unit;
    return number(values.front(), digits) + u" – **"_s + number(median, digits) + u"** – "_s
           + number(values.back(), digits) + unit;
}

void printTimings(const std::vector<Timings> &rounds)
{
    QStringList header = {u"ms per MB"_s};
    QStringList rule = {u"---"_s};
    for (const Bench_Input &input : benchInputs()) {
        header << input.name;
        rule << u"---:"_s;
    }
    std::printf("| %s |\n| %s |\n", qPrintable(header.join(u" | "_s)),
                qPrintable(rule.join(u" | "_s)));
    for (const QString &what : Cases) {
        QStringList row = {what};
        for (const Bench_Input &input : benchInputs()) {
            std::vector<double> ms = perRound(rounds, [&](const Timings &t) {
                const auto v = timing(t, what, input.name);
                return v ? std::optional<double>(*v * 1000) : std::nullopt;
            });
            // A third decimal is used only if every round is below 1 ms per MB, so 0.042 isn't cut
            // to 0.04. The emptiness test must come first, as max_element of an empty range can't
            // be dereferenced.
            const bool tiny = !ms.empty() && *std::max_element(ms.begin(), ms.end()) < 1;
            row << spread(ms, tiny ? 3 : 2);
        }
        std::printf("| %s |\n", qPrintable(row.join(u" | "_s)));
    }
}

// One row of the targets table: met in every round, in some, or in none.
struct Verdicts
{
    // These count table rows, not rounds; each call of row() raises exactly one of them.
    int always = 0;
    int sometimes = 0;
    int never = 0;

    void row(const QString &target, const QString &input, const std::vector<double> &values,
             double limit, const char *unit = "x")
    {
        // The limit itself passes. The comparison uses the unrounded value, so 1.504 against 1.5
        // is a miss although the table shows 1.50.
        const auto met =
            std::count_if(values.begin(), values.end(), [limit](double v) { return v <= limit; });
        const qsizetype n = qsizetype(values.size());
        QString verdict;
        // Must be tested before met == n, which would hold as 0 == 0 and report a target without
        // figures as met. Such a row is counted with those met in none.
        if (n == 0) {
            verdict = u"no figure"_s;
            ++never;
        } else if (met == n) {
            verdict = u"met in every round"_s;
            ++always;
        } else if (met > 0) {
            verdict = u"**met in %1 of %2 rounds**"_s.arg(met).arg(n);
            ++sometimes;
        } else {
            verdict = u"missed in every round"_s;
            ++never;
        }
        const QString u = QLatin1StringView(unit);
        std::printf("| %s | %s | %s | ≤ %s%s | %s |\n", qPrintable(target), qPrintable(input),
                    qPrintable(spread(values, 2, u)), qPrintable(QString::number(limit)),
                    qPrintable(u), qPrintable(verdict));
    }
};

// A ratio of two cases, each round's from its own process.
std::vector<double> ratios(const std::vector<Timings> &rounds, const QString &a, const QString &inA,
                           const QString &b, const QString &inB)
{
    return perRound(rounds, [&](const Timings &t) { return ratio(t, a, inA, b, inB); });
}

void printTargets(const std::vector<Timings> &rounds, const QMap<QString, Peak> &peaks)
{
    std::printf("| Target | Input | Measured | Limit | Verdict |\n|---|---|---:|---:|---|\n");
    Verdicts v;
    for (const Bench_Input &input : benchInputs()) {
        // An input on which Convert_All was never timed gets no row. If only the reference is
        // missing, the row appears with "no figure".
        if (!perRound(rounds, [&](const Timings &t) {
                 return timing(t, u"Convert_All"_s, input.name);
             }).empty())
            v.row(u"Convert_All / in-memory reference"_s, input.name,
                  ratios(rounds, u"Convert_All"_s, input.name, u"Reference_Convert"_s, input.name),
                  1.5);
    }
    // Not guarded like the loop above: every input gets a row, and one without file timings adds
    // to the count of rows met in none.
    for (const Bench_Input &input : benchInputs())
        v.row(
            u"Load + Convert_All + Save / durable file reference"_s, input.name,
            ratios(rounds, u"File_Convert"_s, input.name, u"File_Durable_Reference"_s, input.name),
            1.5);
    for (const Bench_Input &input : benchInputs()) {
        const auto p = peaks.constFind(input.name);
        if (p != peaks.cend())
            v.row(u"Peak memory of load + convert + save, bytes per input byte"_s, input.name,
                  p->perByte, 2.5, "");
    }
    for (const QString &kind : {u"lf"_s, u"crlf"_s, u"js"_s}) {
        const QString big = kind + u"_100MB"_s;
        const QString small = kind + u"_1MB"_s;
        for (const QString &what : Cases) {
            // The figures are already per MB, so a linear operation gives about 1: 12 ms per MB at
            // 100 MB against 10 at 1 MB is 1.2, within the limit of 1.3.
            const std::vector<double> r = ratios(rounds, what, big, what, small);
            if (isOperation(what) && !r.empty())
                v.row(u"Linear: "_s + what + u" per MB, 100 MB / 1 MB"_s, kind, r, 1.3);
        }
    }
    std::printf(
        "\nFor information (no target):\n\n| Figure | Input | Measured |\n|---|---|---:|\n");
    // Unlike a target row, an empty figure prints nothing here, and the verdict counts aren't
    // touched.
    const auto info = [](const QString &figure, const QString &input,
                         const std::vector<double> &values, const QString &unit = u"x"_s) {
        if (!values.empty())
            std::printf("| %s | %s | %s |\n", qPrintable(figure), qPrintable(input),
                        qPrintable(spread(values, 2, unit)));
    };
    for (const Bench_Input &input : benchInputs()) {
        info(u"mawk / file reference"_s, input.name,
             ratios(rounds, u"File_Mawk"_s, input.name, u"File_Reference"_s, input.name));
        info(u"Load + Convert_All + Save / streaming file reference"_s, input.name,
             ratios(rounds, u"File_Convert"_s, input.name, u"File_Reference"_s, input.name));
    }
    // Memory the large cases touch for the first time costs page faults the
    // small ones, reusing the heap, never pay: the references show how much.
    for (const QString &kind : {u"lf"_s, u"crlf"_s, u"js"_s}) {
        for (const QString &what : {u"Reference_Convert"_s, u"File_Reference"_s})
            info(what + u" per MB, 100 MB / 1 MB"_s, kind,
                 ratios(rounds, what, kind + u"_100MB"_s, what, kind + u"_1MB"_s));
    }
    for (const Bench_Input &input : benchInputs()) {
        const auto p = peaks.constFind(input.name);
        if (p != peaks.cend())
            info(u"file reference's peak memory, bytes per input byte"_s, input.name,
                 p->referencePerByte, QString());
    }
    // The round count is the number of JSON files given, including those that contributed no
    // figures.
    std::printf("\n%zu round(s). Target rows: %d met in every round, %d met only in some "
                "rounds, %d met in none.\n",
                rounds.size(), v.always, v.sometimes, v.never);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_summary PEAK_TXT BENCH_JSON...\n");
        return 2;
    }
    std::vector<Timings> rounds;
    for (int i = 2; i < argc; ++i) {
        Timings timings;
        // All rounds are read before anything is printed, so one unreadable JSON file ends the run
        // without a partial table.
        if (!readTimings(QString::fromLocal8Bit(argv[i]), timings)) {
            std::fprintf(stderr, "bench_summary: cannot read %s\n", argv[i]);
            return 2;
        }
        rounds.push_back(std::move(timings));
    }
    printTimings(rounds);
    std::printf("\n");
    // The peak file is optional in effect: if it can't be read, the memory rows are left out and
    // the exit code is still 0.
    printTargets(rounds, readPeaks(QString::fromLocal8Bit(argv[1])));
    return 0;
}
