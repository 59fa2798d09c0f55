// The largest text the text area accepts, which every decoder checks before
// it makes a buffer, and the most bytes a file of such a text can have.
#pragma once

#include <QtGlobal>

#include <limits>

namespace workspace {

// In UTF-16 code units.
inline constexpr qsizetype Memo_Capacity = qsizetype(1) << 29;

// The most bytes a file may have for its text to fit `capacity` units: every
// encoding gives at least one unit per three bytes, after a mark of at most
// three. Saturated, for the largest capacities.
[[nodiscard]] constexpr qsizetype mostBytesFor(qsizetype capacity)
{
    constexpr qsizetype Most = std::numeric_limits<qsizetype>::max();
    return capacity > (Most - 3) / 3 ? Most : 3 * capacity + 3;
}

} // namespace workspace
