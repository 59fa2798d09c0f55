/*
 * Makes the benchmark pages and caches them on disk. ensureInput is the way in: it returns the
 * cached file when that is long enough, and otherwise has generatePage build the page in memory
 * and writes it out. Page_Writer appends one random element after another to the caller's buffer,
 * whose size tells the caller when to stop. The random sequence starts from a fixed seed for each
 * page, so what a page holds does not depend on the pages made before it.
 */
#include "Bench_Input.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Bumped whenever the generator changes, so stale cached pages are not reused.
constexpr int Generator_Version = 2;

// Decimal, so lf_10MB aims at 10,000,000 bytes.
constexpr qint64 MB = 1'000'000;

// A fixed-seed generator of our own: std:: distributions differ between
// library versions, and the pages must not.
class Random
{
public:
    // The state only steps by a fixed odd constant, wrapping at 64 bits, so it passes through all
    // 2^64 values before it repeats. The shifts and multiplications scramble a copy, never the
    // state itself.
    std::uint64_t next()
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    template <typename T, std::size_t N>
    std::string_view pick(const std::array<T, N> &words)
    {
        return words[std::size_t(below(int(N)))];
    }

private:
    // Each Page_Writer holds its own Random, so every page starts here. A new seed changes the
    // pages and needs a new Generator_Version.
    std::uint64_t state_ = 20240611;
};

// The number and order of the words decide what each draw picks, so an edit to any of these tables
// changes the pages. The Cyrillic letters take two bytes each in UTF-8, and page sizes count
// bytes, not letters.
constexpr std::array<std::string_view, 24> Russian_Words = {
    "Привет",  "страница", "каталог", "товар",    "цена",     "доставка",
    "корзина", "поиск",    "новости", "контакты", "описание", "характеристики",
    "отзывы",  "скидка",   "заказ",   "москва",   "город",    "улица",
    "телефон", "время",    "работы",  "главная",  "раздел",   "подробнее",
};

constexpr std::array<std::string_view, 20> English_Words = {
    "the",  "page",    "item",  "price",   "shipping", "cart", "search",
    "news", "contact", "about", "details", "reviews",  "sale", "order",
    "city", "street",  "phone", "hours",   "home",     "more",
};

constexpr std::array<std::string_view, 8> Classes = {
    "card", "card card--wide", "text-muted", "btn btn-primary",
    "row",  "col-md-4",        "nav-link",   "price",
};

// Writes the page element by element; in the minified shape there is neither
// indentation nor a line break.
class Page_Writer
{
public:
    Page_Writer(const Bench_Input &input, QByteArray &out)
        : out_(out), minified_(input.shape == Page_Shape::Minified
                               || input.shape == Page_Shape::Script_Minified),
          crlf_(input.breaks == Page_Breaks::CrLf)
    {
    }

    // Depth counts for nothing in a minified page; otherwise it is two spaces a level. The text
    // must hold no break of its own, or a CRLF page would get a mixed one.
    void line(int depth, std::string_view text)
    {
        if (!minified_)
            out_.append(QByteArray(2 * depth, ' '));
        out_.append(text.data(), qsizetype(text.size()));
        if (!minified_)
            out_.append(crlf_ ? "\r\n" : "\n");
    }

    // Appends to s, so a caller can put the opening tag there first. Each word takes two draws,
    // one for the language and one for the word, and the conditional operator fixes their order.
    void sentence(std::string &s, int words)
    {
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                s += ' ';
            s += random_.below(2) == 0 ? random_.pick(Russian_Words) : random_.pick(English_Words);
        }
        s += random_.below(4) == 0 ? "!" : ".";
    }

    // The id comes from the caller's running count, which keeps the id attributes of a page's
    // cards distinct.
    void card(int depth, int id)
    {
        const std::string n = std::to_string(id);
        line(depth, "<div class=\"" + std::string(random_.pick(Classes)) + "\" id=\"item-" + n
                        + "\" data-index=\"" + n + "\">");
        std::string title = "<h2 class=\"title\">";
        sentence(title, 2 + random_.below(4));
        line(depth + 1, title + "</h2>");
        line(depth + 1, "<img src=\"/img/catalog/" + n + ".jpg\" alt=\""
                            + std::string(random_.pick(Russian_Words))
                            + "\" width=\"320\" height=\"240\" loading=\"lazy\">");
        // The count is drawn once, in the loop's start: 1 to 3 paragraphs, each of 6 to 19 words.
        for (int p = 1 + random_.below(3); p > 0; --p) {
            std::string text = "<p class=\"text\">";
            sentence(text, 6 + random_.below(14));
            if (random_.below(3) == 0)
                text += " <b>&laquo;" + std::string(random_.pick(Russian_Words)) + "&raquo;</b>";
            line(depth + 1, text + "</p>");
        }
        line(depth + 1, "<a href=\"/catalog/item-" + n
                            + ".html\" class=\"btn btn-primary\" title=\""
                            + std::string(random_.pick(English_Words)) + "\">Подробнее</a>");
        line(depth, "</div>");
    }

    void table(int depth, int id)
    {
        line(depth, "<table class=\"prices\" border=\"0\">");
        // Gives 2 to 5 rows, with r counting down. The step of 7 is larger than the most rows, so
        // numbers do not repeat between tables: id 3 gives at most 26 down to 22, id 4 at most 33
        // down to 29.
        for (int r = 2 + random_.below(4); r > 0; --r) {
            line(depth + 1, "<tr>");
            line(depth + 2, "<td class=\"num\">" + std::to_string(id * 7 + r) + "</td>");
            line(depth + 2, "<td>" + std::string(random_.pick(Russian_Words)) + " "
                                + std::string(random_.pick(English_Words)) + "</td>");
            line(depth + 2,
                 "<td class=\"price\">" + std::to_string(random_.below(99999)) + " ₽</td>");
            line(depth + 1, "</tr>");
        }
        line(depth, "</table>");
    }

    void menu(int depth)
    {
        line(depth, "<ul class=\"menu\">");
        for (int i = 3 + random_.below(5); i > 0; --i) {
            // Drawn in a statement of its own, so it comes before the link's English word in the
            // sequence, whatever order the compiler evaluates the expression below in.
            const std::string_view word = random_.pick(Russian_Words);
            line(depth + 1, "<li><a class=\"nav-link\" href=\"/"
                                + std::string(random_.pick(English_Words)) + ".html\">"
                                + std::string(word) + "</a></li>");
        }
        line(depth, "</ul>");
    }

    void script(int depth, int id)
    {
        line(depth, "<script type=\"text/javascript\">");
        line(depth + 1, "var label = \"" + std::string(random_.pick(Russian_Words)) + "\";");
        line(depth + 1, "document.getElementById(\"item-" + std::to_string(id)
                            + "\").setAttribute(\"data-label\", label);");
        // What scripts hold that the literal must escape: a regular
        // expression, a string escape, the nullish operator.
        line(depth + 1, "var n = (label.match(/\\d+/) ?? [\"0\"])[0].replace(/\\s+/g, '\\n');");
        line(depth, "</script>");
    }

    // Writes one whole element: a card in five cases of eight, and a table, menu or script in one
    // each. A page can therefore pass its target size by one block at most, plus its closing tags.
    void block(int id)
    {
        switch (random_.below(8)) {
        case 0:
            table(3, id);
            break;
        case 1:
            menu(3);
            break;
        case 2:
            script(3, id);
            break;
        default:
            card(3, id);
            break;
        }
    }

private:
    // The caller's buffer, which must outlive the writer. Callers read its size between blocks and
    // may append to it directly.
    QByteArray &out_;
    Random random_;
    bool minified_;
    bool crlf_;
};

} // namespace

const std::vector<Bench_Input> &benchInputs()
{
    // Built on the first call and kept until the program ends, so the pointers that findBenchInput
    // returns stay valid.
    static const std::vector<Bench_Input> inputs = {
        {u"lf_1MB"_s, 1 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_10MB"_s, 10 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"lf_100MB"_s, 100 * MB, Page_Shape::Lines, Page_Breaks::Lf},
        {u"crlf_1MB"_s, 1 * MB, Page_Shape::Lines, Page_Breaks::CrLf},
        {u"crlf_10MB"_s, 10 * MB, Page_Shape::Lines, Page_Breaks::CrLf},
        {u"crlf_100MB"_s, 100 * MB, Page_Shape::Lines, Page_Breaks::CrLf},
        {u"min_1MB"_s, 1 * MB, Page_Shape::Minified, Page_Breaks::Lf},
        {u"min_10MB"_s, 10 * MB, Page_Shape::Minified, Page_Breaks::Lf},
        {u"js_1MB"_s, 1 * MB, Page_Shape::Script_Lines, Page_Breaks::Lf},
        {u"js_10MB"_s, 10 * MB, Page_Shape::Script_Lines, Page_Breaks::Lf},
        {u"js_100MB"_s, 100 * MB, Page_Shape::Script_Lines, Page_Breaks::Lf},
    };
    return inputs;
}

const Bench_Input *findBenchInput(const QString &name)
{
    for (const Bench_Input &input : benchInputs()) {
        if (input.name == name)
            return &input;
    }
    return nullptr;
}

QString minifiedScriptPath()
{
    return u"/usr/share/javascript/jquery/jquery.min.js"_s;
}

QString scriptPath()
{
    return u"/usr/share/javascript/jquery/jquery.js"_s;
}

namespace {

// Whole copies of the minified script, each in its own element, as long as
// they fit, then minified markup past the target; all on one line (the
// script's own break after its licence comment becomes a space).
QByteArray scriptPage(const Bench_Input &input)
{
    const bool lines = input.shape == Page_Shape::Script_Lines;
    const QString path = lines ? scriptPath() : minifiedScriptPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + " (Debian's libjs-jquery)");
    QByteArray code = file.readAll();
    if (!lines)
        code = code.replace('\n', ' ').trimmed();
    // The element goes into the buffer without passing through Page_Writer::line, so the break
    // that the line shape needs is added here.
    const QByteArray script = "<script>" + code + "</script>" + (lines ? "\n" : "");
    QByteArray out;
    out.reserve(input.targetBytes + script.size() + 4096);
    Page_Writer page(input, out);
    page.line(0, "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                 "<title>Каталог товаров &mdash; Shop</title></head><body>");
    // Counts the next copy before adding it, so the copies never pass the target. A script longer
    // than the target is not added at all, and the page is then generated markup throughout.
    while (out.size() + script.size() <= input.targetBytes)
        out.append(script);
    for (int id = 1; out.size() < input.targetBytes; ++id)
        page.block(id);
    // Written after the target is reached, so a finished page is never shorter than targetBytes;
    // ensureInput relies on this.
    page.line(0, "</body></html>");
    return out;
}

} // namespace

QByteArray generatePage(const Bench_Input &input)
{
    if (input.shape == Page_Shape::Script_Minified || input.shape == Page_Shape::Script_Lines)
        return scriptPage(input);
    QByteArray out;
    // Room past the target for the last block and the closing tags, to spare a regrowth of a large
    // buffer. It is only capacity, not a limit.
    out.reserve(input.targetBytes + 4096);
    Page_Writer page(input, out);
    page.line(0, "<!DOCTYPE html>");
    page.line(0, "<html lang=\"ru\">");
    page.line(1, "<head>");
    page.line(2, "<meta charset=\"utf-8\">");
    page.line(2, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    page.line(2, "<title>Каталог товаров &mdash; Shop</title>");
    page.line(2, "<link rel=\"stylesheet\" href=\"/css/site.css\" type=\"text/css\">");
    page.line(1, "</head>");
    page.line(1, "<body class=\"page page--catalog\">");
    page.line(2, "<main id=\"content\" role=\"main\">");
    for (int id = 1; out.size() < input.targetBytes; ++id)
        page.block(id);
    page.line(2, "</main>");
    page.line(1, "</body>");
    // A minified page usually has no final break; the writer gave it none.
    page.line(0, "</html>");
    return out;
}

QString benchFolder()
{
    // Per user, so a run as root and one as a normal user do not collide.
    return QDir::tempPath() + u"/verlinta-bench-"_s + QString::number(::getuid());
}

QString inputPath(const Bench_Input &input)
{
    // The version is part of the name, so raising it leads to a new file: lf_1MB at version 2 is
    // lf_1MB-v2.html. The old file stays in the folder.
    return benchFolder() + u'/' + input.name + u"-v"_s + QString::number(Generator_Version)
           + u".html"_s;
}

QString ensureInput(const Bench_Input &input)
{
    const QString folder = benchFolder();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const QString path = inputPath(input);
    // A missing file has size 0 and so is made. Only the length is compared, so a change to the
    // generator goes unnoticed here unless Generator_Version changes too.
    if (QFileInfo(path).size() >= input.targetBytes)
        return path;
    const QByteArray page = generatePage(input);
    // Written whole and renamed, so an interrupted run leaves no short page.
    QSaveFile file(path);
    // The order matters: commit() does the rename, and is reached only when every byte was
    // written. After a failed write the file is dropped and the path keeps what it had.
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    return path;
}
