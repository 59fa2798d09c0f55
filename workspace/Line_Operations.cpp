#include "Line_Operations.h"

#include "Failure.h"
#include "Line_Scan.h"
#include "Literal_Escape.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace workspace {

namespace {

// The upper case of every UTF-16 unit, and how many units share each upper
// case, built once: comparing by upper case is then a lookup, and a pattern
// whose units have no other unit of the same upper case can be searched for
// exactly, with Qt's fast search.
struct Case_Tables
{
    std::array<char16_t, 65536> upper{};
    std::array<unsigned char, 65536> sharing{};

    Case_Tables()
    {
        for (unsigned u = 0; u < 65536; ++u) {
            const auto unit = char16_t(u);
            upper[u] = QChar::isSurrogate(unit) ? unit : QChar::toUpper(unit);
        }
        for (unsigned u = 0; u < 65536; ++u) {
            unsigned char &n = sharing[upper[u]];
            if (n < 255)
                ++n;
        }
    }
};

const Case_Tables &caseTables()
{
    static const auto tables = std::make_unique<const Case_Tables>();
    return *tables;
}

// Finds `from` without regard to case, left to right, never overlapping.
class Matcher
{
public:
    explicit Matcher(QStringView from) : from_(from), tables_(caseTables())
    {
        exact_ = std::all_of(from.begin(), from.end(), [this](QChar c) {
            return tables_.sharing[tables_.upper[c.unicode()]] == 1;
        });
        if (exact_ || from.size() < 2)
            return;
        // Knuth-Morris-Pratt over the upper cases keeps the search linear
        // whatever the pattern and the line.
        pattern_.reserve(from.size());
        for (const QChar c : from)
            pattern_.push_back(tables_.upper[c.unicode()]);
        failure_.assign(pattern_.size(), 0);
        qsizetype k = 0;
        for (qsizetype q = 1; q < qsizetype(pattern_.size()); ++q) {
            while (k > 0 && pattern_[q] != pattern_[k])
                k = failure_[k - 1];
            if (pattern_[q] == pattern_[k])
                ++k;
            failure_[q] = k;
        }
    }

    // Calls found(start) for each match in s.
    template <typename F>
    void forEachMatch(QStringView s, F &&found) const
    {
        const qsizetype m = from_.size();
        if (m == 0 || s.size() < m)
            return;
        if (exact_) {
            qsizetype at = m == 1 ? s.indexOf(from_.front()) : s.indexOf(from_);
            while (at >= 0) {
                found(at);
                at = m == 1 ? s.indexOf(from_.front(), at + 1) : s.indexOf(from_, at + m);
            }
            return;
        }
        const char16_t *const units = s.utf16();
        const auto &upper = tables_.upper;
        if (m == 1) {
            const char16_t want = upper[from_.front().unicode()];
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (upper[units[i]] == want)
                    found(i);
            }
            return;
        }
        qsizetype q = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = upper[units[i]];
            while (q > 0 && pattern_[q] != c)
                q = failure_[q - 1];
            if (pattern_[q] == c)
                ++q;
            if (q == m) {
                found(i - m + 1);
                q = 0;
            }
        }
    }

    [[nodiscard]] qsizetype count(QStringView s) const
    {
        qsizetype n = 0;
        forEachMatch(s, [&n](qsizetype) { ++n; });
        return n;
    }

    void appendReplaced(QString &out, QStringView s, QStringView to) const
    {
        qsizetype done = 0;
        forEachMatch(s, [&](qsizetype at) {
            out.append(s.sliced(done, at - done)).append(to);
            done = at + from_.size();
        });
        out.append(s.sliced(done));
    }

private:
    QStringView from_;
    const Case_Tables &tables_;
    bool exact_ = false;
    std::vector<char16_t> pattern_;
    std::vector<qsizetype> failure_;
};

namespace escape = literal_escape;

// The first unit the rule gives kind k.
constexpr char16_t firstOfKind(escape::Kind k)
{
    char16_t c = 0;
    while (escape::kindOf(c) != k)
        ++c;
    return c;
}

// What the units of kind K add when no `?` stands before them, without a
// branch: the units of a kind are tested together, then weighed once, so the
// counting loop vectorises as well as a hand-written test.
template <escape::Kind K, std::size_t... I>
constexpr unsigned addedByKind(char16_t c, std::index_sequence<I...>)
{
    constexpr unsigned Weight = escape::addedUnits(firstOfKind(K), false);
    if constexpr (Weight == 0) {
        return 0;
    } else {
        unsigned is = K == escape::Control_Kind ? unsigned(c <= escape::Last_Control)
                                                      & unsigned(c != escape::Kept_Control)
                                                : 0u;
        ((is |= escape::Others[I].kind == K ? unsigned(c == escape::Others[I].unit) : 0u), ...);
        return Weight * is;
    }
}

constexpr unsigned addedAlone(char16_t c)
{
    using K = escape::Kind;
    constexpr auto Other_Indices = std::make_index_sequence<escape::Others.size()>();
    return addedByKind<K::Kept>(c, Other_Indices) + addedByKind<K::Backslash>(c, Other_Indices)
           + addedByKind<K::Question>(c, Other_Indices) + addedByKind<K::Octal>(c, Other_Indices);
}

// A `?` after a `?` adds this much more.
constexpr unsigned Question_Pair_Added = escape::addedUnits(escape::Question_Mark, true)
                                         - escape::addedUnits(escape::Question_Mark, false);

// The count agrees with the rule on every ASCII unit and the first beyond
// (the rule keeps every unit beyond ASCII: Literal_Escape.h asserts it).
static_assert([] {
    for (char16_t c = 0; c <= 0x80; ++c) {
        if (addedAlone(c) != escape::addedUnits(c, false))
            return false;
    }
    return true;
}());

struct Line_Stats
{
    qsizetype lines = 0;
    qsizetype breaks = 0;
    qsizetype escapes = 0; // the units the literal's escapes add
};

// One pass over the text: its CR LF breaks are the breaks of the line view,
// and a text that does not end with one has one line more than breaks. With
// Literal, also what writing each line as a literal adds.
template <bool Literal>
Line_Stats lineStats(QStringView text)
{
    Line_Stats stats;
    const char16_t *const p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype start = 0; start < n; start += line_scan::Count_Slice) {
        const qsizetype stop = std::min(n, start + line_scan::Count_Slice);
        unsigned pairs = 0;
        unsigned questions = 0;
        unsigned grow = 0;
        // A pair that straddles the slice's end is counted here: p[stop] is read.
        for (qsizetype i = start, last = std::min(stop, n - 1); i < last; ++i) {
            pairs += unsigned(p[i] == u'\r') & unsigned(p[i + 1] == u'\n');
            if constexpr (Literal)
                questions += unsigned(p[i] == escape::Question_Mark)
                             & unsigned(p[i + 1] == escape::Question_Mark);
        }
        if constexpr (Literal) {
            for (qsizetype i = start; i < stop; ++i)
                grow += addedAlone(p[i]);
        }
        stats.breaks += pairs;
        stats.escapes += qsizetype(grow) + qsizetype(questions) * Question_Pair_Added;
    }
    // The CR and LF of each break were counted as units of a line.
    if constexpr (Literal)
        stats.escapes -= qsizetype(addedAlone(u'\r') + addedAlone(u'\n')) * stats.breaks;
    stats.lines = n == 0 ? 0 : stats.breaks + (text.endsWith(u"\r\n") ? 0 : 1);
    return stats;
}

// The size of a pass's result when each line grows by `extra` units.
qsizetype passSize(QStringView text, const Line_Stats &stats, qsizetype extra)
{
    return text.size() + 2 * (stats.lines - stats.breaks) + stats.lines * extra;
}

// Builds the new text line by line in one buffer, then swaps it in, so the
// old text goes as soon as the new one is complete and a failure changes
// nothing. `reserve` is the expected size; newLine appends one line's text.
template <typename F>
void wholeListPass(Work_Text &text, qsizetype reserve, F &&newLine)
{
    const QString &source = text.text();
    if (source.isEmpty())
        return;
    const qsizetype capacity = text.capacity();
    if (reserve > capacity)
        throwTooLarge();
    QString result;
    result.reserve(reserve);
    line_scan::forEachLine(source, [&](QStringView line) {
        newLine(result, line);
        result.append(u"\r\n");
        if (result.size() > capacity)
            throwTooLarge();
    });
    text.setText(std::move(result));
}

// The text to rewrite in a buffer of its own with room for `size` units: its
// own when nothing else shares it (a big one then grows where it lies, by
// remapping its pages, with no copy), else a copy, the other owners keeping
// theirs. On failure the text is kept.
QString takeForRewrite(Work_Text &text, qsizetype size)
{
    QString s = text.takeText();
    try {
        s.reserve(size);
    } catch (...) {
        text.setText(std::move(s));
        throw;
    }
    return s;
}

// Writes c, read from the text just below `w`, as it stands in a literal,
// ending at w; afterQuestion says the unit before it is a `?`.
inline void putLiteralBack(char16_t *&w, char16_t c, bool afterQuestion)
{
    escape::spellBackwards(c, afterQuestion, [&w](char16_t unit) { *--w = unit; });
}

// Puts a prefix, the line (written as it stands in a literal when asked) and
// a suffix on every line, back to front in the text's own buffer, which holds
// `oldSize` units followed by room for the result. No line ever shrinks, so
// a unit is always written at or after the place it was read from, after
// it was read, and the unit before the one being read is still the text's.
void growInPlace(char16_t *base, qsizetype oldSize, qsizetype newSize, QStringView prefix,
                 QStringView suffix, QStringView terminator, bool literal)
{
    const auto isBreakBefore = [base](qsizetype j) {
        return j >= 2 && base[j - 1] == u'\n' && base[j - 2] == u'\r';
    };
    const auto put = [](char16_t *&w, QStringView s) {
        w -= s.size();
        std::copy(s.utf16(), s.utf16() + s.size(), w);
    };
    char16_t *w = base + newSize;
    // With a final break, the last line ends before it; without, it gets one.
    qsizetype end = isBreakBefore(oldSize) ? oldSize - 2 : oldSize;
    QStringView tail = terminator;
    for (;;) {
        *--w = u'\n';
        *--w = u'\r';
        put(w, tail);
        tail = {};
        put(w, suffix);
        qsizetype start = end;
        for (;;) {
            // A vector of units at a time while they hold no LF (so no break
            // ends among them) and, for a literal, nothing it escapes. The
            // store lands at or above the load, on units already read.
            qsizetype plain = 0;
#ifdef VERLINTA_SSE2
            const __m128i lf = _mm_set1_epi16(0x0A);
            constexpr qsizetype Step = line_scan::Vector_Units;
            static_assert(Step * sizeof(char16_t) == sizeof(__m128i));
            while (start >= Step) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + start - Step));
                __m128i hits = _mm_cmpeq_epi16(v, lf);
                if (literal) {
                    // Every unit the rule may change: the control range and
                    // each of the others (whether a `?` follows a `?` is for
                    // the unit loop to say).
                    const __m128i low =
                        _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(escape::Last_Control)),
                                        _mm_setzero_si128());
                    const __m128i kept = _mm_cmpeq_epi16(v, _mm_set1_epi16(escape::Kept_Control));
                    hits = _mm_or_si128(hits, _mm_andnot_si128(kept, low));
                    for (const escape::Escaped_Unit &e : escape::Others)
                        hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16(e.unit)));
                }
                const int hit = _mm_movemask_epi8(hits);
                if (hit != 0) {
                    // The units above the highest hit are plain; then the hit.
                    plain = Step - (31 - __builtin_clz(unsigned(hit))) / 2;
                    break;
                }
                w -= Step;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(w), v);
                start -= Step;
            }
#endif
            if (plain == 0)
                plain = start; // no vector step: one unit at a time to the start
            bool lineStart = false;
            for (; plain > 0; --plain) {
                if (start == 0 || isBreakBefore(start)) {
                    lineStart = true;
                    break;
                }
                const char16_t c = base[--start];
                if (literal)
                    putLiteralBack(w, c, start > 0 && base[start - 1] == escape::Question_Mark);
                else
                    *--w = c;
            }
            if (lineStart || start == 0)
                break;
        }
        put(w, prefix);
        if (start == 0)
            break;
        end = start - 2;
    }
    Q_ASSERT(w == base);
}

// The growing passes, in the text's own buffer. `size` is the exact size of
// the result.
void growPass(Work_Text &text, qsizetype size, QStringView prefix, QStringView suffix,
              QStringView terminator, bool literal)
{
    if (text.text().isEmpty())
        return;
    if (size > text.capacity())
        throwTooLarge();
    // The parameters may be views of anything, the text included.
    const QString pre = prefix.toString();
    const QString post = suffix.toString();
    const QString end = terminator.toString();
    QString s = takeForRewrite(text, size);
    const qsizetype oldSize = s.size();
    s.resize(size);
    growInPlace(reinterpret_cast<char16_t *>(s.data()), oldSize, size, pre, post, end, literal);
    text.setText(std::move(s));
}

// The size a pass's result has at most when no line grows: a last line
// without a break gets one.
qsizetype boundWhenNoLineGrows(QStringView source)
{
    return source.size() + (source.endsWith(u"\r\n") ? 0 : 2);
}

// Moves a run of units to `w`, which never lies after it.
char16_t *moveDown(char16_t *w, QStringView run)
{
    std::memmove(w, run.utf16(), std::size_t(run.size()) * sizeof(char16_t));
    return w + run.size();
}

// The passes under which no line grows, front to back in a buffer of the
// text's own: each line is written at or before the place it is read from,
// and only over what has been read. newLine(w, line) writes the new line at w
// and returns its end.
template <typename F>
void shrinkPass(Work_Text &text, F &&newLine)
{
    const QString &source = text.text();
    if (source.isEmpty())
        return;
    const qsizetype bound = boundWhenNoLineGrows(source);
    // Within two units of the capacity, whether the result fits is known only
    // at the end: rewrite a copy then, so a refusal keeps the text.
    QString s;
    if (bound > text.capacity()) {
        s.reserve(bound);
        s.append(source.constData(), source.size());
    } else {
        s = takeForRewrite(text, bound);
    }
    auto *const base = reinterpret_cast<char16_t *>(s.data());
    char16_t *w = base;
    line_scan::forEachLine(QStringView(base, s.size()), [&](QStringView line) {
        w = newLine(w, line);
        *w++ = u'\r';
        *w++ = u'\n';
    });
    // The last line may have gained a break past the old end: within the room.
    s.resize(w - base);
    text.setText(std::move(s));
}

// The size of the literal Convert_All makes of `source`, with parameters of
// `extra` units on every line and a terminator of `terminator` units.
qsizetype literalSize(QStringView source, qsizetype extra, qsizetype terminator)
{
    const Line_Stats stats = lineStats<true>(source);
    return passSize(source, stats, extra) + stats.escapes + terminator;
}

// What the page cannot represent becomes the '?' it will be written as. Like
// every pass, a refusal or a failure changes nothing.
void substituteForPage(Work_Text &text, const Code_Page &page, qsizetype extra,
                       qsizetype terminator)
{
    const qsizetype substituted = substitutedUnits(text.text(), page);
    if (substituted == 0)
        return;
    // The text only shrinks, and each '?' adds at most two escapes: its own
    // and that of a '?' after it.
    const qsizetype bound = literalSize(text.text(), extra, terminator) + 2 * substituted;
    // Room for the whole literal comes first, so that nothing can fail once
    // the text has changed. Near the capacity, whether the literal fits is
    // known only once the '?' are in: they go into a copy then.
    const bool inPlace = bound <= text.capacity();
    QString s = inPlace ? takeForRewrite(text, bound)
                        : QString(text.text().constData(), text.text().size());
    auto *const base = reinterpret_cast<char16_t *>(s.data());
    s.truncate(substituteUnrepresentable(base, base + s.size(), page) - base);
    if (!inPlace) {
        const qsizetype size = literalSize(s, extra, terminator);
        if (size > text.capacity())
            throwTooLarge();
        s.reserve(size);
    }
    text.setText(std::move(s));
}

void replacePass(Work_Text &text, QStringView from, QStringView to)
{
    const QString &source = text.text();
    if (source.isEmpty())
        return;
    // The parameters may be views of anything, the text included.
    const QString pattern = from.toString();
    const QString replacement = to.toString();
    const Matcher matcher(pattern);
    if (replacement.size() <= pattern.size() || pattern.isEmpty()) {
        shrinkPass(text, [&](char16_t *w, QStringView line) {
            qsizetype done = 0;
            matcher.forEachMatch(line, [&](qsizetype at) {
                w = moveDown(w, line.sliced(done, at - done));
                w = std::copy(replacement.utf16(), replacement.utf16() + replacement.size(), w);
                done = at + pattern.size();
            });
            return moveDown(w, line.sliced(done));
        });
        return;
    }
    // Growing replacements are counted first, line by line as they are made
    // (a pattern holding CR or LF must not be counted across a break), so the
    // result is allocated once at its final size instead of growing through
    // copies.
    qsizetype matches = 0;
    line_scan::forEachLine(source, [&](QStringView line) { matches += matcher.count(line); });
    const qsizetype reserve =
        boundWhenNoLineGrows(source) + matches * (replacement.size() - pattern.size());
    wholeListPass(text, reserve, [&](QString &out, QStringView line) {
        matcher.appendReplaced(out, line, replacement);
    });
}

} // namespace

QString Replace_Text(QStringView s, QStringView from, QStringView to)
{
    if (from.isEmpty())
        return s.toString();
    QString result;
    result.reserve(s.size());
    Matcher(from).appendReplaced(result, s, to);
    return result;
}

void Replace_Forward(Work_Text &text, QStringView a, QStringView b)
{
    replacePass(text, a, b);
}

void Replace_Back(Work_Text &text, QStringView a, QStringView b)
{
    replacePass(text, b, a);
}

void Add_Prefix(Work_Text &text, QStringView prefix)
{
    const qsizetype size = passSize(text.text(), lineStats<false>(text.text()), prefix.size());
    growPass(text, size, prefix, {}, {}, false);
}

void Remove_Prefix(Work_Text &text, QStringView prefix)
{
    const QString start = prefix.toString();
    shrinkPass(text, [&start](char16_t *w, QStringView line) {
        const bool has = !start.isEmpty() && line.startsWith(start);
        return moveDown(w, has ? line.sliced(start.size()) : line);
    });
}

void Add_Suffix(Work_Text &text, QStringView suffix)
{
    const qsizetype size = passSize(text.text(), lineStats<false>(text.text()), suffix.size());
    growPass(text, size, {}, suffix, {}, false);
}

void Remove_Suffix(Work_Text &text, QStringView suffix)
{
    replacePass(text, suffix, QStringView());
}

void Terminate_Last(Work_Text &text, QStringView terminator)
{
    const QString &source = text.text();
    if (source.isEmpty())
        return;
    const bool broken = source.endsWith(u"\r\n");
    if (source.size() + terminator.size() + (broken ? 0 : 2) > text.capacity())
        throwTooLarge();
    // The terminator may be a view of anything; keep a copy before the text
    // is taken apart.
    const QString tail = terminator.toString();
    QString result = text.takeText();
    // Room first, so the insertion moves two units instead of copying the text.
    try {
        result.reserve(result.size() + tail.size() + (broken ? 0 : 2));
    } catch (...) {
        text.setText(std::move(result));
        throw;
    }
    if (broken)
        result.insert(result.size() - 2, tail);
    else
        result.append(tail).append(u"\r\n");
    text.setText(std::move(result));
}

void Convert_All(Work_Text &text, QStringView prefix, QStringView suffix, QStringView terminator,
                 const Code_Page &page)
{
    if (text.text().isEmpty())
        return;
    // The parameters may be views of the text, which may change first.
    const QString pre = prefix.toString();
    const QString post = suffix.toString();
    const QString end = terminator.toString();
    substituteForPage(text, page, pre.size() + post.size(), end.size());
    const qsizetype size = literalSize(text.text(), pre.size() + post.size(), end.size());
    growPass(text, size, pre, post, end, true);
}

} // namespace workspace
