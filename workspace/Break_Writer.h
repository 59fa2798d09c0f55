// Line breaks mended as decoded text is written, and the counts that size
// the text before it is decoded. Internal to workspace/.
#pragma once

#include <QByteArrayView>

// The fewest units that `bytes` bytes without a mark can decode to with
// their breaks mended, `lone` of them lone CR or LF bytes: in a single-byte
// page one a byte and one more for each lone break; in UTF-8 two for each
// lone break and at least one for every three other bytes.
[[nodiscard]] qsizetype fewestUnits(qsizetype bytes, qsizetype lone, bool singleByte);

// The lone CR and lone LF bytes: each becomes two units. 0x0D and 0x0A are
// whole characters in UTF-8 and in every single-byte page.
[[nodiscard]] qsizetype loneBreaks(QByteArrayView bytes);

// Copies decoded units into the result with every break made CR LF. A CR that
// ends one block and an LF that starts the next are one break.
class Break_Writer
{
public:
    // `limit` is the end of the result's buffer: nothing is written past it.
    Break_Writer(char16_t *out, char16_t *limit) : out_(out), limit_(limit) {}

    void put(const char16_t *p, const char16_t *end);

    [[nodiscard]] char16_t *end() const noexcept { return out_; }
    // True once the units did not fit: bytes read again that have changed.
    [[nodiscard]] bool overflowed() const noexcept { return overflow_; }

private:
    // Copies up to the next CR or LF and returns where it stopped.
    const char16_t *copyRun(const char16_t *p, const char16_t *end);

    char16_t *out_;
    char16_t *const limit_;
    bool afterCr_ = false;
    bool overflow_ = false;
};
