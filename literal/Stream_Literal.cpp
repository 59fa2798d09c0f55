#include "Stream_Literal.h"

#include "Byte_Convert.h"
#include "Byte_Order_Mark.h"
#include "Failure.h"
#include "Literal_Escape.h"
#include "Surrogates.h"
#include "Text_Encoding.h"
#include "Utf8_Check.h"
#include "Vector_Loops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::Byte_Order_Mark;
using workspace::Byte_Reading;
using workspace::Byte_Sink;
using workspace::Code_Page;

namespace literal {

namespace {

QByteArray encoded(const QString &text, const Code_Page &page)
{
    QByteArray bytes;
    workspace::encodeBlocks(text, page, [&bytes](QByteArrayView block) {
        bytes.append(block);
        return true;
    });
    return bytes;
}

// The characters of a text without lone surrogates: a pair is one.
qsizetype characters(const QString &text)
{
    qsizetype n = text.size();
    for (const QChar c : text)
        n -= c.isLowSurrogate() ? 1 : 0;
    return n;
}

// Texts encoded as encodeBlocks encodes them, in one call where it can: each
// call of it takes a buffer of its own, which a small page would feel.
void encodeAll(const std::vector<std::pair<QString, QByteArray *>> &texts, const Code_Page &page)
{
    const bool whole = std::none_of(texts.begin(), texts.end(), [](const auto &t) {
        return workspace::hasLoneSurrogate(t.first);
    });
    if (whole && page.isUtf8()) {
        for (const auto &[text, into] : texts)
            *into = text.toUtf8();
        return;
    }
    if (!whole) {
        for (const auto &[text, into] : texts)
            *into = encoded(text, page);
        return;
    }
    // A single-byte page writes one byte a character.
    QString joined;
    for (const auto &t : texts)
        joined += t.first;
    const QByteArray bytes = encoded(joined, page);
    qsizetype at = 0;
    for (const auto &[text, into] : texts) {
        const qsizetype n = characters(text);
        *into = bytes.mid(at, n);
        at += n;
    }
}

// The texts around the page's lines in the target's bytes, encoded once.
struct Encoded_Texts
{
    QByteArray lineStart;
    QByteArray startHead; // the line start up to its quote, the quote included
    QByteArray startTail; // after it: the literal's first pieces
    QByteArray lineEnd;
    QByteArray endInner; // the line end's part inside the literal: one piece
    QByteArray endOuter; // from its closing quote on
    QByteArray end;
    QByteArray declaration;
    QByteArray emptyLiteral;
    QByteArray lengthLine;
    QByteArray split;
    // The units each text has beyond one a byte, in a single-byte page where
    // a pair is written as one '?'; none in UTF-8, whose bytes tell the units.
    qsizetype lineStartExtra = 0;
    qsizetype lineEndExtra = 0;
    qsizetype endExtra = 0;
    qsizetype splitExtra = 0;
};

// The index of the line end's closing quote, as the splitting finds it.
qsizetype lineEndCloser(const QString &lineEnd)
{
    for (qsizetype i = 0; i < lineEnd.size();) {
        if (lineEnd[i] == u'"')
            return i;
        i += workspace::literal_escape::pieceLength(lineEnd, i);
    }
    return -1;
}

Encoded_Texts encodeTexts(const Literal_Texts &texts, const Literal_Shape &shape,
                          const Code_Page &page)
{
    Encoded_Texts e;
    std::vector<std::pair<QString, QByteArray *>> all = {
        {texts.lineStart, &e.lineStart},
        {texts.lineEnd, &e.lineEnd},
        {texts.end, &e.end},
        {declarationLine(shape), &e.declaration},
        {emptyLiteral(texts), &e.emptyLiteral},
        {lengthLine(shape), &e.lengthLine},
    };
    const qsizetype opener = texts.lineStart.indexOf(u'"');
    if (shape.maxLiteral > 0) {
        const QStringView start(texts.lineStart);
        const QStringView lineEnd(texts.lineEnd);
        const qsizetype closer = lineEndCloser(texts.lineEnd);
        all.push_back({start.first(opener + 1).toString(), &e.startHead});
        all.push_back({start.sliced(opener + 1).toString(), &e.startTail});
        all.push_back({lineEnd.first(closer).toString(), &e.endInner});
        all.push_back({lineEnd.sliced(closer).toString(), &e.endOuter});
        all.push_back({splitText(texts), &e.split});
    }
    encodeAll(all, page);
    if (shape.maxLiteral > 0 && !page.isUtf8())
        e.splitExtra = 4 + opener - e.split.size();
    if (!page.isUtf8()) {
        e.lineStartExtra = texts.lineStart.size() - e.lineStart.size();
        e.lineEndExtra = texts.lineEnd.size() - e.lineEnd.size();
        e.endExtra = texts.end.size() - e.end.size();
    }
    return e;
}

// The bytes of a UTF-8 character by its first byte; 1 for any other byte.
int leadLength(unsigned char b)
{
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

bool isOctal(unsigned char b)
{
    return b >= '0' && b <= '7';
}

bool isHex(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// The pieces of a literal as C reads them (pieceLength's reading, over the
// target's bytes), each held until it is whole; a literal that would pass
// the limit is closed before the piece and a new one opened.
class Piece_Splitter
{
public:
    Piece_Splitter(qsizetype limit, bool utf8) : limit_(limit), utf8_(utf8) {}

    void open() { bytes_ = 2; }

    // The splits made since the last call.
    qsizetype takeSplits() { return std::exchange(splits_, 0); }

    template <typename Put>
    void feed(const char *p, qsizetype n, const QByteArray &split, Put &&put)
    {
        for (qsizetype i = 0; i < n;) {
            const qsizetype run = state_ == State::Start ? singles(p, i, n) : i;
            if (run == i) {
                const auto b = static_cast<unsigned char>(p[i]);
                const qsizetype length = utf8_ ? leadLength(b) : 1;
                // A whole character in the block is a piece as it stands.
                if (state_ == State::Start && b != '\\' && length > 1 && n - i >= length) {
                    cut(length, split, put);
                    put(p + i, length);
                    i += length;
                    continue;
                }
                take(b, split, put);
                ++i;
                continue;
            }
            // Pieces of one byte each, as many at a time as the literal takes.
            while (i < run) {
                cut(1, split, put);
                const qsizetype more = std::clamp<qsizetype>(limit_ - bytes_, 0, run - i - 1);
                put(p + i, 1 + more);
                bytes_ += more;
                i += 1 + more;
            }
        }
    }

    // The literal's end clips the piece being read.
    template <typename Put>
    void close(const QByteArray &split, Put &&put)
    {
        if (!piece_.empty())
            complete(split, put);
    }

    // A piece given whole.
    template <typename Put>
    void whole(const QByteArray &piece, const QByteArray &split, Put &&put)
    {
        cut(piece.size(), split, put);
        put(piece.constData(), piece.size());
    }

private:
    enum class State { Start, Character, Backslash, Octal, Hex, Universal };

    // Where the run of bytes from i that are whole pieces alone ends.
    [[nodiscard]] qsizetype singles(const char *p, qsizetype i, qsizetype n) const
    {
        while (i < n && p[i] != '\\' && (!utf8_ || static_cast<unsigned char>(p[i]) < 0x80))
            ++i;
        return i;
    }

    template <typename Put>
    void cut(qsizetype piece, const QByteArray &split, Put &&put)
    {
        if (bytes_ + piece > limit_ && bytes_ > 2) {
            put(split.constData(), split.size());
            bytes_ = 2;
            ++splits_;
        }
        bytes_ += piece;
    }

    template <typename Put>
    void complete(const QByteArray &split, Put &&put)
    {
        cut(qsizetype(piece_.size()), split, put);
        put(piece_.data(), qsizetype(piece_.size()));
        piece_.clear();
        state_ = State::Start;
    }

    template <typename Put>
    void character(unsigned char b, const QByteArray &split, Put &&put)
    {
        piece_.push_back(char(b));
        left_ = utf8_ ? leadLength(b) - 1 : 0;
        if (left_ == 0)
            complete(split, put);
        else
            state_ = State::Character;
    }

    template <typename Put>
    void take(unsigned char b, const QByteArray &split, Put &&put)
    {
        switch (state_) {
        case State::Start:
            if (b == '\\') {
                piece_.push_back(char(b));
                state_ = State::Backslash;
            } else {
                character(b, split, put);
            }
            return;
        case State::Character:
            piece_.push_back(char(b));
            if (--left_ == 0)
                complete(split, put);
            return;
        case State::Backslash:
            if (isOctal(b)) {
                piece_.push_back(char(b));
                left_ = 2;
                state_ = State::Octal;
            } else if (b == 'x') {
                piece_.push_back(char(b));
                state_ = State::Hex;
            } else if (b == 'u' || b == 'U') {
                piece_.push_back(char(b));
                left_ = b == 'u' ? 4 : 8;
                state_ = State::Universal;
            } else {
                character(b, split, put);
            }
            return;
        case State::Octal:
        case State::Hex:
        case State::Universal:
            break;
        }
        const bool digit = state_ == State::Octal ? isOctal(b) : isHex(b);
        if (digit) {
            piece_.push_back(char(b));
            if (state_ != State::Hex && --left_ == 0)
                complete(split, put);
            return;
        }
        complete(split, put);
        take(b, split, put);
    }

    qsizetype limit_;
    bool utf8_;
    qsizetype bytes_ = 2;
    qsizetype splits_ = 0;
    std::string piece_;
    State state_ = State::Start;
    int left_ = 0;
};

// Convert_All's texts around each line and shapeLiteral's additions, put in
// front of the lines' bytes into blocks for the sink.
class Shaped_Output final : public workspace::Literal_Lines
{
public:
    Shaped_Output(const Encoded_Texts &texts, const Literal_Shape &shape, bool utf8,
                  qsizetype block, const Byte_Sink &sink)
        : texts_(texts), named_(!shape.name.isEmpty()), length_(shape.length),
          splitting_(shape.maxLiteral > 0), pieces_(shape.maxLiteral, utf8), sink_(sink)
    {
        buffer_.reserve(size_t(block));
        block_ = block;
    }

    // The units the texts written so far have beyond their bytes' count.
    [[nodiscard]] qint64 extraUnits() const { return extra_; }

    void openLine() override
    {
        extra_ += texts_.lineStartExtra;
        if (!opened_ && named_)
            put(texts_.declaration);
        if (breakDue_)
            put("\r\n", 2);
        breakDue_ = false;
        opened_ = true;
        if (!splitting_) {
            put(texts_.lineStart);
            return;
        }
        put(texts_.startHead);
        pieces_.open();
        putText(texts_.startTail.constData(), texts_.startTail.size());
    }

    void putText(const char *p, qsizetype n) override
    {
        if (!splitting_) {
            put(p, n);
            return;
        }
        pieces_.feed(p, n, texts_.split, [this](const char *q, qsizetype m) { put(q, m); });
        extra_ += (pieces_.takeSplits()) * texts_.splitExtra;
    }

    void closeLine() override
    {
        extra_ += texts_.lineEndExtra;
        breakDue_ = true;
        if (!splitting_) {
            put(texts_.lineEnd);
            return;
        }
        const auto out = [this](const char *q, qsizetype m) { put(q, m); };
        pieces_.close(texts_.split, out);
        if (!texts_.endInner.isEmpty())
            pieces_.whole(texts_.endInner, texts_.split, out);
        put(texts_.endOuter);
        extra_ += pieces_.takeSplits() * texts_.splitExtra;
    }

    // The end of the page: false when the sink stopped taking blocks.
    bool finish()
    {
        if (opened_) {
            put(texts_.end);
            put("\r\n", 2);
            extra_ += texts_.endExtra;
        } else if (named_) {
            put(texts_.declaration);
            put(texts_.emptyLiteral);
            extra_ += texts_.endExtra;
        }
        if (named_ && length_)
            put(texts_.lengthLine);
        flush();
        return !stopped_;
    }

    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    void put(const QByteArray &bytes) { put(bytes.constData(), bytes.size()); }

    void put(const char *p, qsizetype n)
    {
        if (qsizetype(buffer_.size()) + n > block_)
            flush();
        if (n >= block_) {
            send(p, n);
            return;
        }
        buffer_.insert(buffer_.end(), p, p + n);
    }

    void flush()
    {
        if (!buffer_.empty())
            send(buffer_.data(), qsizetype(buffer_.size()));
        buffer_.clear();
    }

    void send(const char *p, qsizetype n)
    {
        if (!stopped_ && !sink_(QByteArrayView(p, n)))
            stopped_ = true;
    }

    const Encoded_Texts &texts_;
    bool named_;
    bool length_;
    bool splitting_;
    Piece_Splitter pieces_;
    const Byte_Sink &sink_;
    std::vector<char> buffer_;
    qsizetype block_ = 0;
    bool opened_ = false;
    bool breakDue_ = false;
    bool stopped_ = false;
    qint64 extra_ = 0;
};

} // namespace

struct Literal_Stream::Plan
{
    qsizetype markLength = 0;
    qint64 size = 0;    // the page's bytes, its mark included
    qint64 breaks = -1; // its CR and LF bytes, where counted
    Byte_Reading reading = Byte_Reading::Same_Bytes;
    Code_Page sourcePage;
    Encoded_Texts texts;
};

Literal_Stream::Literal_Stream(Byte_Input &input, const Literal_Texts &texts,
                               const Literal_Shape &shape, const Code_Page &page,
                               Stream_Sizes sizes)
    : input_(input), texts_(texts), shape_(shape), page_(page), sizes_(sizes)
{
}

Literal_Stream::~Literal_Stream() = default;

namespace {

// Reads up to max bytes at offset; a failure is thrown.
// The CR and LF bytes among n.
qint64 countBreaks(const char *p, qint64 n)
{
    qint64 breaks = 0;
    qint64 i = 0;
#ifdef VERLINTA_SSE2
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        breaks += __builtin_popcount(unsigned(_mm_movemask_epi8(hits)));
    }
#endif
    for (; i < n; ++i)
        breaks += qint64(p[i] == '\r' || p[i] == '\n');
    return breaks;
}

qint64 readOrThrow(Byte_Input &input, qint64 offset, char *into, qint64 max)
{
    const qint64 got = input.readAt(offset, into, max);
    if (got < 0)
        throw Read_Failure{errno};
    return got;
}

} // namespace

bool Literal_Stream::prepare()
{
    plan_ = std::make_unique<Plan>();
    const qint64 limit = workspace::mostBytesFor(sizes_.capacity);
    // More bytes than any text within the capacity has are refused before reading.
    if (input_.size() > limit)
        workspace::throwTooLarge();
    std::array<char, 3> head{};
    const qint64 got = readOrThrow(input_, 0, head.data(), head.size());
    const Byte_Order_Mark mark = workspace::byteOrderMark(QByteArrayView(head.data(), got));
    if (mark == Byte_Order_Mark::Utf16_Little || mark == Byte_Order_Mark::Utf16_Big)
        return false;
    plan_->markLength = workspace::markLength(mark);
    if (!decideReading(input_.size()))
        return false;
    if (plan_->size > limit)
        workspace::throwTooLarge();
    plan_->texts = encodeTexts(texts_, shape_, page_);
    checkCapacity(plan_->size);
    return plan_ != nullptr;
}

// A read block no larger than the page (and one byte, to see the end): a
// small page costs no big buffer's pages.
qsizetype Literal_Stream::blockFor(qint64 size) const
{
    return size < 0 ? sizes_.block : qsizetype(std::min<qint64>(sizes_.block, size + 1));
}

// UTF-8 is read only when all of the page is UTF-8; the pass that tells
// counts the bytes too.
bool Literal_Stream::decideReading(qint64 size)
{
    Plan &plan = *plan_;
    const bool marked = plan.markLength > 0;
    const bool check = marked || page_.isUtf8();
    plan.sourcePage = page_;
    plan.reading =
        marked && !page_.isUtf8() ? Byte_Reading::Utf8_To_Page : Byte_Reading::Same_Bytes;
    if (!check && size >= 0 && literalBound(size, size) <= sizes_.capacity) {
        plan.size = size;
        return true;
    }
    workspace::Utf8_Check utf8;
    const qsizetype room = blockFor(size);
    const auto block = std::make_unique_for_overwrite<char[]>(size_t(room));
    qint64 at = plan.markLength;
    qint64 breaks = 0;
    for (;;) {
        const qint64 got = readOrThrow(input_, at, block.get(), room);
        if (got == 0)
            break;
        if (check)
            utf8.feed(block.get(), got);
        breaks += countBreaks(block.get(), got);
        at += got;
        if (at > workspace::mostBytesFor(sizes_.capacity))
            workspace::throwTooLarge();
    }
    plan.size = at;
    plan.breaks = breaks;
    if (!check || utf8.finish())
        return true;
    if (marked)
        return false; // U+FFFD for each such byte, and a warning: the whole-text path
    plan.reading = Byte_Reading::Page_To_Utf8;
    plan.sourcePage = Code_Page::fromNumber(Code_Page::Fallback_Number);
    return true;
}

// The most units the shaped literal of a page of `size` bytes, `breaks` of
// them CR or LF, can have: four a byte for an escape, a break's two and the
// texts around a line, and with --max-literal a split before any piece.
long double Literal_Stream::literalBound(qint64 size, qint64 breaks) const
{
    const long double page = size - (plan_ ? plan_->markLength : 0);
    const long double around = texts_.lineStart.size() + texts_.lineEnd.size();
    // A break byte costs what any byte can, or more: breaks may be all of them.
    long double literal = 4 * (page - breaks) + std::max<long double>(4, 2 + around) * breaks
                          + around + 2 + texts_.end.size();
    if (shape_.maxLiteral > 0)
        literal +=
            (page + (breaks + 1) * (texts_.lineStart.size() + 1)) * (4 + texts_.lineStart.size());
    // An empty page's literal stands where the page's would.
    return literal + declarationLine(shape_).size() + emptyLiteral(texts_).size()
           + lengthLine(shape_).size();
}

// Every stage of the window grows the text here (no character is replaced),
// so the literal is refused exactly when its final text has more units than
// the capacity. A bound from the size settles most pages; the others are
// counted by a pass that writes nothing.
void Literal_Stream::checkCapacity(qint64 size)
{
    const Plan &plan = *plan_;
    if (literalBound(size, plan.breaks >= 0 ? plan.breaks : size) <= sizes_.capacity)
        return;
    // A pair after a mark becomes one '?' in a single-byte page: the loaded
    // text may not fit where the literal does.
    if (plan.reading == Byte_Reading::Utf8_To_Page) {
        plan_.reset();
        return;
    }
    const bool utf8 = page_.isUtf8();
    qint64 units = 0;
    qint64 extra = 0;
    const bool counted = write(
        [&](QByteArrayView bytes) {
            if (!utf8) {
                units += bytes.size();
            } else {
                for (const char c : bytes) {
                    const auto b = static_cast<unsigned char>(c);
                    units += qint64((b & 0xC0) != 0x80) + qint64(b >= 0xF0);
                }
            }
            // The texts' extra units only add to the bytes' count.
            return units <= sizes_.capacity;
        },
        &extra);
    if (!counted || units + extra > sizes_.capacity)
        workspace::throwTooLarge();
}

bool Literal_Stream::write(const Byte_Sink &sink, qint64 *extraUnits)
{
    Q_ASSERT(plan_);
    const Plan &plan = *plan_;
    Shaped_Output output(plan.texts, shape_, page_.isUtf8(), sizes_.block, sink);
    workspace::Byte_Convert convert(plan.reading, plan.sourcePage, page_, output);
    const qsizetype room = blockFor(plan.size);
    const auto block = std::make_unique_for_overwrite<char[]>(size_t(room));
    for (qint64 at = plan.markLength; at < plan.size && !output.stopped();) {
        const qint64 got =
            readOrThrow(input_, at, block.get(), std::min<qint64>(room, plan.size - at));
        // The page shrank since it was read.
        if (got == 0)
            throw Read_Failure{EIO};
        convert.feed(block.get(), got);
        at += got;
    }
    if (output.stopped())
        return false;
    convert.finish();
    const bool done = output.finish();
    if (extraUnits)
        *extraUnits = output.extraUnits();
    return done;
}

} // namespace literal
