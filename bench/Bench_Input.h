// The generated web pages the benchmarks read: made once per machine and kept
// in the temp folder, the same bytes every time, so runs can be compared.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Script_Minified: one line of real minified code, Debian's minified jQuery
// (libjs-jquery) in <script> elements, the rest generated minified markup.
// Script_Lines: real code in normal lines, Debian's jQuery as its authors
// wrote it, in <script> elements: a mostly ASCII page, as real pages are.
enum class Page_Shape { Lines, Minified, Script_Minified, Script_Lines };
enum class Page_Breaks { Lf, CrLf };

struct Bench_Input
{
    QString name;       // "lf_10MB", used in benchmark names
    qint64 targetBytes; // the page is cut at the first element past this size
    Page_Shape shape;
    Page_Breaks breaks;
};

// Every input, smallest first within each kind.
[[nodiscard]] const std::vector<Bench_Input> &benchInputs();
// Null when there is no input of that name.
[[nodiscard]] const Bench_Input *findBenchInput(const QString &name);

// The page itself, UTF-8 without a byte-order mark: markup with attributes in
// double quotes, Russian and English text, scripts with string literals.
// Throws std::runtime_error when a Script_Minified page's library is missing.
[[nodiscard]] QByteArray generatePage(const Bench_Input &input);
// Where a Script_Minified page takes its script from.
[[nodiscard]] QString minifiedScriptPath();
// Where a Script_Lines page takes its script from.
[[nodiscard]] QString scriptPath();

// The folder that caches the pages (and takes the benchmarks' outputs).
[[nodiscard]] QString benchFolder();
// Where the cached page is, made or not.
[[nodiscard]] QString inputPath(const Bench_Input &input);
// The path of the cached page, made first when it is missing or stale.
// Throws std::runtime_error when the folder cannot be written.
[[nodiscard]] QString ensureInput(const Bench_Input &input);
