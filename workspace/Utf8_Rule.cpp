/*
 * Walks the bytes character by character with utf8::characterLength, failing at the first 0; empty
 * input is valid.
 */
#include "Utf8_Rule.h"

namespace workspace {

bool isValidUtf8(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p != end) {
        const int length = utf8::characterLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace workspace
