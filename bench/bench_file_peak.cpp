// Peak memory of the whole job on one file: Load_Text, Convert_All with the
// usual parameters, Save_Text. Run once per input, each in a fresh process,
// as the peak resident size is a high-water mark of the process's life.
//
//   bench_file_peak --make-inputs         make the cached pages, print their paths
//   bench_file_peak [--reference] NAME    measure the job on input NAME
//
// A measurement prints one line:
//   peak NAME INPUT_BYTES BASELINE_KIB PEAK_KIB BYTES_PER_INPUT_BYTE
// (or "peak-reference ..."): the baseline is the process's peak before it
// does anything, and the last figure is (peak - baseline) / input size.
#include "Bench_Input.h"
#include "Reference_Convert.h"

#include "Failure.h"
#include "Line_Operations.h"
#include "Work_Text.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace Qt::StringLiterals;

using workspace::Convert_All;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Default_Terminator;
using workspace::Failure;
using workspace::Work_Text;

namespace {

long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

int usage()
{
    std::fprintf(stderr, "usage: bench_file_peak --make-inputs | [--reference] NAME\n");
    return 2;
}

int makeInputs()
{
    for (const Bench_Input &input : benchInputs())
        std::printf("%s\n", qPrintable(ensureInput(input)));
    return 0;
}

void runOurs(const QString &in, const QString &out)
{
    Work_Text text;
    text.Load_Text(in);
    Convert_All(text, Default_Line_Start, Default_Line_End, Default_Terminator);
    text.Save_Text(out);
}

} // namespace

int main(int argc, char **argv)
{
    const long baseline = peakKib();
    if (argc == 2 && std::strcmp(argv[1], "--make-inputs") == 0)
        return makeInputs();
    const bool reference = argc == 3 && std::strcmp(argv[1], "--reference") == 0;
    if (argc != 2 && !reference)
        return usage();
    const QString name = QString::fromLocal8Bit(argv[argc - 1]);
    const Bench_Input *input = findBenchInput(name);
    if (!input)
        return usage();
    try {
        // Making the page here would count towards the peak.
        const QString in = inputPath(*input);
        if (QFile(in).size() < input->targetBytes) {
            std::fprintf(stderr, "bench_file_peak: no %s; run --make-inputs first\n",
                         qPrintable(in));
            return 1;
        }
        const QString out =
            benchFolder() + u"/peak-"_s + name + u'-' + QString::number(::getpid()) + u".txt"_s;
        if (reference) {
            std::string error;
            if (!referenceConvertFile(qPrintable(in), qPrintable(out), &error))
                throw std::runtime_error(error);
        } else {
            runOurs(in, out);
        }
        const long peak = peakKib();
        QFile::remove(out);
        const qint64 bytes = QFile(in).size();
        std::printf("%s %s %lld %ld %ld %.2f\n", reference ? "peak-reference" : "peak",
                    qPrintable(name), static_cast<long long>(bytes), baseline, peak,
                    double(peak - baseline) * 1024.0 / double(bytes));
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench_file_peak: %s\n", qPrintable(failure.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_file_peak: %s\n", e.what());
        return 1;
    }
    return 0;
}
