// Speed of the text workspace on generated pages, each case beside a plain
// one-pass reference measured in the same run, so ratios read straight off.
// Every figure is per MB of the source page (its UTF-8 file size): see the
// time_per_MB counter. Benchmarks are named "<what>/<input>".
//
// The in-memory cases hand each iteration its own copy of the text, made
// outside the timing, and drop the result outside it too: the operation pays
// for building the new text and releasing the old one, as in the window.
#include "Bench_Input.h"
#include "Reference_Convert.h"

#include "Failure.h"
#include "Line_Operations.h"
#include "Work_Text.h"

#include <QFile>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Convert_All;
using workspace::Default_Line_End;
using workspace::Default_Line_Start;
using workspace::Default_Terminator;
using workspace::Failure;
using workspace::Remove_Prefix;
using workspace::Remove_Suffix;
using workspace::Replace_Back;
using workspace::Replace_Forward;
using workspace::Terminate_Last;
using workspace::Work_Text;

extern char **environ;

namespace {

// The same job as Convert_All with the usual parameters, on a file: the
// same escapes (a control character is looked for only on a line that has one).
constexpr const char *Mawk_Program = R"awk(BEGIN { RS = "\r\n|\r|\n" }
{
    gsub(/\\/, "\\\\\\\\"); gsub(/"/, "\\\""); while (gsub(/\?\?/, "?\\\\?")) ;
    if ($0 ~ /[\001-\010\013-\037\177]/)
        for (c = 1; c < 128; c++)
            if ((c < 32 && c != 9) || c == 127) gsub(sprintf("%c", c), sprintf("\\\\%03o", c))
    if (NR > 1) printf "%s\r\n", line
    line = "\"" $0 "\\n\\r\""
}
END { if (NR > 0) printf "%s;\r\n", line })awk";

struct Loaded_Input
{
    const Bench_Input *input = nullptr;
    QString path;
    qint64 bytes = 0;
    QString source;    // as Load_Text leaves it
    QString converted; // as Convert_All leaves it
    std::string error; // set when the input could not be made or checks failed
};

void convertDefault(Work_Text &text)
{
    Convert_All(text, Default_Line_Start, Default_Line_End, Default_Terminator);
}

// One input at a time is kept: the benchmarks are registered input by input,
// and the 100 MB texts are large.
const Loaded_Input &loaded(const Bench_Input &input)
{
    static std::unique_ptr<Loaded_Input> cache;
    if (cache && cache->input == &input)
        return *cache;
    cache.reset();
    auto data = std::make_unique<Loaded_Input>();
    data->input = &input;
    try {
        data->path = ensureInput(input);
        data->bytes = QFile(data->path).size();
        Work_Text text;
        text.Load_Text(data->path);
        data->source = text.text();
        convertDefault(text);
        data->converted = text.takeText();
        if (data->converted != referenceConvert(data->source))
            data->error = "Convert_All and the reference disagree";
    } catch (const Failure &failure) {
        data->error = failure.message().toStdString();
    } catch (const std::exception &e) {
        data->error = e.what();
    }
    cache = std::move(data);
    return *cache;
}

// A copy that shares nothing, as the window's text would be.
QString unshared(const QString &s)
{
    return QString(s.constData(), s.size());
}

QString outputPath(const Bench_Input &input, const QString &what)
{
    return benchFolder() + u"/out-"_s + what + u'-' + input.name + u".txt"_s;
}

void setRate(benchmark::State &state, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
    // Inverted rate: seconds of the measured time per MB of input.
    state.counters["time_per_MB"] =
        benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate
                                                    | benchmark::Counter::kInvert);
}

// Skips the benchmark, with the reason, when the input is unusable.
const Loaded_Input *usable(benchmark::State &state, const Bench_Input &input)
{
    const Loaded_Input &data = loaded(input);
    if (!data.error.empty()) {
        state.SkipWithError(data.error.c_str());
        return nullptr;
    }
    return &data;
}

bool sameFile(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly)
           && fa.readAll() == fb.readAll();
}

enum class Start_From { Source, Converted };

void textOperation(benchmark::State &state, const Bench_Input &input, Start_From from,
                   const std::function<void(Work_Text &)> &operation)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    const QString &start = from == Start_From::Source ? data->source : data->converted;
    for (auto _ : state) {
        state.PauseTiming();
        Work_Text text(unshared(start));
        state.ResumeTiming();
        operation(text);
        state.PauseTiming();
        benchmark::DoNotOptimize(text.text().size());
        text.Clear();
        state.ResumeTiming();
    }
    setRate(state, data->bytes);
}

void referenceInMemory(benchmark::State &state, const Bench_Input &input)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        QString text = unshared(data->source);
        state.ResumeTiming();
        QString result = referenceConvert(text);
        text = QString();
        state.PauseTiming();
        benchmark::DoNotOptimize(result.size());
        result = QString();
        state.ResumeTiming();
    }
    setRate(state, data->bytes);
}

void loadText(benchmark::State &state, const Bench_Input &input)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    for (auto _ : state) {
        Work_Text text;
        text.Load_Text(data->path);
        state.PauseTiming();
        benchmark::DoNotOptimize(text.text().size());
        text.Clear();
        state.ResumeTiming();
    }
    setRate(state, data->bytes);
}

void saveText(benchmark::State &state, const Bench_Input &input)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    const Work_Text text(data->converted);
    const QString out = outputPath(input, u"save"_s);
    try {
        for (auto _ : state)
            text.Save_Text(out);
    } catch (const Failure &failure) {
        state.SkipWithError(failure.message().toStdString().c_str());
        return;
    }
    QFile::remove(out);
    setRate(state, data->bytes);
}

// Load_Text + Convert_All + Save_Text, the whole job on a file.
void fileConvert(benchmark::State &state, const Bench_Input &input)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    const QString out = outputPath(input, u"ours"_s);
    try {
        for (auto _ : state) {
            Work_Text text;
            text.Load_Text(data->path);
            convertDefault(text);
            text.Save_Text(out);
            state.PauseTiming();
            text.Clear();
            state.ResumeTiming();
        }
    } catch (const Failure &failure) {
        state.SkipWithError(failure.message().toStdString().c_str());
        return;
    }
    const QString reference = outputPath(input, u"reference"_s);
    if (QFile::exists(reference) && !sameFile(out, reference))
        state.SkipWithError("the file differs from the reference's");
    QFile::remove(out);
    setRate(state, data->bytes);
}

void fileReference(benchmark::State &state, const Bench_Input &input, Target_Write how)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    const std::string in = data->path.toStdString();
    const std::string out = outputPath(input, u"reference"_s).toStdString();
    std::string error;
    for (auto _ : state) {
        if (!referenceConvertFile(in.c_str(), out.c_str(), &error, how)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // Kept for the others to compare with.
    setRate(state, data->bytes);
}

bool runMawk(const std::string &mawk, const std::string &in, const std::string &out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = Mawk_Program;
    char *argv[] = {const_cast<char *>(mawk.c_str()), program.data(),
                    const_cast<char *>(in.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, mawk.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void fileMawk(benchmark::State &state, const Bench_Input &input, const std::string &mawk)
{
    const Loaded_Input *data = usable(state, input);
    if (!data)
        return;
    const std::string in = data->path.toStdString();
    const QString out = outputPath(input, u"mawk"_s);
    for (auto _ : state) {
        if (!runMawk(mawk, in, out.toStdString())) {
            state.SkipWithError("mawk failed");
            return;
        }
    }
    const QString reference = outputPath(input, u"reference"_s);
    if (QFile::exists(reference) && !sameFile(out, reference))
        state.SkipWithError("mawk's file differs from the reference's");
    QFile::remove(out);
    setRate(state, data->bytes);
}

// Iterations by the amount of input a case may go through, at least a few:
// fixed counts keep the untimed copies of the small cases from taking over
// the run time, and the run short.
void limit(benchmark::internal::Benchmark *b, const Bench_Input &input, qint64 budgetMB, int least)
{
    const qint64 iterations =
        std::clamp<qint64>(budgetMB * 1'000'000 / input.targetBytes, least, 300);
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
}

void registerAll()
{
    const std::string mawk = QStandardPaths::findExecutable(u"mawk"_s).toStdString();
    for (const Bench_Input &input : benchInputs()) {
        const Bench_Input *in = &input;
        const std::string name = input.name.toStdString();
        const auto add = [&](const char *what, auto &&body, qint64 budgetMB = 300, int least = 3) {
            limit(benchmark::RegisterBenchmark((std::string(what) + '/' + name).c_str(), body),
                  input, budgetMB, least);
        };
        const auto operation = [&](const char *what, Start_From from,
                                   std::function<void(Work_Text &)> op) {
            add(what, [in, from, op](benchmark::State &s) { textOperation(s, *in, from, op); });
        };
        add(
            "Load_Text", [in](benchmark::State &s) { loadText(s, *in); }, 100);
        // A CR LF page loads to the very text its LF twin does: only its
        // file cases tell something new.
        if (input.breaks == Page_Breaks::Lf) {
            // Forward steps start from the page; inverse ones from its conversion.
            operation("Replace_Forward", Start_From::Source,
                      [](Work_Text &t) { Replace_Forward(t, u"\"", u"\\\""); });
            operation("Replace_Back", Start_From::Converted,
                      [](Work_Text &t) { Replace_Back(t, u"\"", u"\\\""); });
            operation("Add_Prefix", Start_From::Source,
                      [](Work_Text &t) { Add_Prefix(t, Default_Line_Start); });
            operation("Remove_Prefix", Start_From::Converted,
                      [](Work_Text &t) { Remove_Prefix(t, Default_Line_Start); });
            operation("Add_Suffix", Start_From::Source,
                      [](Work_Text &t) { Add_Suffix(t, Default_Line_End); });
            operation("Remove_Suffix", Start_From::Converted,
                      [](Work_Text &t) { Remove_Suffix(t, Default_Line_End); });
            operation("Terminate_Last", Start_From::Source,
                      [](Work_Text &t) { Terminate_Last(t, Default_Terminator); });
            operation("Convert_All", Start_From::Source, convertDefault);
            add("Reference_Convert", [in](benchmark::State &s) { referenceInMemory(s, *in); });
            add(
                "Save_Text", [in](benchmark::State &s) { saveText(s, *in); }, 100);
        }
        // First, as the other file cases compare their output with its file.
        add(
            "File_Reference",
            [in](benchmark::State &s) { fileReference(s, *in, Target_Write::Stream); }, 100);
        // The same, replacing its target as Save_Text does: the fair measure.
        add(
            "File_Durable_Reference",
            [in](benchmark::State &s) { fileReference(s, *in, Target_Write::Durable); }, 100);
        add(
            "File_Convert", [in](benchmark::State &s) { fileConvert(s, *in); }, 100);
        if (!mawk.empty())
            add(
                "File_Mawk", [in, mawk](benchmark::State &s) { fileMawk(s, *in, mawk); }, 50, 2);
    }
}

void removeOutputs()
{
    for (const Bench_Input &input : benchInputs()) {
        for (const QString &what : {u"save"_s, u"ours"_s, u"reference"_s, u"mawk"_s})
            QFile::remove(outputPath(input, what));
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeOutputs();
    return 0;
}
