// Reads one run of bench_workspace (its JSON output) and the lines of
// bench_file_peak, and prints Markdown tables: milliseconds per MB of every
// case, then each target with its measured figure and whether it is met.
//
//   bench_summary BENCH_JSON PEAK_TXT
#include "Bench_Input.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Seconds per MB, by case, then by input.
using Timings = QMap<QString, QMap<QString, double>>;

struct Peak
{
    double perByte = 0;
    double referencePerByte = -1;
};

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
    return !name.contains(u"Reference"_s) && name != u"File_Mawk"_s;
}

bool readTimings(const QString &path, Timings &timings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray runs =
        QJsonDocument::fromJson(file.readAll()).object()[u"benchmarks"_s].toArray();
    for (const QJsonValue &value : runs) {
        const QJsonObject run = value.toObject();
        if (run[u"error_occurred"_s].toBool() || !run.contains(u"time_per_MB"_s))
            continue;
        const QStringList parts = run[u"run_name"_s].toString().split(u'/');
        if (parts.size() >= 2)
            timings[parts[0]][parts[1]] = run[u"time_per_MB"_s].toDouble();
    }
    return true;
}

QMap<QString, Peak> readPeaks(const QString &path)
{
    QMap<QString, Peak> peaks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return peaks;
    while (!file.atEnd()) {
        const QStringList f = QString::fromUtf8(file.readLine()).simplified().split(u' ');
        if (f.size() != 6)
            continue;
        if (f[0] == u"peak"_s)
            peaks[f[1]].perByte = f[5].toDouble();
        else if (f[0] == u"peak-reference"_s)
            peaks[f[1]].referencePerByte = f[5].toDouble();
    }
    return peaks;
}

std::optional<double> timing(const Timings &t, const QString &what, const QString &input)
{
    const auto byCase = t.constFind(what);
    if (byCase == t.cend())
        return std::nullopt;
    const auto found = byCase->constFind(input);
    if (found == byCase->cend())
        return std::nullopt;
    return *found;
}

std::optional<double> ratio(const Timings &t, const QString &a, const QString &inA,
                            const QString &b, const QString &inB)
{
    const auto x = timing(t, a, inA);
    const auto y = timing(t, b, inB);
    if (!x || !y || *y <= 0)
        return std::nullopt;
    return *x / *y;
}

void printTimings(const Timings &t)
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
            const auto v = timing(t, what, input.name);
            row << (v ? QString::number(*v * 1000, 'f', *v < 0.001 ? 3 : 2) : u"–"_s);
        }
        std::printf("| %s |\n", qPrintable(row.join(u" | "_s)));
    }
}

// One row of the targets table; a missing figure is reported, not met.
struct Verdicts
{
    int missed = 0;

    void row(const QString &target, const QString &input, std::optional<double> value, double limit,
             const char *unit = "x")
    {
        QString verdict = u"no figure"_s;
        QString shown = u"–"_s;
        if (value) {
            shown = QString::number(*value, 'f', 2) + QLatin1StringView(unit);
            verdict =
                *value <= limit
                    ? u"met"_s
                    : u"missed by "_s + QString::number((*value / limit - 1) * 100, 'f', 1) + u'%';
        }
        if (verdict != u"met"_s)
            ++missed;
        std::printf("| %s | %s | %s | ≤ %s%s | %s |\n", qPrintable(target), qPrintable(input),
                    qPrintable(shown), qPrintable(QString::number(limit)), unit,
                    qPrintable(verdict));
    }
};

int printTargets(const Timings &t, const QMap<QString, Peak> &peaks)
{
    std::printf("| Target | Input | Measured | Limit | Verdict |\n|---|---|---:|---:|---|\n");
    Verdicts v;
    for (const Bench_Input &input : benchInputs()) {
        if (timing(t, u"Convert_All"_s, input.name))
            v.row(u"Convert_All / in-memory reference"_s, input.name,
                  ratio(t, u"Convert_All"_s, input.name, u"Reference_Convert"_s, input.name), 1.5);
    }
    for (const Bench_Input &input : benchInputs())
        v.row(u"Load + Convert_All + Save / durable file reference"_s, input.name,
              ratio(t, u"File_Convert"_s, input.name, u"File_Durable_Reference"_s, input.name),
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
            if (isOperation(what) && timing(t, what, big))
                v.row(u"Linear: "_s + what + u" per MB, 100 MB / 1 MB"_s, kind,
                      ratio(t, what, big, what, small), 1.3);
        }
    }
    std::printf(
        "\nFor information (no target):\n\n| Figure | Input | Measured |\n|---|---|---:|\n");
    for (const Bench_Input &input : benchInputs()) {
        if (const auto r = ratio(t, u"File_Mawk"_s, input.name, u"File_Reference"_s, input.name))
            std::printf("| mawk / file reference | %s | %.2fx |\n", qPrintable(input.name), *r);
        if (const auto r = ratio(t, u"File_Convert"_s, input.name, u"File_Reference"_s, input.name))
            std::printf("| Load + Convert_All + Save / streaming file reference | %s | %.2fx |\n",
                        qPrintable(input.name), *r);
    }
    // Memory the large cases touch for the first time costs page faults the
    // small ones, reusing the heap, never pay: the references show how much.
    for (const QString &kind : {u"lf"_s, u"crlf"_s, u"js"_s}) {
        for (const QString &what : {u"Reference_Convert"_s, u"File_Reference"_s}) {
            if (const auto r = ratio(t, what, kind + u"_100MB"_s, what, kind + u"_1MB"_s))
                std::printf("| %s per MB, 100 MB / 1 MB | %s | %.2fx |\n", qPrintable(what),
                            qPrintable(kind), *r);
        }
    }
    for (const Bench_Input &input : benchInputs()) {
        const auto p = peaks.constFind(input.name);
        if (p != peaks.cend() && p->referencePerByte >= 0)
            std::printf("| file reference's peak memory, bytes per input byte | %s | %.2f |\n",
                        qPrintable(input.name), p->referencePerByte);
    }
    std::printf("\n%d target row(s) not met.\n", v.missed);
    return v.missed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_summary BENCH_JSON PEAK_TXT\n");
        return 2;
    }
    Timings timings;
    if (!readTimings(QString::fromLocal8Bit(argv[1]), timings)) {
        std::fprintf(stderr, "bench_summary: cannot read %s\n", argv[1]);
        return 2;
    }
    printTimings(timings);
    std::printf("\n");
    printTargets(timings, readPeaks(QString::fromLocal8Bit(argv[2])));
    return 0;
}
