/*
 * Tells from a text's first bytes which byte-order mark it carries, and how many bytes that mark
 * takes; input shorter than a mark does not match it and can end as None.
 */
#include "Byte_Order_Mark.h"

namespace workspace {

Byte_Order_Mark byteOrderMark(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Byte_Order_Mark::Utf16_Little;
    if (bytes.startsWith("\xFE\xFF"))
        return Byte_Order_Mark::Utf16_Big;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Byte_Order_Mark::Utf8;
    return Byte_Order_Mark::None;
}

qsizetype markLength(Byte_Order_Mark mark)
{
    switch (mark) {
    case Byte_Order_Mark::None:
        return 0;
    case Byte_Order_Mark::Utf16_Little:
    case Byte_Order_Mark::Utf16_Big:
        return 2;
    case Byte_Order_Mark::Utf8:
        return 3;
    }
    return 0;
}

} // namespace workspace
