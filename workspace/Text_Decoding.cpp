#include "Text_Decoding.h"

#include "Break_Writer.h"
#include "Failure.h"
#include "Line_Breaks.h"
#include "Page_Table.h"
#include "Utf8_Blocks.h"

#include <QStringDecoder>

#include <algorithm>

namespace workspace {

namespace {

// How bytes without a byte-order mark are read.
enum class Byte_Decoding {
    Page,           // in the page; for UTF-8, not valid UTF-8 is read in 1251
    Utf8_As_Marked, // UTF-8 after its mark: what is not valid becomes U+FFFD
};

QString decodeUnicode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // A second mark after the first is text, not a mark.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless
                                         | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Where a line ends, as loading counts lines: at a CR LF, a lone CR or a lone
// LF. `previous` is the unit before `u`.
bool endsLine(char16_t u, char16_t previous)
{
    return u == u'\r' || (u == u'\n' && previous != u'\r');
}

// The bytes Qt's decoder turned into U+FFFD, found by walking the text it
// made beside the bytes: it gives each byte that is no part of a valid
// character a U+FFFD of its own, and a valid EF BF BD is the only other way
// to one.
Replaced_Bytes countReplacedUtf8(QByteArrayView bytes, QStringView text)
{
    Replaced_Bytes replaced{0, 0, u"UTF-8"};
    qsizetype at = 0;
    qsizetype line = 1;
    char16_t previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == QChar::ReplacementCharacter && !bytes.sliced(at).startsWith("\xEF\xBF\xBD")) {
            if (replaced.count++ == 0)
                replaced.firstLine = line;
            at += 1;
        } else if (QChar::isHighSurrogate(u)) {
            at += 4;
            ++i;
        } else {
            at += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
        line += endsLine(u, previous) ? 1 : 0;
        previous = u;
        at = std::min(at, bytes.size());
    }
    return replaced;
}

// The odd last byte of UTF-16, given as one U+FFFD on the text's last line.
Replaced_Bytes oddUtf16Byte(QStringView text)
{
    qsizetype line = 1;
    char16_t previous = 0;
    for (const QChar c : text) {
        line += endsLine(c.unicode(), previous) ? 1 : 0;
        previous = c.unicode();
    }
    return {1, line, u"UTF-16"};
}

// The bytes decoded as the page (or UTF-8, as `how` says), with every CR LF,
// lone CR and lone LF made CR LF, built in one buffer of its final size; the
// page the bytes were read in, the way, and what was replaced go to `reading`.
// Throws Failure("Text exceeds memo capacity") for a text longer than
// `capacity`, before making a buffer larger than that.
QString decodeNormalised(QByteArrayView bytes, const Code_Page &page, Byte_Decoding how,
                         qsizetype capacity, Text_Reading &reading)
{
    reading.page = how == Byte_Decoding::Page ? page.number() : Code_Page::Utf8_Number;
    const qsizetype lone = loneBreaks(bytes);
    auto table = how == Byte_Decoding::Page ? tableFor(page.number()) : nullptr;
    if (fewestUnits(bytes.size(), lone, table != nullptr) > capacity)
        throwTooLarge();
    // Exactly this many units in a single-byte page; at most this many in
    // UTF-8, where more than the capacity shows as the buffer overflowing.
    QString text = QString(std::min(bytes.size() + lone, capacity), Qt::Uninitialized);
    auto *const out = reinterpret_cast<char16_t *>(text.data());
    auto *const limit = out + text.size();
    if (!table) {
        Break_Writer writer(out, limit);
        reading.path = Decode_Path::Fast_Path;
        const bool valid = decodeUtf8Blocks(bytes, writer, reading.path);
        // Whichever way it is read, the text does not fit: the fallback page
        // gives one unit a byte, more than the UTF-8 that overflowed.
        if (writer.overflowed())
            throwTooLarge();
        if (valid) {
            // What text in other scripts leaves over was never touched, so it
            // costs no memory; the passes that grow the text may use it.
            text.truncate(writer.end() - out);
            return text;
        }
        text = QString();
        if (how == Byte_Decoding::Utf8_As_Marked) {
            reading.path = Decode_Path::Qt_Decoder;
            QString marked = decodeUnicode(QStringConverter::Utf8, bytes);
            reading.replaced = countReplacedUtf8(bytes, marked);
            return normaliseBreaks(std::move(marked), capacity);
        }
        if (bytes.size() + lone > capacity)
            throwTooLarge();
        reading.page = Code_Page::Fallback_Number;
        reading.path = Decode_Path::Fallback_1251;
        table = tableFor(Code_Page::Fallback_Number);
        if (!table)
            return normaliseBreaks(QString::fromLatin1(bytes), capacity);
        text = QString(bytes.size() + lone, Qt::Uninitialized);
    } else {
        reading.path = Decode_Path::Page_Table;
    }
    auto *const start = reinterpret_cast<char16_t *>(text.data());
    Break_Writer writer(start, start + text.size());
    decodeTableBlocks(*table, bytes, writer);
    return text;
}

} // namespace

QString decodeText(QByteArray bytes, const Code_Page &page, qsizetype capacity,
                   Text_Reading *reading)
{
    Text_Reading read;
    Text_Reading &how = reading ? *reading : read;
    how = Text_Reading();
    const QByteArrayView view(bytes);
    how.mark = byteOrderMark(view);
    const QByteArrayView body = view.sliced(markLength(how.mark));
    // Byte encodings are decoded with their breaks mended in the same step,
    // straight into the buffer of the final text.
    if (how.mark == Byte_Order_Mark::None)
        return decodeNormalised(body, page, Byte_Decoding::Page, capacity, how);
    if (how.mark == Byte_Order_Mark::Utf8)
        return decodeNormalised(body, page, Byte_Decoding::Utf8_As_Marked, capacity, how);
    how.path = Decode_Path::Qt_Decoder;
    // Two bytes a unit, and each of them at least one.
    if (body.size() / 2 > capacity)
        throwTooLarge();
    // The odd last byte is replaced here: Qt's decoder drops it where it is
    // the only one.
    const qsizetype whole = body.size() - body.size() % 2;
    QString text =
        decodeUnicode(how.mark == Byte_Order_Mark::Utf16_Little ? QStringConverter::Utf16LE
                                                                : QStringConverter::Utf16BE,
                      body.first(whole));
    if (whole != body.size()) {
        text += QChar::ReplacementCharacter;
        how.replaced = oddUtf16Byte(text);
    }
    bytes = QByteArray();
    return normaliseBreaks(std::move(text), capacity);
}

} // namespace workspace
