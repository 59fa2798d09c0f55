// The program's stand-in for the system's ANSI code page: UTF-8 by default, or
// a single-byte Windows code page chosen in the settings file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class Code_Page
{
public:
    static constexpr int Utf8_Number = 65001;

    // UTF-8 (65001).
    Code_Page();
    // A Windows code page number; an unknown or multi-byte page gives UTF-8.
    [[nodiscard]] static Code_Page fromNumber(int number);

    [[nodiscard]] int number() const noexcept;
    [[nodiscard]] bool isUtf8() const noexcept;

    // Decodes bytes that carry no byte-order mark. UTF-8 input that is not valid
    // UTF-8 is read in code page 1251, so no byte is ever lost.
    [[nodiscard]] QString decode(QByteArrayView bytes) const;
    // Encodes text; what the page cannot represent becomes '?'.
    [[nodiscard]] QByteArray encode(QStringView text) const;

private:
    int number_ = Utf8_Number;
};
