// The sizes the decoders and encoders work in, for tests of their edges.
#pragma once

#include <QtGlobal>

namespace workspace::text_coding {
// Bytes decoded in one step; the decoded units stay in the cache on their
// way to the result.
inline constexpr qsizetype Decode_Block = 32 * 1024;
// Units encoded in one step; the encoded block stays small enough to be
// reused from one step to the next.
inline constexpr qsizetype Encode_Block = 64 * 1024;
// Bytes of a file read in one step: small enough to stay in the cache
// between the read and its decoding.
inline constexpr qsizetype Read_Block = qsizetype(1) << 20;
// Bytes whose breaks are counted in one go, so the counters stay narrow and
// the loop vectorises.
inline constexpr qsizetype Count_Slice = 4096;
} // namespace workspace::text_coding
