// Whether bytes that come in blocks are UTF-8 by the rule of Utf8_Rule.h,
// without decoding them: the streaming conversion decides its reading with it
// before it writes a byte.
#pragma once

#include <QtGlobal>

#include <array>

namespace workspace {

// Where the processor has SSSE3, sixteen bytes at a time by the lookup
// tables of Keiser and Lemire (2021), which hold exactly the forms of the
// rule; else the rule itself, character by character past ASCII.
class Utf8_Check
{
public:
    Utf8_Check();
    // False once the bytes so far cannot be the start of valid UTF-8.
    bool feed(const char *p, qsizetype n);
    // False when the bytes end inside a character or were not valid.
    [[nodiscard]] bool finish();

private:
    bool feedRule(const char *p, qsizetype n);
    void feedVectors(const char *p, qsizetype n);

    bool vectors_;
    // The rule: the start of a character cut by the block's end.
    std::array<char, 4> tail_{};
    int held_ = 0;
    bool valid_ = true;
    // The vectors: the last sixteen bytes checked, what is left of a block
    // shorter than sixteen, and every error bit met.
    alignas(16) std::array<unsigned char, 16> previous_{};
    std::array<char, 16> pending_{};
    int pendingSize_ = 0;
    alignas(16) std::array<unsigned char, 16> errors_{};
};

} // namespace workspace
