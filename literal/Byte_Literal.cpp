#include "Byte_Literal.h"

#include <limits>

namespace literal {

namespace {

// What a byte becomes, before its neighbours are known.
enum class Byte_Kind : unsigned char {
    Kept,     // itself
    Escaped,  // a backslash and a letter, or a backslash and itself
    Question, // itself, or \? after a `?`
    Octal,    // a backslash and one to three octal digits
};

struct Byte_Rule
{
    Byte_Kind kind = Byte_Kind::Octal;
    char letter = 0; // what follows the backslash of an Escaped byte
};

// The rule, byte by byte. (GCC 12 at -O1 and above built a constexpr table
// of these wrongly, taking control bytes for kept ones.)
constexpr Byte_Rule ruleOf(unsigned char b)
{
    constexpr char Letters[] = "abtnvfr"; // 7 .. 13
    if (b == '\\' || b == '"')
        return {Byte_Kind::Escaped, char(b)};
    if (b == '?')
        return {Byte_Kind::Question, 0};
    if (b >= 0x20 && b < 0x7F)
        return {Byte_Kind::Kept, 0};
    if (b >= 7 && b <= 13)
        return {Byte_Kind::Escaped, Letters[b - 7]};
    return {Byte_Kind::Octal, 0};
}

constexpr bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// How b is written: afterQuestion says a `?` stands before it in the same
// literal, threeDigits that an octal escape must have three digits (an octal
// digit follows). Returns the characters written into `into`, one to four.
int spellByte(unsigned char b, bool afterQuestion, bool threeDigits, char *into)
{
    const Byte_Rule rule = ruleOf(b);
    switch (rule.kind) {
    case Byte_Kind::Kept:
        into[0] = char(b);
        return 1;
    case Byte_Kind::Escaped:
        into[0] = '\\';
        into[1] = rule.letter;
        return 2;
    case Byte_Kind::Question:
        if (!afterQuestion) {
            into[0] = '?';
            return 1;
        }
        into[0] = '\\';
        into[1] = '?';
        return 2;
    case Byte_Kind::Octal:
        break;
    }
    int n = 0;
    into[n++] = '\\';
    if (threeDigits || b >= 64)
        into[n++] = char('0' + (b >> 6));
    if (threeDigits || b >= 8)
        into[n++] = char('0' + ((b >> 3) & 7));
    into[n++] = char('0' + (b & 7));
    return n;
}

// Writes bytes into pieces of at most `room` characters inside their quotes.
class Piece_Writer
{
public:
    Piece_Writer(QByteArray &out, qsizetype room) : out_(out), room_(room) { open(); }

    void write(QByteArrayView bytes)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const bool digitNext = i + 1 < bytes.size() && isOctalDigit(bytes[i + 1]);
            char spelled[4];
            // A byte of three digits anyway may be followed by a digit.
            if (ruleOf(b).kind == Byte_Kind::Octal && digitNext && b < 64) {
                // The digit may follow in this piece only behind three
                // digits. Where those and the digit do not fit but the short
                // escape does, the piece ends after it, and the digit, in
                // the next piece, cannot extend it.
                const int padded = spellByte(b, false, true, spelled);
                if (used() + padded + 1 > room_) {
                    const int n = spellByte(b, false, false, spelled);
                    if (used() + n <= room_) {
                        put(spelled, n);
                        next();
                        continue;
                    }
                    next();
                    spellByte(b, false, true, spelled);
                }
                put(spelled, padded);
                continue;
            }
            int n = spellByte(b, afterQuestion_, false, spelled);
            if (used() + n > room_) {
                next();
                n = spellByte(b, false, false, spelled); // a `?` opening a piece is itself
            }
            put(spelled, n);
        }
    }

    void close() { out_ += '"'; }

private:
    qsizetype used() const { return out_.size() - pieceStart_; }

    void put(const char *spelled, int n)
    {
        out_.append(spelled, n);
        afterQuestion_ = spelled[n - 1] == '?';
    }

    void open()
    {
        out_ += '"';
        pieceStart_ = out_.size();
        afterQuestion_ = false;
    }

    void next()
    {
        out_ += "\"\n";
        open();
    }

    QByteArray &out_;
    const qsizetype room_;
    qsizetype pieceStart_ = 0;
    bool afterQuestion_ = false;
};

} // namespace

void appendByteLiteral(QByteArray &out, QByteArrayView bytes, QByteArrayView after)
{
    // Compressed data takes about 2.75 characters a byte.
    out.reserve(out.size() + bytes.size() * 3 + bytes.size() / 32 + after.size() + 4);
    Piece_Writer writer(out, Piece_Width - 2);
    writer.write(bytes);
    writer.close();
    out += after;
    out += '\n';
}

QByteArray stringLiteral(QByteArrayView bytes)
{
    // One piece however long: a cut would break a table's row in two lines.
    QByteArray out;
    Piece_Writer writer(out, std::numeric_limits<qsizetype>::max());
    writer.write(bytes);
    writer.close();
    return out;
}

} // namespace literal
