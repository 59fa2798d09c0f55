#include "Literal_Shape.h"

#include "Literal_Escape.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::Code_Page;
using workspace::Work_Text;

namespace literal {

namespace {

using workspace::literal_escape::characterLength;
using workspace::literal_escape::pieceLength;

// The bytes a piece takes in the code page. A single-byte page writes one byte
// a character (a '?' for what it lacks); UTF-8 writes a lone surrogate as '?'.
qsizetype encodedBytes(QStringView piece, bool utf8)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < piece.size();) {
        const qsizetype length = characterLength(piece, i);
        const char16_t c = piece[i].unicode();
        if (!utf8 || c < 0x80 || (length == 1 && QChar::isSurrogate(c)))
            bytes += 1;
        else if (length == 2)
            bytes += 4;
        else
            bytes += c < 0x800 ? 2 : 3;
        i += length;
    }
    return bytes;
}

struct Literal_Scan
{
    qsizetype closer = -1; // the index of the closing quote, or -1
    qsizetype longest = 0; // the bytes of the longest piece that must stay whole
};

// Walks literal text from `from`: where the first quote that no backslash
// escapes stands, and the longest whole piece before it.
Literal_Scan scanLiteral(QStringView s, qsizetype from, bool utf8)
{
    Literal_Scan scan;
    for (qsizetype i = from; i < s.size();) {
        if (s[i] == u'"') {
            scan.closer = i;
            return scan;
        }
        const qsizetype length = pieceLength(s, i);
        scan.longest = std::max(scan.longest, encodedBytes(s.sliced(i, length), utf8));
        i += length;
    }
    return scan;
}

struct Insertion
{
    qsizetype at;
    QStringView text;
};

// Puts each text in at its place (in ascending order), moving the text's
// units back to front in its own grown buffer, so a big page is not held twice.
QString insertAll(QString s, const std::vector<Insertion> &insertions)
{
    qsizetype extra = 0;
    for (const Insertion &insertion : insertions)
        extra += insertion.text.size();
    const qsizetype oldSize = s.size();
    s.reserve(oldSize + extra);
    s.resize(oldSize + extra);
    char16_t *const base = reinterpret_cast<char16_t *>(s.data());
    qsizetype write = oldSize + extra;
    qsizetype read = oldSize;
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
        const qsizetype run = read - it->at;
        write -= run;
        std::memmove(base + write, base + it->at, std::size_t(run) * sizeof(char16_t));
        read = it->at;
        write -= it->text.size();
        std::copy(it->text.utf16(), it->text.utf16() + it->text.size(), base + write);
    }
    Q_ASSERT(write == read);
    return s;
}

// Where each literal longer than the limit is closed and a new one opened.
// The line-end text's part inside the literal is one piece: each page line's
// last literal ends with it whole.
void collectSplits(QStringView s, const Literal_Texts &texts, qsizetype limit, bool utf8,
                   QStringView split, std::vector<Insertion> &insertions)
{
    const qsizetype opener = texts.lineStart.indexOf(u'"');
    const qsizetype inner = scanLiteral(texts.lineEnd, 0, utf8).closer;
    const qsizetype innerBytes = encodedBytes(QStringView(texts.lineEnd).first(inner), utf8);
    const qsizetype afterCloser = texts.lineEnd.size() - inner;
    for (qsizetype start = 0; start < s.size();) {
        qsizetype stop = s.indexOf(u"\r\n", start);
        if (stop < 0)
            stop = s.size();
        const QStringView line = s.sliced(start, stop - start);
        // Every line is line start, page line, line end, and on the last line
        // the end-of-file text; the final break follows the last.
        const qsizetype tail = stop + 2 >= s.size() ? texts.end.size() : 0;
        const qsizetype closer = line.size() - tail - afterCloser;
        if (line.startsWith(texts.lineStart) && closer >= opener + 1 + inner
            && line[closer] == u'"') {
            qsizetype bytes = 2;
            const auto take = [&](qsizetype at, qsizetype piece) {
                if (bytes + piece > limit && bytes > 2) {
                    insertions.push_back({start + at, split});
                    bytes = 2;
                }
                bytes += piece;
            };
            const qsizetype innerStart = closer - inner;
            for (qsizetype i = opener + 1; i < innerStart;) {
                const qsizetype length = std::min(pieceLength(line, i), innerStart - i);
                take(i, encodedBytes(line.sliced(i, length), utf8));
                i += length;
            }
            if (inner > 0)
                take(innerStart, innerBytes);
        }
        start = stop + 2;
    }
}

} // namespace

qsizetype smallestLiteralLimit(const Literal_Texts &texts, const Code_Page &page)
{
    for (const QString *text : {&texts.lineStart, &texts.lineEnd, &texts.end}) {
        if (text->contains(u'\r') || text->contains(u'\n'))
            throw Texts_Error(u"the texts must not hold a line break"_s);
    }
    const bool utf8 = page.isUtf8();
    const qsizetype opener = texts.lineStart.indexOf(u'"');
    if (opener < 0)
        throw Texts_Error(u"the line-start text opens no literal with \""_s);
    const Literal_Scan start = scanLiteral(texts.lineStart, opener + 1, utf8);
    if (start.closer >= 0)
        throw Texts_Error(u"the line-start text closes its own literal"_s);
    const Literal_Scan end = scanLiteral(texts.lineEnd, 0, utf8);
    if (end.closer < 0)
        throw Texts_Error(u"the line-end text closes no literal with \""_s);
    const qsizetype lineEnd = encodedBytes(QStringView(texts.lineEnd).first(end.closer), utf8);
    // The page's own pieces: \ooo, or a character of four UTF-8 bytes.
    constexpr qsizetype Longest_Page_Piece = 4;
    return 2 + std::max({Longest_Page_Piece, start.longest, lineEnd});
}

QString declarationLine(const Literal_Shape &shape)
{
    return u"const char "_s + shape.name + u"[]"_s + (shape.progmem ? u" PROGMEM"_s : QString())
           + u" =\r\n"_s;
}

QString emptyLiteral(const Literal_Texts &texts)
{
    return u"\"\""_s + texts.end + u"\r\n"_s;
}

QString lengthLine(const Literal_Shape &shape)
{
    return u"const unsigned long "_s + shape.name + u"_len = sizeof("_s + shape.name
           + u") - 1;\r\n"_s;
}

QString splitText(const Literal_Texts &texts)
{
    const qsizetype opener = std::max<qsizetype>(texts.lineStart.indexOf(u'"'), 0);
    return u"\"\r\n"_s + QStringView(texts.lineStart).first(opener) + u"\""_s;
}

void shapeLiteral(Work_Text &text, const Literal_Texts &texts, const Literal_Shape &shape,
                  const Code_Page &page)
{
    const bool named = !shape.name.isEmpty();
    // An empty page still declares its array: an empty literal, closed.
    if (named && text.text().isEmpty())
        text.setText(emptyLiteral(texts));

    // The insertions only view these.
    const QString declaration = declarationLine(shape);
    const QString length = lengthLine(shape);
    std::vector<Insertion> insertions;
    if (named)
        insertions.push_back({0, declaration});
    const QString split = splitText(texts);
    if (shape.maxLiteral > 0)
        collectSplits(text.text(), texts, shape.maxLiteral, page.isUtf8(), split, insertions);
    if (named && shape.length)
        insertions.push_back({text.text().size(), length});
    if (insertions.empty())
        return;
    text.setText(insertAll(text.takeText(), insertions));
}

} // namespace literal
