// Loading: a file's bytes read by Load_Text (in blocks when big) and decoded
// whole by decodeText must agree, on the text, on whether it fits and on how
// they were read; a file without a mark is read in blocks; the text holds
// CR LF breaks only and stays within the capacity; and a save and a load
// give it back wherever no character is lost by design.
//
// Input: byte 0 picks the code page; byte 1 the layout (bits 0 to 2 all set:
// the file's bytes go just past the edge of the first read block, which makes
// a run slow, so only one in eight does it; bit 3: the capacity comes from
// bytes 2 and 3, around a mebibyte when past the edge); then the file's bytes.
#include "Fuzz_Input.h"

#include "Code_Page.h"
#include "Failure.h"
#include "Work_Text.h"

#include <algorithm>

using workspace::Code_Page;
using workspace::decodeText;
using workspace::Failure;
using workspace::File_Read;
using workspace::hasSurrogate;
using workspace::Memo_Capacity;
using workspace::Replaced_Bytes;
using workspace::Text_Reading;
using workspace::Work_Text;

namespace {

constexpr int Pages[] = {Code_Page::Utf8_Number, 1251, 1252, 866, 437, 20866};

bool hasLoneBreak(const QString &t)
{
    const auto *p = reinterpret_cast<const char16_t *>(t.utf16());
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        else if (p[i] == u'\r' || p[i] == u'\n')
            return true;
    }
    return false;
}

bool hasSurrogate(const QString &t)
{
    const auto *p = reinterpret_cast<const char16_t *>(t.utf16());
    return std::any_of(p, p + t.size(), [](char16_t u) { return QChar::isSurrogate(u); });
}

bool isMarked(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")
           || bytes.startsWith("\xFE\xFF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int number = Pages[data[0] % std::size(Pages)];
    const Code_Page page = Code_Page::fromNumber(number);
    const bool pastTheEdge = (data[1] & 7) == 7;
    constexpr qsizetype Block = qsizetype(1) << 20;
    qsizetype capacity = Memo_Capacity;
    size_t at = 2;
    if ((data[1] & 8) != 0) {
        if (size < 4)
            return 0;
        const qsizetype chosen = data[2] | (data[3] << 8);
        capacity = pastTheEdge ? Block - 32768 + chosen : chosen;
        at = 4;
    }
    QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(size - at));
    if (pastTheEdge)
        bytes.prepend(QByteArray(Block - (data[1] >> 4), 'a'));

    const QString in = fuzz::scratch() + QStringLiteral("/in.txt");
    fuzz::writeFile(in, bytes);
    Work_Text loaded(QString(), capacity);
    bool loadRefused = false;
    Text_Reading load;
    try {
        load = loaded.Load_Text(in, page);
    } catch (const Failure &) {
        loadRefused = true;
    }
    QString whole;
    Text_Reading reading;
    bool wholeRefused = false;
    try {
        whole = decodeText(bytes, page, capacity, &reading);
    } catch (const Failure &) {
        wholeRefused = true;
    }
    fuzz::check(loadRefused == wholeRefused, "Load_Text and decodeText disagree on fitting");
    if (loadRefused)
        return 0;
    const QString &text = loaded.text();
    fuzz::check(text == whole, "Load_Text and decodeText give different texts");
    const Replaced_Bytes &replaced = load.replaced;
    fuzz::check(replaced.count == reading.replaced.count
                    && replaced.firstLine == reading.replaced.firstLine,
                "Load_Text and decodeText tell different losses");
    fuzz::check(load.page == reading.page && load.path == reading.path,
                "Load_Text and decodeText read the bytes differently");
    // A file without a mark that stays as it is is read in blocks, never
    // again in one piece: the same text from the whole would hide a fault.
    if (!isMarked(bytes) && !bytes.isEmpty())
        fuzz::check(
            load.read
                == (bytes.size() > capacity / 2 ? File_Read::Counted_Blocks : File_Read::Blocks),
            "a file without a mark was not read in blocks");
    // Bytes are lost only after a mark; after a UTF-8 one, each gives a U+FFFD
    // besides those the file spells.
    if (!isMarked(bytes))
        fuzz::check(replaced.count == 0, "a file without a mark lost bytes");
    if (bytes.startsWith("\xEF\xBB\xBF"))
        fuzz::check(text.count(QChar::ReplacementCharacter)
                        == replaced.count + bytes.sliced(3).count("\xEF\xBF\xBD"),
                    "the bytes replaced are miscounted");
    fuzz::check(text.size() <= capacity, "a text past the capacity was loaded");
    fuzz::check(!hasLoneBreak(text), "a break other than CR LF was loaded");

    // Saving writes what the page can hold: in UTF-8 all but lone surrogates
    // (and a leading U+FEFF, which reads back as a mark); in a single-byte page
    // all that came from it, not from a marked file.
    const bool comesBack = number == Code_Page::Utf8_Number
                               ? !hasSurrogate(text) && !text.startsWith(QChar(0xFEFF))
                               : !isMarked(bytes);
    if (!comesBack)
        return 0;
    const QString out = fuzz::scratch() + QStringLiteral("/out.txt");
    loaded.Save_Text(out, page);
    Work_Text again(QString(), capacity);
    again.Load_Text(out, page);
    fuzz::check(again.text() == text, "a save and a load do not give the text back");
    return 0;
}
