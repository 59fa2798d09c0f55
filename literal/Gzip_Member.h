#pragma once
// Bytes compressed as one gzip member, as small as a deflate encoder makes
// them in a time a build can wait for, and the same bytes for the same input
// every time: no time stamp, no name, a fixed system byte.
#include <QByteArray>
#include <QByteArrayView>

namespace literal {

// Below this size zopfli (15 iterations) compresses, from it on libdeflate at
// its strongest level: zopfli takes seconds on a megabyte, where libdeflate
// comes within about 0.4 % of it in a quarter of a second.
inline constexpr qsizetype Zopfli_Below = 128 * 1024;
inline constexpr int Zopfli_Iterations = 15;
inline constexpr int Libdeflate_Level = 12;

// The system byte of the header: Unix, as gzip -n writes it; libdeflate
// writes "unknown", and one value keeps the bytes independent of the encoder.
inline constexpr char Gzip_System = 3;

// One gzip member holding the bytes. Throws std::bad_alloc when memory runs out.
[[nodiscard]] QByteArray gzipMember(QByteArrayView bytes);

} // namespace literal
