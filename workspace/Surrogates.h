// Surrogates that are not half of a pair: only text typed or pasted oddly, or
// a UTF-16 file, holds one, and no encoding can write it. Such a unit
// becomes '?', as the text area's own UTF-8 makes it.
#pragma once

#include <QStringView>

namespace workspace {

[[nodiscard]] inline bool isSurrogate(char16_t u)
{
    return (u & 0xF800) == 0xD800;
}
// Whether the text holds any surrogate, paired or not; a look that vectorises.
[[nodiscard]] bool hasSurrogate(QStringView text);
// Whether the text holds a surrogate that is not half of a pair.
[[nodiscard]] bool hasLoneSurrogate(QStringView text);
// Every surrogate in p .. last that is not half of a pair becomes '?'; true
// when there was one.
bool repairSurrogates(char16_t *p, char16_t *last);

} // namespace workspace
