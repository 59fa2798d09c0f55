// UTF-8 decoded block by block through the break writer: a fast path of its
// own for ASCII (sixteen bytes at a time) and two-byte characters, the rule
// of Utf8_Rule.h for every other character, and where UTF-8 may be cut into
// blocks.
#pragma once

#include "Text_Decoding.h"

#include <QByteArrayView>

namespace workspace {

class Break_Writer;

// Where the first n bytes at p may be cut so that what follows starts with
// the first byte of a character: before the first byte of a character of
// more than one byte among the last Longest bytes, else at n. A longer run of
// continuation bytes is not valid anyway.
[[nodiscard]] qsizetype utf8Cut(const char *p, qsizetype n);

// Decodes bytes that end at the end of the text or at a utf8Cut, so that no
// character is cut short. False as soon as they prove not to be valid UTF-8.
// `path` becomes Utf8_Rule once a character of three or four bytes was met.
[[nodiscard]] bool decodeUtf8Blocks(QByteArrayView bytes, Break_Writer &writer, Decode_Path &path);

} // namespace workspace
