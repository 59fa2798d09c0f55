/*
 * Passes units through a page's table and back, to count those that would change or to rewrite
 * them in place; without a table nothing changes.
 */
#include "Page_Substitution.h"

#include "Page_Table.h"

namespace workspace {

qsizetype substitutedUnits(QStringView text, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table)
        return 0;
    const char16_t *const p = text.utf16();
    qsizetype changed = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        changed += qsizetype(heldAs(*table, p[i]) != p[i]);
    return changed;
}

char16_t *substituteUnrepresentable(char16_t *p, char16_t *const last, const Code_Page &page)
{
    const auto table = tableFor(page.number());
    if (!table)
        return last;
    // Each character is read before its unit is written, at or before it.
    char16_t *w = p;
    for (const char16_t *in = p; in != last;)
        *w++ = heldAs(*table, takeCharacter(in, last));
    // A letter and a surrogate pair, three units, end as two, so w is then last - 1.
    return w;
}

} // namespace workspace
