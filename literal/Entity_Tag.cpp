/*
 * Hashes the bytes and quotes the first 16 digest bytes as hex: 1 + 32 + 1 = 34 characters.
 */
#include "Entity_Tag.h"

#include <QCryptographicHash>

namespace literal {

QByteArray entityTag(QByteArrayView bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QByteArray tag;
    tag.reserve(34);
    tag += '"';
    tag += digest.first(16).toHex();
    tag += '"';
    return tag;
}

} // namespace literal
