/*
 * Converts file names between raw bytes and QStrings, and builds a display text and a file:
 * address from them. Decoding takes one UTF-8 character at a time and gives a byte that fits none
 * a code unit of its own; encoding turns that unit back into the byte. The loops that read a
 * QString ask pairAt before judging a single unit, since half of a real pair can look like such a
 * byte.
 */
#include "File_Name.h"

#include "Utf8_Rule.h"

using namespace Qt::StringLiterals;

namespace workspace {

namespace {

constexpr char16_t Escape_Base = 0xDC00;
constexpr char16_t First_Escape = 0xDC80; // byte 0x80; ASCII is always valid
constexpr char16_t Last_Escape = 0xDCFF;

// Checks nothing itself: length must be the non-zero result of utf8::characterLength for p.
char32_t codePoint(const uchar *p, int length)
{
    if (length == 1)
        return p[0];
    // The mask drops the length marker of the first byte: for E2 82 AC it is 0x0F, leaving 2, and
    // the loop then gives 0x82 and 0x20AC.
    char32_t c = p[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// A lone surrogate would be encoded as three bytes like any other unit, so nameToBytes sorts those
// out first.
void appendUtf8(QByteArray &bytes, char32_t c)
{
    if (c < 0x80) {
        bytes += char(c);
    } else if (c < 0x800) {
        bytes += char(0xC0 | (c >> 6));
        bytes += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += char(0xE0 | (c >> 12));
        bytes += char(0x80 | ((c >> 6) & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    } else {
        bytes += char(0xF0 | (c >> 18));
        bytes += char(0x80 | ((c >> 12) & 0x3F));
        bytes += char(0x80 | ((c >> 6) & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    }
}

// Whether units i and i + 1 are the two halves of a surrogate pair.
bool pairAt(QStringView s, qsizetype i)
{
    return i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate();
}

} // namespace

QString nameFromBytes(QByteArrayView bytes)
{
    QString name;
    // Enough for any input: four bytes give at most two units, and a stray byte gives one.
    name.reserve(bytes.size());
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const int length = utf8::characterLength(p, end);
        const auto *const b = reinterpret_cast<const uchar *>(p);
        if (length == 0) {
            name += QChar(char16_t(Escape_Base + *b));
            // Only one byte is passed over, so the next may still begin a valid character: C3 41
            // gives U+DCC3, then "A".
            ++p;
            continue;
        }
        const char32_t c = codePoint(b, length);
        if (QChar::requiresSurrogates(c)) {
            name += QChar(QChar::highSurrogate(c));
            name += QChar(QChar::lowSurrogate(c));
        } else {
            name += QChar(char16_t(c));
        }
        p += length;
    }
    return name;
}

QStringList argumentsFrom(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << nameFromBytes(argv[i]);
    return arguments;
}

std::optional<QByteArray> nameToBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // Must come before the escape test: U+1F480 is D83D DC80, whose second half lies in the
        // escape range.
        if (pairAt(name, i)) {
            appendUtf8(bytes, QChar::surrogateToUcs4(u, name[i + 1].unicode()));
            ++i;
        } else if (u >= First_Escape && u <= Last_Escape) {
            bytes += char(u - Escape_Base);
        } else if (u == 0 || QChar::isSurrogate(u)) {
            return std::nullopt;
        } else {
            appendUtf8(bytes, u);
        }
    }
    return bytes;
}

bool qtKeepsName(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (pairAt(name, i))
            ++i;
        else if (name[i].isNull() || name[i].isSurrogate())
            return false;
    }
    return true;
}

QString notAFileName()
{
    return u"Not a valid file name"_s;
}

QString withBytesShown(QString text)
{
    // A text with NUL but no lone surrogate goes through the loop too and comes out unchanged.
    if (qtKeepsName(text))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (pairAt(text, i)) {
            shown += text[i];
            shown += text[++i];
        } else if (u >= First_Escape && u <= Last_Escape) {
            // Always two digits, as the smallest value is 0x80; U+DCFE shows as \xFE.
            shown += u"\\x"_s + QString::number(u - Escape_Base, 16).toUpper();
        } else if (QChar::isSurrogate(u)) {
            shown += u"\\u"_s + QString::number(u, 16).toUpper();
        } else {
            shown += QChar(u);
        }
    }
    return shown;
}

QUrl fileUrl(const QString &path)
{
    if (qtKeepsName(path))
        return QUrl::fromLocalFile(path);
    const std::optional<QByteArray> bytes = nameToBytes(path);
    if (!bytes)
        return {};
    // Slashes stay as separators, while U+DCFE ends up as %FE.
    return QUrl::fromEncoded("file://" + bytes->toPercentEncoding("/"));
}

} // namespace workspace
