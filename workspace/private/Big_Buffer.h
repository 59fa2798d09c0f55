// Big text buffers: asking for huge pages before a fresh mapping's pages are
// first touched saves most of their page faults.
#pragma once

#include <QString>

namespace workspace::big_buffer {

// Advises the mapping of a big block for huge pages: the whole of it, and only
// where the block has a mapping of its own. Does nothing for small buffers or
// where the system has no such pages.
void adviseHugePages(const void *data, qsizetype bytes);
// An uninitialised string of `size` units, advised as above.
[[nodiscard]] QString bigString(qsizetype size);
// s.reserve(size), advised as above.
void reserveBig(QString &s, qsizetype size);

} // namespace workspace::big_buffer
