// Convert_All's lines made from a page's bytes as they are read, in blocks,
// straight into the bytes of the target's code page: no text in UTF-16 and
// never the whole page in memory. Exact because the escape rule changes only
// ASCII units, and in UTF-8 and every single-byte page an ASCII unit is one
// byte of the same value that is never part of another character.
#pragma once

#include "Code_Page.h"

#include <QtGlobal>

#include <array>
#include <memory>

namespace workspace {

// How the page's bytes become bytes of the target's code page.
enum class Byte_Reading {
    Same_Bytes,   // UTF-8 to UTF-8, or a single-byte page to itself
    Page_To_Utf8, // a single-byte page (the fallback 1251) to UTF-8
    Utf8_To_Page, // UTF-8 after its mark to a single-byte page: '?' for what it lacks
};

// Takes the literal's lines as they are made: the page's text of each line
// comes escaped, in pieces, between the line's opening and its end.
class Literal_Lines
{
public:
    virtual ~Literal_Lines() = default;
    virtual void openLine() = 0;
    virtual void putText(const char *p, qsizetype n) = 0;
    virtual void closeLine() = 0;
};

class Byte_Convert
{
public:
    // `sourcePage` is the page single-byte bytes are read in, `targetPage`
    // the page written; the lines go to `lines`.
    Byte_Convert(Byte_Reading reading, const Code_Page &sourcePage, const Code_Page &targetPage,
                 Literal_Lines &lines);
    ~Byte_Convert();
    Byte_Convert(const Byte_Convert &) = delete;
    Byte_Convert &operator=(const Byte_Convert &) = delete;

    void feed(const char *p, qsizetype n);
    // The last line's end; a page without bytes has no line at all.
    void finish();

private:
    void escape(const unsigned char *p, qsizetype n);
    qsizetype copyPlain(const unsigned char *p, qsizetype i, qsizetype n);
    void mapToUtf8(const unsigned char *p, qsizetype n);
    void mapToPage(const unsigned char *p, qsizetype n);
    void flushText();
    void lineBreak();

    Byte_Reading reading_;
    Literal_Lines &lines_;
    // The target bytes of each byte of a single-byte page read to UTF-8.
    struct Utf8_Bytes
    {
        std::array<char, 3> bytes;
        unsigned char size;
    };
    std::unique_ptr<std::array<Utf8_Bytes, 256>> toUtf8_;
    // The target byte of each character below U+10000.
    std::unique_ptr<std::array<char, 65536>> toPage_;
    std::unique_ptr<char[]> mapped_;
    std::unique_ptr<char[]> text_;
    qsizetype used_ = 0;
    // A UTF-8 character cut by the block's end.
    std::array<unsigned char, 4> cut_{};
    int cutSize_ = 0;
    bool lineOpen_ = false;
    bool afterCr_ = false;
    bool afterQuestion_ = false;
};

} // namespace workspace
