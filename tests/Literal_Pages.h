// Pages whose literal is easy to get wrong: each tricky piece alone, then all
// together, and a generated page of about a megabyte mixing them. Lines are
// separated by CR LF, as in the text area.
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <utility>

namespace literal_pages {

using namespace Qt::StringLiterals;

// The pieces: what real pages hold that a literal must escape, or must not.
inline QList<std::pair<const char *, QString>> pieces()
{
    const QChar nul(u'\0');
    return {
        {"regular expression", uR"(var n = /\d+\.\d*/;)"_s},
        {"JavaScript line feed", uR"(alert('line1\nline2');)"_s},
        {"escaped quotes", uR"(s = "say \"hi\"";)"_s},
        {"CSS escape", uR"(q::before { content:"\201C" })"_s},
        {"Windows path", uR"(p = "C:\\temp\\";)"_s},
        {"nullish operators", u"a = b ?? c; d ?\?= e;"_s},
        {"three questions", u"???"_s},
        {"trigraph bracket", u"x?\?(0?\?)"_s},
        {"only a backslash", u"\\"_s},
        {"ends in a question", u"why?"_s},
        {"question across a break", u"a?\r\n?b"_s},
        {"empty line", u"a\r\n\r\nb"_s},
        {"Cyrillic", u"<p title=\"мир\">Привет, мир</p>"_s},
        {"TAB kept", u"\t<td>\tx</td>"_s},
        {"control characters", u"\x01 \x1B[0m \x7F \x1F"_s},
        {"NUL before a digit", u"a"_s + nul + u"7"_s},
        {"escape before a digit", u"\x1B"
                                  "1"_s},
        {"quote and backslash runs", uR"(""\\\"\")"_s},
    };
}

// Every piece, one after another, as one page.
inline QString allTogether()
{
    QStringList lines;
    for (const auto &piece : pieces())
        lines << piece.second;
    return lines.join(u"\r\n"_s);
}

// About `bytes` bytes of markup mixing the pieces with plain text, some long
// lines and a final break; the same every time.
inline QString generated(qsizetype bytes = qsizetype(1) << 20)
{
    QRandomGenerator random(20261222);
    const auto all = pieces();
    const QString plain[] = {
        u"<div class=\"row\"><span id='a1'>Значение: 42</span></div>"_s,
        u"    <script>if (x?.y ?? z) { f(\"\\u00e9\"); }</script>"_s,
        u"body{margin:0;font:14px/1.4 sans-serif}"_s,
        u"<input pattern=\"[0-9]{3}\\?\" value='a\\\\b'>"_s,
    };
    QString page;
    page.reserve(bytes);
    while (page.size() < bytes) {
        const int kind = random.bounded(10);
        if (kind < 6)
            page += plain[random.bounded(4)];
        else if (kind < 9)
            page += all[random.bounded(qsizetype(all.size()))].second;
        else // a minified stretch: many pieces on one line
            for (int n = random.bounded(50, 400); n > 0; --n) {
                QString piece = all.at(random.bounded(qsizetype(all.size()))).second;
                page += plain[random.bounded(4)] + piece.remove(u'\r').remove(u'\n');
            }
        page += u"\r\n"_s;
    }
    return page;
}

} // namespace literal_pages
