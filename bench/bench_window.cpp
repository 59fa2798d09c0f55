// Speed and memory of the main window's commands, driving the real TForm1 on
// the offscreen platform, each beside two bars measured in the same run:
//   floor: the text area's own cost for the same text, a bare QsciScintilla
//          given the result (from its input) as UTF-8, read back, painted once;
//   core:  the workspace's own time for the same work on a Work_Text.
// A command is timed from the click to the end of one paint of the text area;
// its confirmation, where it has one, is answered at once from a timer.
// Choose-and-load is timed from the moment the file dialog has returned: the
// path is put into Ed_newbaza and Load_Source runs (what the click does next).
//
//   bench_window [--quick] [--only NAME]   prints Markdown tables; --quick skips
//                                           50 MB, --only runs one input
//
// Each figure is the best of a few runs. Peak memory is the growth of the
// resident set over the command (VmHWM reset through /proc/self/clear_refs),
// with glibc's mmap threshold fixed so freed blocks go back to the system.
#include "Bench_Input.h"

#include "Dial.h"
#include "Line_Operations.h"
#include "Memo.h"
#include "Work_Text.h"
#include "conv_html.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MB = 1'000'000;

// The inputs of this benchmark: pages with normal lines, and pages on one line.
const std::vector<Bench_Input> &windowInputs()
{
    static const std::vector<Bench_Input> inputs = {
        {u"lf_1MB"_s, 1 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_10MB"_s, 10 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_50MB"_s, 50 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"min_100KB"_s, 100'000, Page_Shape::Minified, Page_Breaks::Lf},
        {u"min_1MB"_s, 1 * MB, Page_Shape::Minified, Page_Breaks::Lf},
    };
    return inputs;
}

long statusKib(const char *key)
{
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray status = file.readAll();
    const qsizetype at = status.indexOf(key);
    if (at < 0)
        return -1;
    return status.mid(at + qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
}

void resetPeak()
{
    // Plain POSIX: QFile would ask for a truncation the kernel refuses here.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return;
    if (::write(fd, "5", 1) != 1)
        std::fprintf(stderr, "cannot reset the peak resident size\n");
    ::close(fd);
}

// Time of f in ms; best of `runs`, with prepare() untimed before each run.
// The peak resident growth of the last run goes to *peakKib.
double bestOf(int runs, const std::function<void()> &prepare, const std::function<void()> &f,
              long *peakKib = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const long before = statusKib("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        if (peakKib)
            *peakKib = statusKib("VmHWM:") - before;
    }
    return best;
}

// Answers the confirmation dialog with Продолжить as soon as it is up.
void continueNextQuestion()
{
    QTimer::singleShot(0, [] {
        if (auto *dial = qobject_cast<TGL_Dial *>(QApplication::activeModalWidget()))
            dial->findChild<QPushButton *>(u"But1"_s)->click();
    });
}

struct Row
{
    QString input;
    double mb = 0;
    QString command;
    double floor = 0;
    double core = 0;
    double time = 0;
    long peakKib = 0;
    long floorPeakKib = 0;
    long textKib = 0; // the result as UTF-16
    bool correct = true;
};

class Window_Bench
{
public:
    Window_Bench() : form_(programDir_.path() + u'/')
    {
        form_.show();
        bare_.setGeometry(0, 0, 440, 389);
        bare_.show();
        memo_ = form_.findChild<TMemo *>(u"Mem_log"_s);
    }

    void run(const Bench_Input &input, std::vector<Row> &rows);

private:
    QPushButton *button(const QString &name) const { return form_.findChild<QPushButton *>(name); }
    void setMemo(const QString &text)
    {
        memo_->Load_Whole_Text(text);
        memo_->viewport()->repaint();
        // Whatever paint is still due belongs to no command.
        QApplication::processEvents();
    }
    // The text area's floor: from `from` to `to`, read back, one paint.
    double floor(int runs, const QString &from, const QString &to, long *peakKib);
    // One step or the conversion: the click, then one paint.
    Row command(int runs, const QString &name, const QString &buttonName, const QString &from,
                const std::function<void(Work_Text &)> &op, bool asks);

    QTemporaryDir programDir_;
    TForm1 form_;
    TMemo *memo_ = nullptr;
    QsciScintilla bare_;
};

double Window_Bench::floor(int runs, const QString &from, const QString &to, long *peakKib)
{
    const auto set = [this](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        bare_.SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, 0,
                            bare_.SendScintilla(QsciScintilla::SCI_GETLENGTH));
        bare_.SendScintilla(QsciScintilla::SCI_REPLACETARGET,
                            static_cast<unsigned long>(bytes.size()), bytes.constData());
    };
    const double time = bestOf(
        runs,
        [&] {
            bare_.SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
            set(from);
            bare_.viewport()->repaint();
            QApplication::processEvents();
        },
        [&] {
            set(to);
            const long length = bare_.SendScintilla(QsciScintilla::SCI_GETLENGTH);
            const auto *bytes = reinterpret_cast<const char *>(
                bare_.SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
            const QString back = QString::fromUtf8(bytes, length);
            bare_.viewport()->repaint();
        },
        peakKib);
    // Emptied, so the bare area costs nothing when a command's dialog makes
    // the windows paint again.
    set(QString());
    bare_.SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    bare_.viewport()->repaint();
    QApplication::processEvents();
    return time;
}

Row Window_Bench::command(int runs, const QString &name, const QString &buttonName,
                          const QString &from, const std::function<void(Work_Text &)> &op,
                          bool asks)
{
    Row row;
    row.command = name;
    Work_Text expected(from);
    op(expected);
    row.textKib = long(expected.text().size() * 2 / 1024);
    row.floor = floor(runs, from, expected.text(), &row.floorPeakKib);
    expected = Work_Text();
    row.core = bestOf(
        runs, [] {},
        [&] {
            Work_Text text(from);
            op(text);
        });
    QPushButton *b = button(buttonName);
    row.time = bestOf(
        runs, [&] { setMemo(from); },
        [&] {
            if (asks)
                continueNextQuestion();
            b->click();
            memo_->viewport()->repaint();
        },
        &row.peakKib);
    Work_Text check(from);
    op(check);
    row.correct = memo_->Whole_Text() == check.text();
    return row;
}

void Window_Bench::run(const Bench_Input &input, std::vector<Row> &rows)
{
    const QString path = ensureInput(input);
    const double mb = double(QFile(path).size()) / MB;
    const int runs = mb > 20 ? 2 : mb > 5 ? 3 : 5;
    auto *source = form_.findChild<QLineEdit *>(u"Ed_newbaza"_s);
    auto *target = form_.findChild<QLineEdit *>(u"Edit_inv"_s);
    const QString out = benchFolder() + u"/window-out.h"_s;

    Work_Text loaded;
    loaded.Load_Text(path);
    const QString text = loaded.takeText();

    std::vector<Row> mine;
    {
        Row row;
        row.command = u"choose and load"_s;
        row.textKib = long(text.size() * 2 / 1024);
        row.floor = floor(runs, QString(), text, &row.floorPeakKib);
        row.core = bestOf(
            runs, [] {},
            [&] {
                Work_Text t;
                t.Load_Text(path);
            });
        row.time = bestOf(
            runs, [&] { setMemo(QString()); },
            [&] {
                source->setText(path);
                form_.Load_Source();
                memo_->viewport()->repaint();
            },
            &row.peakKib);
        row.correct = memo_->Whole_Text() == text;
        mine.push_back(row);

        // The same, from the click on "...", with the real file dialog answered.
        row.command = u"choose and load, dialog answered"_s;
        row.time = bestOf(
            runs, [&] { setMemo(QString()); },
            [&] {
                QTimer::singleShot(0, [&] {
                    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                    if (!dialog)
                        return;
                    dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(path);
                    static_cast<QDialog *>(dialog)->accept();
                });
                button(u"But_newbaza"_s)->click();
                memo_->viewport()->repaint();
            },
            &row.peakKib);
        row.correct = memo_->Whole_Text() == text;
        mine.push_back(row);
    }

    const QString start = u"\""_s, end = u"\\n\\r\""_s, last = u";"_s;
    const QString from = u"\""_s, to = u"\\\""_s;
    const auto keep = [&](const QString &name, const QString &buttonName, const QString &in,
                          const std::function<void(Work_Text &)> &op, bool asks = false) {
        mine.push_back(command(runs, name, buttonName, in, op, asks));
    };
    // The inverse commands run on the text their forward command made, where
    // they have work to do.
    const auto after = [&](const std::function<void(Work_Text &)> &op) {
        Work_Text t(text);
        op(t);
        return t.takeText();
    };
    const auto forward = [&](Work_Text &t) { Replace_Forward(t, from, to); };
    const auto prefix = [&](Work_Text &t) { Add_Prefix(t, start); };
    const auto suffix = [&](Work_Text &t) { Add_Suffix(t, end); };
    keep(u">>>"_s, u"Button8"_s, text, forward);
    keep(u"<<<"_s, u"Button9"_s, after(forward), [&](Work_Text &t) { Replace_Back(t, from, to); });
    keep(u"row 2 +"_s, u"Button2"_s, text, prefix);
    keep(u"row 2 -"_s, u"Button3"_s, after(prefix), [&](Work_Text &t) { Remove_Prefix(t, start); });
    keep(u"row 3 +"_s, u"Button4"_s, text, suffix);
    keep(u"row 3 -"_s, u"Button5"_s, after(suffix), [&](Work_Text &t) { Remove_Suffix(t, end); });
    keep(u"row 4 +"_s, u"Button6"_s, text, [&](Work_Text &t) { Terminate_Last(t, last); });
    keep(
        u"Преобразовать"_s, u"Button1"_s, text,
        [&](Work_Text &t) { Convert_All(t, start, end, last); }, true);

    {
        const QString converted = after([&](Work_Text &t) { Convert_All(t, start, end, last); });
        Row row;
        row.command = u"Записать"_s;
        row.textKib = long(converted.size() * 2 / 1024);
        row.floor = floor(runs, text, converted, &row.floorPeakKib);
        row.core = bestOf(
            runs, [] {}, [&] { Work_Text(converted).Save_Text(out); });
        target->setText(out);
        setMemo(converted);
        row.time = bestOf(
            runs, [] {},
            [&] {
                continueNextQuestion();
                button(u"Button7"_s)->click();
                memo_->viewport()->repaint();
            },
            &row.peakKib);
        QFile written(out);
        row.correct = written.open(QIODevice::ReadOnly) && written.readAll() == converted.toUtf8();
        mine.push_back(row);
    }
    QFile::remove(out);
    setMemo(QString());

    for (Row &row : mine) {
        row.input = input.name;
        row.mb = mb;
        rows.push_back(row);
        std::fprintf(stderr, "%s %s: %.1f ms\n", qPrintable(row.input), qPrintable(row.command),
                     row.time);
    }
}

// The answered confirmation alone, with nothing to do: what Преобразовать and
// Записать pay for their question on top of the work.
double questionAlone()
{
    QWidget owner;
    owner.show();
    return bestOf(
        5, [] {},
        [&] {
            continueNextQuestion();
            Show_Dial(&owner, u"?"_s, 1);
        });
}

void printTables(const std::vector<Row> &rows, double question)
{
    std::printf(
        "| input | MB | command | floor ms | core ms | command ms | command / (floor + core) "
        "| ms per MB | peak growth MB | floor's peak growth MB | (peak - floor's) / result "
        "| right |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Row &r : rows) {
        std::printf("| %s | %.2f | %s | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f | %.2f | %s "
                    "|\n",
                    qPrintable(r.input), r.mb, qPrintable(r.command), r.floor, r.core, r.time,
                    r.time / (r.floor + r.core), r.time / r.mb, double(r.peakKib) / 1024,
                    double(r.floorPeakKib) / 1024,
                    r.textKib ? double(r.peakKib - r.floorPeakKib) / double(r.textKib) : 0.0,
                    r.correct ? "yes" : "NO");
    }
    std::printf("\nAn answered question alone: %.1f ms. The result is the text the command leaves, "
                "as UTF-16.\n\n",
                question);

    const auto find = [&](const QString &input, const QString &command) -> const Row * {
        for (const Row &r : rows) {
            if (r.input == input && r.command == command)
                return &r;
        }
        return nullptr;
    };
    std::printf(
        "| command | ms per MB at 1 MB | ms per MB at 50 MB | ratio |\n|---|---:|---:|---:|\n");
    for (const Row &r : rows) {
        if (r.input != u"lf_1MB"_s)
            continue;
        const Row *big = find(u"lf_50MB"_s, r.command);
        if (!big)
            continue;
        const double small = r.time / r.mb, large = big->time / big->mb;
        std::printf("| %s | %.1f | %.1f | %.2f |\n", qPrintable(r.command), small, large,
                    large / small);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixed, so a freed large block leaves the resident set at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QTemporaryDir home;
    // The file dialog's state and the settings must not reach the real home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(u"--quick"_s);
    const qsizetype only = args.indexOf(u"--only"_s);
    const QString onlyName = only >= 0 && only + 1 < args.size() ? args.at(only + 1) : QString();

    std::vector<Row> rows;
    {
        Window_Bench bench;
        for (const Bench_Input &input : windowInputs()) {
            if ((quick && input.targetBytes > 20 * MB)
                || (!onlyName.isEmpty() && input.name != onlyName))
                continue;
            bench.run(input, rows);
        }
    }
    printTables(rows, questionAlone());
    return 0;
}
