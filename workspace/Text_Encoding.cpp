/*
 * Turns UTF-16 text into a file's bytes block by block, and tells whether a page can hold a text
 * without substitutes. A page with a table takes one lookup per character; a page without one is
 * encoded as UTF-8, lone surrogates being repaired first. Both ways cut the text by the same rule
 * and refill one buffer, so a sink must use or copy the bytes before it returns.
 */
#include "Text_Encoding.h"

#include "Coding_Sizes.h"
#include "Page_Table.h"
#include "Surrogates.h"

#include <QString>
#include <QStringEncoder>

#include <algorithm>
#include <memory>

namespace workspace {

namespace {

using text_coding::Encode_Block;

// Where the block from `start` ends: never between the halves of a pair.
qsizetype encodeBlockEnd(QStringView text, qsizetype start)
{
    const qsizetype stop = std::min(text.size(), start + Encode_Block);
    // With blocks of 4 units and a pair at indexes 3 and 4, stop would be 4; it becomes 3, and the
    // pair opens the next block whole. The size test comes first, as text[stop] does not exist at
    // the text's end.
    if (stop < text.size() && QChar::isHighSurrogate(text[stop - 1].unicode())
        && QChar::isLowSurrogate(text[stop].unicode()))
        return stop - 1;
    return stop;
}

bool encodeUtf8Blocks(QStringView text, const Block_Sink &sink)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // At most three bytes a unit.
    const auto buffer = std::make_unique_for_overwrite<char[]>(3 * Encode_Block + 8);
    QString repaired;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype stop = encodeBlockEnd(text, start);
        QStringView block = text.sliced(start, stop - start);
        // Rare: only text typed or pasted oddly holds a lone surrogate.
        if (hasSurrogate(block)) {
            // The caller's text is only viewed, so the repair is made in a copy.
            repaired = block.toString();
            auto *const p = reinterpret_cast<char16_t *>(repaired.data());
            if (repairSurrogates(p, p + repaired.size()))
                block = repaired;
        }
        const char *const end = encoder.appendToBuffer(buffer.get(), block);
        if (!sink(QByteArrayView(buffer.get(), end - buffer.get())))
            return false;
        start = stop;
    }
    return true;
}

bool encodeTableBlocks(const Single_Byte_Table &table, QStringView text, const Block_Sink &sink)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(Encode_Block);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype stop = encodeBlockEnd(text, start);
        char *out = buffer.get();
        const char16_t *in = text.utf16() + start;
        const char16_t *const end = text.utf16() + stop;
        // takeCharacter moves `in` past one unit or a pair, so there are never more bytes than
        // units and the buffer suffices.
        while (in != end)
            *out++ = table.fromUnicode[takeCharacter(in, end)];
        if (!sink(QByteArrayView(buffer.get(), out - buffer.get())))
            return false;
        start = stop;
    }
    return true;
}

} // namespace

bool encodeBlocks(QStringView text, const Code_Page &page, const Block_Sink &sink)
{
    if (const auto table = tableFor(page.number()))
        return encodeTableBlocks(*table, text, sink);
    return encodeUtf8Blocks(text, sink);
}

bool fitsPage(QStringView text, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table) {
        if (!hasSurrogate(text))
            return true;
        QString copy = text.toString();
        auto *const p = reinterpret_cast<char16_t *>(copy.data());
        // Whole pairs need no repair and fit; only a lone surrogate makes this false.
        return !repairSurrogates(p, p + copy.size());
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // '?' is the substitute: any other character that gives it is missing.
        if (isSurrogate(u) || (table->fromUnicode[u] == '?' && u != u'?'))
            return false;
    }
    return true;
}

} // namespace workspace
