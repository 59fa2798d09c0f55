#pragma once
// The ETag a server sends for a file, and matches If-None-Match against.
#include <QByteArray>
#include <QByteArrayView>

namespace literal {

// The first 128 bits of the SHA-256 of the bytes, as 32 lower-case hex
// digits in double quotes: "\"3f0a...\"". The same bytes always give the
// same tag, whatever their name or however they are stored.
[[nodiscard]] QByteArray entityTag(QByteArrayView bytes);

} // namespace literal
