// Speed and memory of the main window's commands, driving the real TForm1 on
// the offscreen platform (or any other: QT_QPA_PLATFORM=xcb under Xvfb), each
// beside bars measured in the same run:
//   floor: the text area's own cost for the same text, a bare QsciScintilla
//          given the result (from its input) as UTF-8, read back, settled;
//   core:  the workspace's own time for the same work on a Work_Text;
//   path:  the core's time on the window's path: the text read back from the
//          area, then the operation, once on a text the area's copy still
//          shares (every pass copies) and once on the only copy (in place).
// A command is timed from the click until the event loop is idle and the text
// area fully painted: every pending event handled, then one full repaint, then
// whatever that left handled too. Its confirmation, where it has one, is
// answered at once from a timer. Choose-and-load is timed from the moment the
// file dialog has returned (the path is put into Ed_newbaza and loadSource
// runs), and once more from the click on "...", the dialog answered.
// A second table gives, for the area after a load and after Преобразовать, a
// full repaint, a scroll by one page to the right, a character typed at the
// caret and the CPU an idle focused area uses in 5 s.
//
//   bench_window [--quick] [--only NAME]   prints Markdown tables; --quick skips
//                                           50 MB, --only runs one input
//
// Each figure is the best of a few runs (one, where a run takes seconds); the
// first run of a command, with the area's caches cold, is shown too. The
// allocator is left as the program runs it. Peak memory is the growth of the
// resident set over the command (VmHWM reset through /proc/self/clear_refs).
#include "Bench_Input.h"

#include "Dial.h"
#include "Line_Operations.h"
#include "Memo.h"
#include "Work_Text.h"
#include "conv_html.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::Add_Prefix;
using workspace::Add_Suffix;
using workspace::Convert_All;
using workspace::Remove_Prefix;
using workspace::Remove_Suffix;
using workspace::Replace_Back;
using workspace::Replace_Forward;
using workspace::Terminate_Last;
using workspace::Work_Text;

using ui::showDial;
using ui::TForm1;
using ui::TGL_Dial;
using ui::TMemo;

namespace {

constexpr qint64 MB = 1'000'000;

// The inputs of this benchmark: pages with normal lines, and pages on one
// line, generated and of real minified code.
const std::vector<Bench_Input> &windowInputs()
{
    static const std::vector<Bench_Input> inputs = {
        {u"lf_1MB"_s, 1 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_10MB"_s, 10 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_50MB"_s, 50 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"min_100KB"_s, 100'000, Page_Shape::Minified, Page_Breaks::Lf},
        {u"min_1MB"_s, 1 * MB, Page_Shape::Minified, Page_Breaks::Lf},
        {u"min_10MB"_s, 10 * MB, Page_Shape::Minified, Page_Breaks::Lf},
        {u"jq_100KB"_s, 100'000, Page_Shape::Script_Minified, Page_Breaks::Lf},
        {u"jq_1MB"_s, 1 * MB, Page_Shape::Script_Minified, Page_Breaks::Lf},
        {u"jq_10MB"_s, 10 * MB, Page_Shape::Script_Minified, Page_Breaks::Lf},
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

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Handles every posted event and every event source that is ready, until a
// pass finds nothing to do. Never waits.
void drain()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (;;) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    }
}

// Idle and fully painted: what is pending, one full repaint of the area (as
// a grab would force), and what that left.
void settle(QWidget *viewport)
{
    drain();
    viewport->repaint();
    drain();
}

// Time of f in ms; best of `runs`, with prepare() untimed before each run;
// fewer runs when they take seconds. The peak resident growth of the best
// run goes to *peakKib.
double bestOf(int runs, const std::function<void()> &prepare, const std::function<void()> &f,
              long *peakKib = nullptr, double *firstMs = nullptr)
{
    double best = 1e300;
    double spent = 0;
    for (int i = 0; i < runs && (i == 0 || spent < 6000); ++i) {
        prepare();
        const long before = statusKib("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        f();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        spent += ms;
        if (i == 0 && firstMs)
            *firstMs = ms;
        if (ms < best) {
            best = ms;
            if (peakKib)
                *peakKib = statusKib("VmHWM:") - before;
        }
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
    double pathShared = 0; // read back + the operation, the area's copy kept
    double pathOwn = 0;    // read back + the operation on the only copy
    double time = 0;
    double first = 0; // the first run, before any cache of the area is warm
    long peakKib = 0;
    long floorPeakKib = 0;
    long textKib = 0; // the result as UTF-16
    bool correct = true;
};

struct View_Row
{
    QString input;
    QString state;
    double repaint = 0;
    double scroll = 0;
    double typing = 0;  // one character typed at the caret, to idle
    double idleCpu = 0; // seconds of CPU in 5 s
    bool focused = false;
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

    void run(const Bench_Input &input, std::vector<Row> &rows, std::vector<View_Row> &views);

private:
    QPushButton *button(const QString &name) const { return form_.findChild<QPushButton *>(name); }
    void setMemo(const QString &text)
    {
        memo_->loadWholeText(text);
        // Whatever paint is still due belongs to no command.
        settle(memo_->viewport());
    }
    // The text area's floor: from `from` to `to`, read back, settled.
    double floor(int runs, const QString &from, const QString &to, long *peakKib);
    // The operation on the text read back from the area holding `from`.
    void path(int runs, const QString &from, const std::function<void(Work_Text &)> &op, Row &row);
    // One step or the conversion: the click, then settled.
    Row command(int runs, const QString &name, const QString &buttonName, const QString &from,
                const std::function<void(Work_Text &)> &op, bool asks);
    // Repaint, scroll and idle CPU of the area as it is.
    View_Row view(const QString &state);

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
            settle(bare_.viewport());
        },
        [&] {
            set(to);
            const long length = bare_.SendScintilla(QsciScintilla::SCI_GETLENGTH);
            const auto *bytes = reinterpret_cast<const char *>(
                bare_.SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
            const QString back = QString::fromUtf8(bytes, length);
            settle(bare_.viewport());
        },
        peakKib);
    // Emptied, so the bare area costs nothing when a command's dialog makes
    // the windows paint again.
    set(QString());
    bare_.SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    settle(bare_.viewport());
    return time;
}

void Window_Bench::path(int runs, const QString &from, const std::function<void(Work_Text &)> &op,
                        Row &row)
{
    setMemo(from);
    row.pathShared = bestOf(
        runs, [] {},
        [&] {
            const QString kept = memo_->wholeText();
            Work_Text text(kept);
            op(text);
        });
    row.pathOwn = bestOf(
        runs, [] {},
        [&] {
            Work_Text text(memo_->wholeText());
            op(text);
        });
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
    path(runs, from, op, row);
    QPushButton *b = button(buttonName);
    row.time = bestOf(
        runs, [&] { setMemo(from); },
        [&] {
            if (asks)
                continueNextQuestion();
            b->click();
            settle(memo_->viewport());
        },
        &row.peakKib, &row.first);
    Work_Text check(from);
    op(check);
    row.correct = memo_->wholeText() == check.text();
    return row;
}

View_Row Window_Bench::view(const QString &state)
{
    View_Row row;
    row.state = state;
    QWidget *viewport = memo_->viewport();
    form_.activateWindow();
    memo_->setFocus();
    settle(viewport);
    row.focused = memo_->hasFocus();
    row.repaint = bestOf(
        5, [] {}, [&] { viewport->repaint(); });
    QScrollBar *bar = memo_->horizontalScrollBar();
    const int home = bar->value();
    bool right = true;
    row.scroll = bestOf(
        5, [] {},
        [&] {
            bar->setValue(right ? home + bar->pageStep() : home);
            right = !right;
            settle(viewport);
        });
    bar->setValue(home);
    settle(viewport);
    bool typed = false;
    row.typing = bestOf(
        3,
        [&] {
            if (typed)
                memo_->SendScintilla(QsciScintilla::SCI_UNDO);
            settle(viewport);
        },
        [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
            QApplication::sendEvent(memo_, &press);
            QApplication::sendEvent(memo_, &release);
            settle(viewport);
            typed = true;
        });
    memo_->SendScintilla(QsciScintilla::SCI_UNDO);
    settle(viewport);
    const double before = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(5000, &idle, &QEventLoop::quit);
    idle.exec();
    row.idleCpu = cpuSeconds() - before;
    return row;
}

void Window_Bench::run(const Bench_Input &input, std::vector<Row> &rows,
                       std::vector<View_Row> &views)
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
        row.pathShared = row.pathOwn = row.core;
        row.time = bestOf(
            runs, [&] { setMemo(QString()); },
            [&] {
                source->setText(path);
                form_.loadSource();
                settle(memo_->viewport());
            },
            &row.peakKib, &row.first);
        row.correct = memo_->wholeText() == text;
        mine.push_back(row);
        View_Row loadedView = view(u"loaded"_s);
        loadedView.input = input.name;
        views.push_back(loadedView);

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
                settle(memo_->viewport());
            },
            &row.peakKib, &row.first);
        row.correct = memo_->wholeText() == text;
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
    View_Row convertedView = view(u"after Преобразовать"_s);
    convertedView.input = input.name;
    views.push_back(convertedView);

    {
        const QString converted = after([&](Work_Text &t) { Convert_All(t, start, end, last); });
        Row row;
        row.command = u"Записать"_s;
        row.textKib = long(converted.size() * 2 / 1024);
        row.floor = floor(runs, text, converted, &row.floorPeakKib);
        row.core = bestOf(
            runs, [] {}, [&] { Work_Text(converted).Save_Text(out); });
        row.pathShared = row.pathOwn = row.core;
        target->setText(out);
        setMemo(converted);
        row.time = bestOf(
            runs, [] {},
            [&] {
                continueNextQuestion();
                button(u"Button7"_s)->click();
                settle(memo_->viewport());
            },
            &row.peakKib, &row.first);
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
            (void)showDial(&owner, u"?"_s, 1);
        });
}

void printTables(const std::vector<Row> &rows, const std::vector<View_Row> &views, double question)
{
    std::printf(
        "| input | MB | command | floor ms | core ms | path ms, shared | path ms, own "
        "| command ms | first run ms | command / (floor + core) | ms per MB | peak growth MB "
        "| floor's peak growth MB | right |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Row &r : rows) {
        std::printf("| %s | %.2f | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.1f "
                    "| %.1f | %.1f | %s |\n",
                    qPrintable(r.input), r.mb, qPrintable(r.command), r.floor, r.core, r.pathShared,
                    r.pathOwn, r.time, r.first, r.time / (r.floor + r.core), r.time / r.mb,
                    double(r.peakKib) / 1024, double(r.floorPeakKib) / 1024,
                    r.correct ? "yes" : "NO");
    }
    std::printf("\nAn answered question alone: %.1f ms. Load and Записать have no separate path: "
                "their core is Load_Text and Save_Text.\n\n",
                question);

    std::printf("| input | area | full repaint ms | scroll by a page ms "
                "| a character typed ms | idle CPU s in 5 s "
                "| focused |\n|---|---|---:|---:|---:|---:|---|\n");
    for (const View_Row &v : views) {
        std::printf("| %s | %s | %.1f | %.1f | %.1f | %.3f | %s |\n", qPrintable(v.input),
                    qPrintable(v.state), v.repaint, v.scroll, v.typing, v.idleCpu,
                    v.focused ? "yes" : "no");
    }
    std::printf("\n");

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
    std::vector<View_Row> views;
    {
        Window_Bench bench;
        for (const Bench_Input &input : windowInputs()) {
            if ((quick && input.targetBytes > 20 * MB)
                || (!onlyName.isEmpty() && input.name != onlyName))
                continue;
            try {
                bench.run(input, rows, views);
            } catch (const std::runtime_error &e) {
                std::fprintf(stderr, "%s skipped: %s\n", qPrintable(input.name), e.what());
            }
        }
    }
    printTables(rows, views, questionAlone());
    return 0;
}
