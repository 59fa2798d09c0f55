// The streamed literal against the window's core: the same page bytes and
// options through Literal_Stream and through decodeText, Convert_All,
// shapeLiteral and the save's encoding must give the same bytes, or both
// refuse the page; a page the stream leaves to the whole-text path must be
// one of those it names. Writing twice gives the same bytes.
//
// Input: byte 0 the code page; byte 1 the options (bit 0 --name, 1
// --progmem, 2 --length, 3 --max-literal, 4 a small capacity, 5 no size
// known, 6 and 7 the read block: 1, 3, 7 bytes or 64 KiB); byte 2 the limit
// or the capacity; then, cut at 0xFF bytes, the line start, the line end,
// the end and the page.
#include "Fuzz_Input.h"

#include "Byte_Order_Mark.h"
#include "Code_Page.h"
#include "Failure.h"
#include "Line_Operations.h"
#include "Literal_Shape.h"
#include "Stream_Literal.h"
#include "Surrogates.h"
#include "Text_Decoding.h"
#include "Text_Encoding.h"
#include "Utf8_Rule.h"
#include "Work_Text.h"

#include <cstring>
#include <optional>

using workspace::Byte_Order_Mark;
using workspace::Code_Page;
using workspace::Failure;
using workspace::Text_Reading;
using workspace::Work_Text;

namespace {

constexpr int Pages[] = {Code_Page::Utf8_Number, 1251, 1252, 866, 437, 1253};
constexpr qsizetype Blocks[] = {1, 3, 7, 64 * 1024};

// Texts as the command line's arguments give them: ASCII as it is, other
// bytes as characters that encode oddly (a pair, a mark, what 1251 lacks).
QString argumentText(QByteArrayView bytes)
{
    static constexpr const char16_t *Odd[] = {u"\u00E9", u"\u041F", u"\u20AC", u"\U0001F600",
                                              u"\uFEFF", u"\uFFFD", u"\u0098", u"\u00A0"};
    QString s;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            s += QChar(char16_t(b));
        else
            s += QString::fromUtf16(Odd[b % std::size(Odd)]);
    }
    return s;
}

class Memory_Input final : public literal::Byte_Input
{
public:
    Memory_Input(QByteArrayView bytes, bool sized) : bytes_(bytes), sized_(sized) {}
    qint64 readAt(qint64 offset, char *into, qint64 max) override
    {
        const qint64 n = std::max<qint64>(0, std::min(max, bytes_.size() - offset));
        if (n > 0)
            std::memcpy(into, bytes_.data() + offset, size_t(n));
        return n;
    }
    [[nodiscard]] qint64 size() const override { return sized_ ? bytes_.size() : -1; }

private:
    QByteArrayView bytes_;
    bool sized_;
};

struct Reference
{
    std::optional<QByteArray> bytes; // none: refused
    Text_Reading reading;
};

Reference windowsLiteral(const QByteArray &page, const literal::Literal_Texts &texts,
                         const literal::Literal_Shape &shape, const Code_Page &codePage,
                         qsizetype capacity)
{
    Reference r;
    try {
        if (page.size() > workspace::mostBytesFor(capacity))
            workspace::throwTooLarge();
        Work_Text text(workspace::decodeText(page, codePage, capacity, &r.reading), capacity);
        if (r.reading.mark == Byte_Order_Mark::Utf16_Little
            || r.reading.mark == Byte_Order_Mark::Utf16_Big) {
            QString s = text.takeText();
            auto *const p = reinterpret_cast<char16_t *>(s.data());
            workspace::repairSurrogates(p, p + s.size());
            text.setText(std::move(s));
        }
        workspace::Convert_All(text, texts.lineStart, texts.lineEnd, texts.end, codePage);
        literal::shapeLiteral(text, texts, shape, codePage);
        QByteArray bytes;
        workspace::encodeBlocks(text.text(), codePage, [&](QByteArrayView b) {
            bytes.append(b);
            return true;
        });
        r.bytes = bytes;
    } catch (const Failure &) {
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const Code_Page codePage = Code_Page::fromNumber(Pages[data[0] % std::size(Pages)]);
    const uint8_t flags = data[1];
    const QList<QByteArrayView> parts = fuzz::fields(data + 3, size - 3, 4);
    literal::Literal_Texts texts{argumentText(parts[0]), argumentText(parts[1]),
                                 argumentText(parts[2])};
    literal::Literal_Shape shape;
    if (flags & 1)
        shape.name = QStringLiteral("page");
    shape.progmem = (flags & 2) != 0;
    shape.length = (flags & 4) != 0;
    if (flags & 8) {
        try {
            shape.maxLiteral = literal::smallestLiteralLimit(texts, codePage) + data[2] % 16;
        } catch (const literal::Texts_Error &) {
            return 0;
        }
    }
    const qsizetype capacity = (flags & 16) ? 8 + data[2] * 4 : workspace::Memo_Capacity;
    const QByteArray page = parts[3].toByteArray();

    const Reference reference = windowsLiteral(page, texts, shape, codePage, capacity);

    Memory_Input input(page, (flags & 32) == 0);
    literal::Literal_Stream stream(input, texts, shape, codePage, {Blocks[flags >> 6], capacity});
    std::optional<QByteArray> streamed;
    try {
        if (!stream.prepare()) {
            const Byte_Order_Mark mark = workspace::byteOrderMark(page);
            const bool notUtf8 = !workspace::isValidUtf8(
                QByteArrayView(page).sliced(std::min<qsizetype>(3, page.size())));
            fuzz::check(mark == Byte_Order_Mark::Utf16_Little || mark == Byte_Order_Mark::Utf16_Big
                            || (mark == Byte_Order_Mark::Utf8 && (notUtf8 || !codePage.isUtf8())),
                        "a page left to the whole-text path that streams");
            return 0;
        }
        QByteArray first;
        QByteArray second;
        stream.write([&](QByteArrayView b) {
            first.append(b);
            return true;
        });
        stream.write([&](QByteArrayView b) {
            second.append(b);
            return true;
        });
        fuzz::check(first == second, "two writes differ");
        streamed = first;
    } catch (const Failure &) {
    }
    if (std::getenv("FUZZ_STREAM_SHOW")) {
        std::fprintf(stderr, "stream %s\nwindow %s\n",
                     streamed ? streamed->toHex(' ').constData() : "refused",
                     reference.bytes ? reference.bytes->toHex(' ').constData() : "refused");
    }
    fuzz::check(streamed.has_value() == reference.bytes.has_value(), "one refuses, one does not");
    if (streamed)
        fuzz::check(*streamed == *reference.bytes, "the bytes differ");
    return 0;
}
