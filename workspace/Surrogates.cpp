/*
 * Finds surrogates and replaces the unpaired ones; the two pair-aware walks step over whole pairs,
 * so a low half they stop at is lone.
 */
#include "Surrogates.h"

#include <QChar>

namespace workspace {

bool hasSurrogate(QStringView text)
{
    const char16_t *const p = text.utf16();
    unsigned hit = 0;
    // No early exit: hits are gathered without a branch.
    for (qsizetype i = 0; i < text.size(); ++i)
        hit |= unsigned(isSurrogate(p[i]));
    return hit != 0;
}

bool hasLoneSurrogate(QStringView text)
{
    const char16_t *const p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isSurrogate(p[i]))
            continue;
        // The end is tested before the next unit is read.
        if (!QChar::isHighSurrogate(p[i]) || i + 1 == n || !QChar::isLowSurrogate(p[i + 1]))
            return true;
        ++i;
    }
    return false;
}

bool repairSurrogates(char16_t *p, char16_t *const last)
{
    bool repaired = false;
    for (; p != last; ++p) {
        if (!isSurrogate(*p))
            continue;
        // In high, high, low only the first becomes '?'; the length stays.
        if (QChar::isHighSurrogate(*p) && p + 1 != last && QChar::isLowSurrogate(p[1])) {
            ++p;
        } else {
            *p = u'?';
            repaired = true;
        }
    }
    return repaired;
}

} // namespace workspace
