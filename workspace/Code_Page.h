// The program's stand-in for the system's ANSI code page: UTF-8 by default, or
// a single-byte Windows code page chosen in the settings file.
#pragma once

#include <memory>

namespace workspace {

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

private:
    int number_ = Utf8_Number;
    // Null for UTF-8; shared by every copy of the same page.
    std::shared_ptr<const Single_Byte_Table> table_;
};

} // namespace workspace
