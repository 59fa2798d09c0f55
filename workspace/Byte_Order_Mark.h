// The byte-order marks a text file may start with, which decide how its
// bytes are read.
#pragma once

#include <QByteArrayView>

namespace workspace {

enum class Byte_Order_Mark { None, Utf16_Little, Utf16_Big, Utf8 };
// The mark the bytes start with, tested in the order FF FE, FE FF, EF BB BF.
[[nodiscard]] Byte_Order_Mark byteOrderMark(QByteArrayView bytes);
[[nodiscard]] qsizetype markLength(Byte_Order_Mark mark);

} // namespace workspace
