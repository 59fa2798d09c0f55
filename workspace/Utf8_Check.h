// Whether bytes that come in blocks are UTF-8 by the rule of Utf8_Rule.h,
// without decoding them: the streaming conversion decides its reading with it
// before it writes a byte.
#pragma once

#include <QtGlobal>

#include <array>

namespace workspace {

class Utf8_Check
{
public:
    // False once the bytes so far cannot be the start of valid UTF-8.
    bool feed(const char *p, qsizetype n);
    // False when the bytes end inside a character or were not valid.
    [[nodiscard]] bool finish() const { return valid_ && held_ == 0; }

private:
    // The start of a character cut by the block's end.
    std::array<char, 4> tail_{};
    int held_ = 0;
    bool valid_ = true;
};

} // namespace workspace
