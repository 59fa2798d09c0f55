// A file decoded as it is read, block by block, so that no buffer of the
// whole file is made: the loader's way for files without a byte-order mark.
#pragma once

#include "Text_Decoding.h"

#include <QString>

#include <optional>

class QIODevice;

namespace workspace {

// A seekable file read in blocks and decoded as decodeText decodes bytes
// without a mark: in one pass into a buffer of the most units it can give,
// or, where that could be more than `capacity`, in two, the first to size
// the text and refuse one too long as soon as the bytes read so far prove
// it. How it read the file goes to `reading`. Nothing where that path does
// not apply (no size, a byte-order mark) or the file grew or failed to read,
// or changed between two passes: the caller then reads it from the start in
// one piece.
[[nodiscard]] std::optional<QString> decodeFileNormalised(QIODevice &file, const Code_Page &page,
                                                          qsizetype capacity,
                                                          Text_Reading &reading);

} // namespace workspace
