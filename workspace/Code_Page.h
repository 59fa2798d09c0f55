// The program's stand-in for the system's ANSI code page: UTF-8 by default, or
// a single-byte Windows code page chosen in the settings file.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

struct Single_Byte_Table;

class Code_Page
{
public:
    static constexpr int Utf8_Number = 65001;
    // Read when UTF-8 input is not valid UTF-8: every byte is a character there.
    static constexpr int Fallback_Number = 1251;

    // UTF-8 (65001).
    Code_Page();
    // A Windows code page number; an unknown or multi-byte page gives UTF-8.
    [[nodiscard]] static Code_Page fromNumber(int number);

    [[nodiscard]] int number() const noexcept;
    [[nodiscard]] bool isUtf8() const noexcept;

    // Decodes bytes that carry no byte-order mark, plainly and whole: the
    // reference the file decoders of Text_Coding.h are tested against
    // (encodeBlocks there is the other way). UTF-8 input that is not valid
    // UTF-8 is read in code page 1251, so no byte is ever lost. In a single-byte
    // page every byte is one character, and a byte the page leaves undefined
    // becomes U+00xx, so decode followed by encode gives the same bytes back.
    [[nodiscard]] QString decode(QByteArrayView bytes) const;

private:
    int number_ = Utf8_Number;
    // Null for UTF-8; shared by every copy of the same page.
    std::shared_ptr<const Single_Byte_Table> table_;
};
