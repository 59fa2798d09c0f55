// The program's text written as a file's bytes: encoded in the code page, no
// byte-order mark, handed out in blocks through one reused buffer.
#pragma once

#include "Code_Page.h"

#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace workspace {

// Whether every character of text has bytes of its own in the page, so that
// encodeBlocks writes no substitute for it: in UTF-8 all but a lone
// surrogate, in a single-byte page no character outside it.
[[nodiscard]] bool fitsPage(QStringView text, const Code_Page &page);

// Takes one encoded block; false stops the encoding.
using Block_Sink = std::function<bool(QByteArrayView)>;
// Encodes text in the page, no byte-order mark, handing the bytes over in
// blocks through one reused buffer; a block never ends between the halves of
// a surrogate pair. What the page cannot represent becomes '?': one per
// character, so a surrogate pair gives one '?' and so does a lone surrogate.
// False when the sink stopped it.
bool encodeBlocks(QStringView text, const Code_Page &page, const Block_Sink &sink);

} // namespace workspace
