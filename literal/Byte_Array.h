#pragma once
// A named byte array as C source: what --convert --gzip writes.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace literal {

struct Byte_Array_Shape
{
    QString name;         // a C identifier
    bool progmem = false; // const unsigned char NAME[] PROGMEM =
    bool length = false;  // and const unsigned long NAME_len = sizeof(NAME) - 1;
};

// The declaration of the bytes, framed for -pedantic; lines end in LF.
[[nodiscard]] QByteArray byteArraySource(QByteArrayView bytes, const Byte_Array_Shape &shape);

} // namespace literal
